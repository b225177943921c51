// Object attributes of ELF files: lookup and storage in the file's ELF data,
// reading an attribute section, sizing and writing one, copying and merging.
#pragma once

#include "xof/elf-xof.h"

// Tags with names; tags 0 to 3 are never written or copied as attributes.
inline constexpr int Tag_NULL = 0;
inline constexpr int Tag_File = 1;
inline constexpr int Tag_Section = 2;
inline constexpr int Tag_Symbol = 3;
inline constexpr int Tag_compatibility = 32;

// The first tag that is an attribute of its own.
inline constexpr int LEAST_KNOWN_OBJ_ATTRIBUTE = 4;

// Bits of obj_attribute::type.
inline constexpr int ATTR_TYPE_FLAG_INT_VAL = 1;
inline constexpr int ATTR_TYPE_FLAG_STR_VAL = 2;
inline constexpr int ATTR_TYPE_FLAG_NO_DEFAULT = 4;

unsigned int xof_elf_get_obj_attr_int(xof *abfd, int vendor, int tag);
// The add operations answer false (no-memory error) when the pool is exhausted.
xof_boolean xof_elf_add_obj_attr_int(xof *abfd, int vendor, int tag, unsigned int i);
xof_boolean xof_elf_add_obj_attr_string(xof *abfd, int vendor, int tag, const char *s);
xof_boolean xof_elf_add_obj_attr_int_string(xof *abfd, int vendor, int tag, unsigned int i,
                                            const char *s);
int _xof_elf_obj_attrs_arg_type(xof *abfd, int vendor, int tag);
char *_xof_elf_attr_strdup(xof *abfd, const char *s);

// Reads an attribute section into the file's attributes; unreadable or
// malformed parts are skipped.
void _xof_elf_parse_attributes(xof *abfd, Elf_Internal_Shdr *hdr);

// Bytes of the attribute section to write; 0 when there is nothing to write.
xof_vma xof_elf_obj_attr_size(xof *abfd);
// SIZE must be what xof_elf_obj_attr_size answered.
void xof_elf_set_obj_attr_contents(xof *abfd, xof_byte *contents, xof_vma size);

// False (no-memory error) when the output's pool is exhausted.
xof_boolean _xof_elf_copy_obj_attributes(xof *ixof, xof *oxof);
xof_boolean _xof_elf_merge_object_attributes(xof *ixof, xof *oxof);
