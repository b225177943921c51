// The ELF data of files and sections, the special-section rules, and the
// reading of section and program headers into sections.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "elf/external.h"
#include "xof/archive.h"
#include "xof/elf-attrs.h"
#include "xof/elf-strtab.h"
#include "xof/elf-xof.h"
#include "xof/elfcode.h"
#include "xof/libxof.h"

// ---------------------------------------------------------------------------
// Per-file and per-section data

xof_boolean xof_elf_allocate_object(xof *abfd, size_t object_size, elf_target_id object_id) {
  // Everything here reaches the file's data through elf_tdata, so a back end that asks for a
  // larger record still has to cover elf_obj_tdata in full.
  if (object_size < sizeof(elf_obj_tdata))
    xof_assert("elf.c", __LINE__);
  abfd->tdata = xof_zalloc(abfd, object_size);
  if (abfd->tdata == nullptr)
    return false;
  // A section's ELF data is made in one block with the section.
  xof_section_reserve_format_room(abfd, sizeof(xof_elf_section_data));
  elf_tdata(abfd)->object_id = object_id;
  elf_tdata(abfd)->program_header_size = static_cast<xof_size_type>(-1);
  return true;
}

xof_boolean xof_elf_make_generic_object(xof *abfd) {
  return xof_elf_allocate_object(abfd, sizeof(elf_obj_tdata), GENERIC_ELF_DATA);
}

// A core file gets the same record, with the same GENERIC_ELF_DATA tag, as a generic object.
xof_boolean xof_elf_mkcorefile(xof *abfd) { return xof_elf_make_generic_object(abfd); }

// Gives a new section its ELF record and, when the linker or a writer makes it, the type and flags
// that its name implies. The record comes from one of three places, tried in turn: one the caller
// has already hung on the section, the room made beside the section, or a zeroed block from the
// file's pool.
xof_boolean _xof_elf_new_section_hook(xof *abfd, asection *sec) {
  // The standard sections are shared by every object and outlive this one:
  // nothing from this file's pool may hang from them.
  if (xof_is_const_section(sec))
    return _xof_generic_new_section_hook(abfd, sec);
  // A record that is already set is kept; replacing it would cut the section off from the one its
  // maker passed in, as _xof_elf_make_section_sharing_data does.
  if (sec->used_by_xof == nullptr) {
    void *sdata = xof_section_format_room(sec);
    if (sdata == nullptr)
      sdata = xof_zalloc(abfd, sizeof(xof_elf_section_data));
    if (sdata == nullptr)
      return false;
    sec->used_by_xof = sdata;
  }
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Set before the look-up below, because _xof_elf_get_sec_type_attr passes use_rela_p on to the
  // name rules, where it decides whether a REL rule may match.
  sec->use_rela_p = bed->default_use_rela_p;

  // Sections of files being read take their type and flags from their headers.
  if ((sec->flags & SECT_MADE_BY_LINKER) != 0 ||
      (sec->flags == 0 && abfd->direction != read_direction)) {
    // Null means that no rule fits the name; the header's type and flags then stay as they were.
    const xof_elf_special_section *ssect = bed->get_sec_type_attr(abfd, sec);
    if (ssect != nullptr) {
      elf_section_data(sec)->this_hdr.sh_type = ssect->type;
      elf_section_data(sec)->this_hdr.sh_flags = ssect->attr;
    }
  }
  // Most sections of a link never have their symbol asked for: it is made
  // by xof_section_symbol on first use.
  return true;
}

// Records compared byte for byte compare as values.
static_assert(std::has_unique_object_representations_v<xof_elf_section_data>);

// One ELF data record shared by the sections whose data are alike.
struct elf_shared_section_data {
  // Compared as raw bytes, so a pointer inside counts as equal when it holds the same address, not
  // when what it points to is alike.
  xof_elf_section_data data;
  // Links the records of one file, newest first, from tdata->shared_section_data.
  elf_shared_section_data *next;
};

// Makes a section whose ELF record may be shared with earlier sections of the file. The section is
// first made on a spare record; the list is then searched for a record with the same bytes. If ten
// sections come out alike, the first one's record serves them all, so a write through one
// section's record is seen by all that share it.
asection *_xof_elf_make_section_sharing_data(xof *abfd, const char *name, flagword flags,
                                             unsigned int alignment_power) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  // The hook fills a record of its own, which is kept only when no shared one is alike.
  if (tdata->spare_section_data == nullptr)
    tdata->spare_section_data =
        static_cast<elf_shared_section_data *>(xof_zalloc(abfd, sizeof(elf_shared_section_data)));
  elf_shared_section_data *fresh = tdata->spare_section_data;
  if (fresh == nullptr)
    return nullptr;
  asection *sec = xof_make_section_with_format_data(abfd, name, flags, &fresh->data);
  if (sec == nullptr) {
    // The spare is kept in tdata for the next call, which relies on finding it zeroed: the hook
    // writes the type and flags only when a rule matches the name.
    memset(&fresh->data, 0, sizeof fresh->data);
    return nullptr;
  }
  sec->alignment_power = alignment_power;
  elf_shared_section_data *shared = tdata->shared_section_data;
  while (shared != nullptr && memcmp(&shared->data, &fresh->data, sizeof fresh->data) != 0)
    shared = shared->next;
  // Nothing alike: the spare itself joins the list and stops being the spare, so that the next
  // call allocates a new one and does not write over a record in use.
  if (shared == nullptr) {
    fresh->next = tdata->shared_section_data;
    tdata->shared_section_data = fresh;
    tdata->spare_section_data = nullptr;
  } else {
    // The section still points at the spare here. It is cleared for reuse and the section is moved
    // to the shared record; without the move, the next section made would change this one's data.
    memset(&fresh->data, 0, sizeof fresh->data);
    sec->used_by_xof = &shared->data;
  }
  return sec;
}

// Returns the rarely needed part of a section's data, made zeroed on first use from the pool of
// the section's owner. Null means the allocation failed; the field is then still null, so a later
// call tries again.
xof_elf_section_extra *xof_elf_section_extra_of(asection *sec) {
  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->extra == nullptr)
    esd->extra =
        static_cast<xof_elf_section_extra *>(xof_zalloc(sec->owner, sizeof(xof_elf_section_extra)));
  return esd->extra;
}

// Null has two meanings for the caller: the index is past the header table, or the header exists
// but no section has been made from it.
asection *xof_section_from_elf_index(xof *abfd, unsigned int index) {
  if (index >= elf_numsections(abfd))
    return nullptr;
  return elf_elfsections(abfd)[index]->xof_section;
}

xof_boolean _xof_elf_close_and_cleanup(xof *abfd) {
  // Only an object with ELF data has these caches released here; a file of another format goes
  // straight to the common close below.
  if (abfd->format == xof_object && elf_tdata(abfd) != nullptr) {
    if (elf_tdata(abfd)->strtab_ptr != nullptr) {
      _xof_elf_strtab_free(elf_tdata(abfd)->strtab_ptr);
      // Cleared so that a second pass through here does not free the table again.
      elf_tdata(abfd)->strtab_ptr = nullptr;
    }
    _xof_elf_forget_deferred_dynamic_reloc_sections(abfd);
    _xof_dwarf2_cleanup_debug_info(abfd);
  }
  // An archive read through an ELF vector owns its cache of open members, and
  // a member leaves that cache as it closes.
  return _xof_archive_close_and_cleanup(abfd);
}

xof_boolean _xof_elf_set_arch_mach(xof *abfd, xof_architecture arch, unsigned long machine) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // An unknown architecture on either side fits anything; the call is refused only when both are
  // known and differ.
  if (arch != xof_arch_unknown && bed->arch != xof_arch_unknown && bed->arch != arch) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  return xof_default_set_arch_mach(abfd, arch, machine);
}

asymbol *_xof_elf_make_empty_symbol(xof *abfd) {
  // The block has the size of the ELF symbol although the caller receives it as a plain asymbol,
  // so code that knows the file is ELF can convert the pointer back. Fields other than the_xof
  // start at zero.
  auto *newsym = static_cast<elf_symbol_type *>(xof_zalloc(abfd, sizeof(elf_symbol_type)));
  if (newsym == nullptr)
    return nullptr;
  newsym->the_xof = abfd;
  return newsym;
}

// ---------------------------------------------------------------------------
// Special sections: the ELF type and flags a section gets from its name

namespace {

constexpr xof_vma W = SHF_WRITE, A = SHF_ALLOC, X = SHF_EXECINSTR, T = SHF_TLS;

// A rule holds a prefix, its length, a suffix code, a type and flags, and a null prefix ends the
// table. Suffix code 0 wants the exact name; -2 also allows a tail that starts with a dot; -1
// allows any tail; a positive code wants that many closing characters. So ".bss" and ".bss.x" fit
// here, and ".bssx" does not. The first rule that fits wins, which makes the order matter where
// prefixes overlap.
constexpr xof_elf_special_section special_sections_b[] = {
    {".bss", 4, -2, SHT_NOBITS, W | A},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_c[] = {
    {".comment", 8, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

// The rule for ".data" does not swallow ".data1", because the character after its prefix is
// neither a dot nor the end. The ".debug" rule is exact, so the longer names need rules of their
// own.
constexpr xof_elf_special_section special_sections_d[] = {
    {".data", 5, -2, SHT_PROGBITS, W | A},
    {".data1", 6, 0, SHT_PROGBITS, W | A},
    {".debug", 6, 0, SHT_PROGBITS, 0},
    {".debug_line", 11, 0, SHT_PROGBITS, 0},
    {".debug_info", 11, 0, SHT_PROGBITS, 0},
    {".debug_abbrev", 13, 0, SHT_PROGBITS, 0},
    {".debug_aranges", 14, 0, SHT_PROGBITS, 0},
    {".dynamic", 8, 0, SHT_DYNAMIC, A},
    {".dynstr", 7, 0, SHT_STRTAB, A},
    {".dynsym", 7, 0, SHT_DYNSYM, A},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_f[] = {
    {".fini", 5, 0, SHT_PROGBITS, A | X},
    {".fini_array", 11, 0, SHT_FINI_ARRAY, W | A},
    {nullptr, 0, 0, 0, 0},
};

// The exact ".gnu.version" rule refuses ".gnu.version_d" and ".gnu.version_r", which go on to
// their own rules below it.
constexpr xof_elf_special_section special_sections_g[] = {
    {".gnu.linkonce.b", 15, -2, SHT_NOBITS, W | A},
    {".got", 4, 0, SHT_PROGBITS, W | A},
    {".gnu.version", 12, 0, SHT_GNU_versym, 0},
    {".gnu.version_d", 14, 0, SHT_GNU_verdef, 0},
    {".gnu.version_r", 14, 0, SHT_GNU_verneed, 0},
    {".gnu.liblist", 12, 0, SHT_GNU_LIBLIST, A},
    {".gnu.conflict", 13, 0, SHT_RELA, A},
    {".gnu.hash", 9, 0, SHT_GNU_HASH, A},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_h[] = {
    {".hash", 5, 0, SHT_HASH, A},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_i[] = {
    {".init", 5, 0, SHT_PROGBITS, A | X},
    {".init_array", 11, 0, SHT_INIT_ARRAY, W | A},
    {".interp", 7, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_l[] = {
    {".line", 5, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

// The stack note must stand before ".note": that rule takes any tail and would give
// ".note.GNU-stack" the type SHT_NOTE.
constexpr xof_elf_special_section special_sections_n[] = {
    {".note.GNU-stack", 15, 0, SHT_PROGBITS, 0},
    {".note", 5, -1, SHT_NOTE, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_p[] = {
    {".preinit_array", 14, 0, SHT_PREINIT_ARRAY, W | A},
    {".plt", 4, 0, SHT_PROGBITS, A | X},
    {nullptr, 0, 0, 0, 0},
};

// ".rela" must stand before ".rel". The latter takes any tail, so for a section not marked as
// using RELA it would accept ".rela.text" as ".rel" with the tail "a.text".
constexpr xof_elf_special_section special_sections_r[] = {
    {".rodata", 7, -2, SHT_PROGBITS, A},
    {".rodata1", 8, 0, SHT_PROGBITS, A},
    {".rela", 5, -1, SHT_RELA, 0},
    {".rel", 4, -1, SHT_REL, 0},
    {nullptr, 0, 0, 0, 0},
};

// In the ".stabstr" rule the prefix is the first 5 characters, ".stab", and the suffix is the 3
// that follow, "str". Thus ".stabstr" and ".stab.indexstr" fit, while ".stab" is too short.
constexpr xof_elf_special_section special_sections_s[] = {
    {".shstrtab", 9, 0, SHT_STRTAB, 0},
    {".strtab", 7, 0, SHT_STRTAB, 0},
    {".symtab", 7, 0, SHT_SYMTAB, 0},
    {".stabstr", 5, 3, SHT_STRTAB, 0},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_t[] = {
    {".text", 5, -2, SHT_PROGBITS, A | X},
    {".tbss", 5, -2, SHT_NOBITS, W | A | T},
    {".tdata", 6, -2, SHT_PROGBITS, W | A | T},
    {nullptr, 0, 0, 0, 0},
};

constexpr xof_elf_special_section special_sections_z[] = {
    {".zdebug_line", 12, 0, SHT_PROGBITS, 0},
    {".zdebug_info", 12, 0, SHT_PROGBITS, 0},
    {".zdebug_abbrev", 14, 0, SHT_PROGBITS, 0},
    {".zdebug_aranges", 15, 0, SHT_PROGBITS, 0},
    {nullptr, 0, 0, 0, 0},
};

// Indexed by the second character of the name, 'b' to 'z'.
constexpr const xof_elf_special_section *special_sections[] = {
    special_sections_b,
    special_sections_c,
    special_sections_d,
    nullptr,
    special_sections_f,
    special_sections_g,
    special_sections_h,
    special_sections_i,
    nullptr,
    nullptr,
    special_sections_l,
    nullptr,
    special_sections_n,
    nullptr,
    special_sections_p,
    nullptr,
    special_sections_r,
    special_sections_s,
    special_sections_t,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    special_sections_z,
};
// The index is the name's second character minus 'b', so there must be 25 rows, one for each
// letter from 'b' to 'z'. A row added or dropped fails here; two rows swapped would not.
static_assert(sizeof(special_sections) / sizeof(*special_sections) == 'z' - 'b' + 1);

// Names of debugging sections without their dot, indexed by the second
// character of the name, 'd' to 'z'.
struct debug_name {
  // Null where no debugging name starts with that character.
  const char *name;
  // The length is kept beside the name so that the prefix test needs no strlen.
  size_t len;
};
// The array sits in a struct because a function cannot return a bare array, and make_debug_table
// has to return it to fill it at compile time.
struct debug_table {
  debug_name entry['z' - 'd' + 1];
};
constexpr debug_table make_debug_table() {
  // The empty braces null all entries, so letters without an assignment below read as having no
  // debugging name.
  debug_table t{};
  t.entry['d' - 'd'] = {"debug", 5};
  // Sixteen characters, closing dot included: ".gnu.linkonce.wi.x" is a debugging section, and
  // other ".gnu.linkonce" names are not.
  t.entry['g' - 'd'] = {"gnu.linkonce.wi.", 16};
  t.entry['l' - 'd'] = {"line", 4};
  t.entry['s' - 'd'] = {"stab", 4};
  t.entry['z' - 'd'] = {"zdebug", 6};
  return t;
}
constexpr debug_table debug_sections = make_debug_table();

} // namespace

const xof_elf_special_section *_xof_elf_get_special_section(const char *name,
                                                            const xof_elf_special_section *spec,
                                                            unsigned int rela) {
  // Walks one table and returns a pointer to the first rule that fits, or null; the result points
  // into the table and is not to be freed. With the rule {".text", 5, -2}, ".text.hot" has '.'
  // after the prefix and fits, whereas ".text1" has '1' there and is refused.
  size_t len = strlen(name);
  for (; spec->prefix != nullptr; ++spec) {
    size_t prefix_len = static_cast<size_t>(spec->prefix_length);
    // This test also keeps the reads below inside the name: they touch characters 1 and 2, the
    // prefix_len bytes compared, and the one after them, which is the closing NUL at worst.
    if (len < prefix_len)
      continue;
    // Nearly every rule is refused by the two characters after the dot.
    if (prefix_len >= 3 && (name[1] != spec->prefix[1] || name[2] != spec->prefix[2]))
      continue;
    if (memcmp(name, spec->prefix, prefix_len) != 0)
      continue;
    int suffix_len = spec->suffix_length;
    if (suffix_len <= 0) {
      char c = name[prefix_len];
      if (c != '\0' && c != '.') {
        // Codes 0 and -2 both refuse a tail that does not start with a dot; what remains is -1,
        // which takes it subject to the REL test below.
        if (suffix_len == 0 || suffix_len == -2)
          continue;
        // A section using RELA never takes a REL rule by a tail without a dot.
        if (rela && spec->type == SHT_REL)
          continue;
      } else if (c == '.' && suffix_len == 0) {
        // An exact rule refuses a dotted tail too, so ".comment.x" is not ".comment".
        continue;
      }
    } else {
      size_t slen = static_cast<size_t>(suffix_len);
      // The name has to hold prefix and suffix side by side; without the length test the two could
      // match on the same characters.
      if (len < prefix_len + slen ||
          memcmp(name + len - slen, spec->prefix + prefix_len, slen) != 0)
        continue;
    }
    return spec;
  }
  return nullptr;
}

// Finds the rule for a section by name. The back end's own table comes first and can so override a
// common rule; the common tables are split by the second character, so only a few rules are
// compared.
const xof_elf_special_section *_xof_elf_get_sec_type_attr(xof *abfd, asection *sec) {
  if (sec->name == nullptr)
    return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (bed->special_sections != nullptr) {
    const xof_elf_special_section *ssect =
        _xof_elf_get_special_section(sec->name, bed->special_sections, sec->use_rela_p);
    if (ssect != nullptr)
      return ssect;
  }
  // The bounds guard the table index. The tests run left to right, so an empty name stops at the
  // dot test and the name "." stops at its NUL, which is below 'b'.
  if (sec->name[0] != '.' || sec->name[1] < 'b' || sec->name[1] > 'z')
    return nullptr;
  const xof_elf_special_section *spec = special_sections[sec->name[1] - 'b'];
  if (spec == nullptr)
    return nullptr;
  return _xof_elf_get_special_section(sec->name, spec, sec->use_rela_p);
}

// Tests the start of the name only: ".debug_info" picks the entry for 'd' and its first 5
// characters after the dot match "debug". Whatever follows the prefix is ignored.
xof_boolean _xof_elf_is_debug_section_name(const char *name) {
  if (name[0] != '.' || name[1] < 'd' || name[1] > 'z')
    return false;
  const debug_name &entry = debug_sections.entry[name[1] - 'd'];
  return entry.name != nullptr && strncmp(name + 1, entry.name, entry.len) == 0;
}

// ---------------------------------------------------------------------------
// String tables

namespace {

// Whether SIZE bytes at OFFSET lie inside the file; a short file sets the
// truncated error, so that no block is allocated for bytes that are not there.
bool elf_in_file(xof *abfd, file_ptr offset, xof_size_type size) {
  file_ptr filesize = xof_get_size(abfd);
  if (filesize <= 0)
    return true; // unknown: the read itself will tell
  auto end = static_cast<xof_size_type>(filesize);
  // The size is compared with what is left after the offset, because offset plus size could wrap
  // around. In a file of 1000 bytes, offset 900 with size 200 fails since 200 exceeds 100. The
  // offset is checked first so that the subtraction cannot go below zero.
  if (offset < 0 || static_cast<xof_size_type>(offset) > end ||
      size > end - static_cast<xof_size_type>(offset)) {
    xof_set_error(xof_error_file_truncated);
    return false;
  }
  return true;
}

// Loads a string table with a NUL after its last byte.
// A group header is never one: its contents are the group's member table.
xof_byte *elf_load_string_table(xof *abfd, Elf_Internal_Shdr *hdr) {
  xof_size_type size = hdr->sh_size;
  // A size of all ones is refused because the allocation below asks for size + 1, which would wrap
  // to 0.
  if (size == 0 || size == static_cast<xof_size_type>(-1) || hdr->sh_type == SHT_GROUP)
    return nullptr;
  if (!elf_in_file(abfd, hdr->sh_offset, size)) {
    // A size of 0 marks the table as unusable: the next request stops at the first test and does
    // not look at the file again.
    hdr->sh_size = 0;
    return nullptr;
  }
  // A table that ends with a NUL in the file is used where the file's mapping holds it.
  if (hdr->sh_type == SHT_STRTAB)
    if (xof_byte *in_place = _xof_elf_image(abfd, hdr->sh_offset, size);
        in_place != nullptr && in_place[size - 1] == '\0') {
      // The contents then belong to the file's mapping and need no extra NUL, since the last byte
      // was just seen to be one.
      hdr->contents = in_place;
      return in_place;
    }
  auto *table = static_cast<xof_byte *>(xof_alloc(abfd, size + 1));
  if (table == nullptr || xof_seek(abfd, hdr->sh_offset, SEEK_SET) != 0)
    return nullptr;
  if (xof_bread(table, size, abfd) != size) {
    // An error from the operating system is kept as the more exact cause; any other short read is
    // reported as a truncated file.
    if (xof_get_error() != xof_error_system_call)
      xof_set_error(xof_error_file_truncated);
    // Never try this table again.
    hdr->sh_size = 0;
    return nullptr;
  }
  table[size] = '\0';
  // Set only after the whole table is read and terminated, because callers take a contents pointer
  // that is not null as a loaded table.
  hdr->contents = table;
  return table;
}

} // namespace

// Returns the string at an offset of a string table, loading the table on first use. The string
// lies inside the table and must not be freed. Null means a bad section index, a table that cannot
// be loaded, or an offset outside it.
char *xof_elf_string_from_elf_section(xof *abfd, unsigned int shindex, unsigned int strindex) {
  // Answered before any table is looked at, so offset 0 succeeds even in a file without section
  // headers.
  if (strindex == 0)
    return const_cast<char *>("");
  if (elf_elfsections(abfd) == nullptr || shindex >= elf_numsections(abfd))
    return nullptr;
  Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[shindex];
  if (hdr->contents == nullptr && elf_load_string_table(abfd, hdr) == nullptr)
    return nullptr;
  // An offset below the size is enough for a proper string, because a loaded table has a NUL at or
  // just after its last byte.
  if (strindex >= hdr->sh_size) {
    unsigned int shstrndx = elf_elfheader(abfd)->e_shstrndx;
    // Fetching the section's name for the message calls this function again, and that offset may
    // be bad too. The literal is used once the section-name table is asked for its own name, so
    // the nesting ends after at most two further calls.
    const char *table_name = shindex == shstrndx && strindex == hdr->sh_name
                                 ? ".shstrtab"
                                 : xof_elf_string_from_elf_section(abfd, shstrndx, hdr->sh_name);
    _xof_error_handler("%B: invalid string offset %u >= %lu for section `%s'", abfd, strindex,
                       static_cast<unsigned long>(hdr->sh_size),
                       table_name != nullptr ? table_name : "");
    return nullptr;
  }
  return reinterpret_cast<char *>(hdr->contents) + strindex;
}

// ---------------------------------------------------------------------------
// Sections from section headers

namespace {

// A section of the segment: (a) its file bytes lie in the segment's file
// image, (b) its addresses lie in the segment's memory image.
bool elf_section_in_segment(const Elf_Internal_Shdr *hdr, const Elf_Internal_Phdr *phdr) {
  if (hdr->sh_type != SHT_NOBITS) {
    auto off = static_cast<xof_vma>(hdr->sh_offset);
    // Written with subtractions that cannot wrap, each guarded by the comparison before it. For a
    // segment at offset 0x1000 with 0x500 file bytes, a section at 0x1400 fits with size 0x100, as
    // 0x400 is not above 0x500 - 0x100; with size 0x101 it does not.
    if (off < phdr->p_offset || hdr->sh_size > phdr->p_filesz ||
        off - phdr->p_offset > phdr->p_filesz - hdr->sh_size)
      return false;
  }
  if ((hdr->sh_flags & SHF_ALLOC) != 0) {
    // A zero-filled TLS section takes up no addresses in the segment: its size describes each
    // thread's copy. Counting it would push it out of the segment it belongs to.
    xof_size_type size =
        (hdr->sh_flags & SHF_TLS) != 0 && hdr->sh_type == SHT_NOBITS ? 0 : hdr->sh_size;
    if (hdr->sh_addr < phdr->p_vaddr || size > phdr->p_memsz ||
        hdr->sh_addr - phdr->p_vaddr > phdr->p_memsz - size)
      return false;
  }
  return true;
}

// The load address of an allocated section of a file with program headers.
void elf_set_load_address(xof *abfd, const Elf_Internal_Shdr *hdr, asection *newsect) {
  const Elf_Internal_Phdr *phdr = elf_tdata(abfd)->phdr;
  unsigned int phnum = elf_elfheader(abfd)->e_phnum;

  // Load addresses all 0 over several segments say nothing: keep the address.
  unsigned int nload = 0;
  unsigned int i;
  // Stops at the first physical address that is not 0, so reaching the end means that all of them
  // are 0. With a single loaded segment that is taken as a real address; with more than one, the
  // section keeps the address it has.
  for (i = 0; i < phnum; i++) {
    if (phdr[i].p_paddr != 0)
      break;
    if (phdr[i].p_type == PT_LOAD && phdr[i].p_memsz != 0)
      ++nload;
  }
  if (i >= phnum && nload > 1)
    return;

  for (i = 0; i < phnum; i++) {
    const Elf_Internal_Phdr *p = &phdr[i];
    if (p->p_type != PT_LOAD || !elf_section_in_segment(hdr, p))
      continue;
    // A section without bytes in the file is placed by its address, one with bytes by its file
    // offset. With p_paddr 0x8000, p_vaddr 0x10000 and p_offset 0x1000, a section at address
    // 0x10200 and offset 0x1200 gets 0x8200 either way.
    if ((newsect->flags & SECT_LOADABLE) == 0)
      newsect->lma = p->p_paddr + hdr->sh_addr - p->p_vaddr;
    else
      newsect->lma = p->p_paddr + static_cast<xof_vma>(hdr->sh_offset) - p->p_offset;
    // A zero-size section at a segment's end belongs to the next segment.
    if (hdr->sh_size <= p->p_memsz && hdr->sh_addr - p->p_vaddr <= p->p_memsz - hdr->sh_size)
      break;
  }
}

} // namespace

// Turns one section header into a section: makes it, copies the header into its ELF data,
// translates the type and flags, lets the back end adjust the result, and lastly works out the
// load address. Calling it again for a header that has its section does nothing and succeeds.
xof_boolean _xof_elf_make_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                            int shindex) {
  if (hdr->xof_section != nullptr) {
    XOF_ASSERT(strcmp(name, hdr->xof_section->name) == 0);
    return true;
  }

  // ELF allows several sections of one name in a file, so the section is made even if the name is
  // taken.
  asection *newsect = xof_make_section_anyway(abfd, name);
  if (newsect == nullptr)
    return false;
  // Set before the header is copied on the next line, so that the copy in the section's data
  // carries the link as well.
  hdr->xof_section = newsect;
  elf_section_data(newsect)->this_hdr = *hdr;
  elf_section_data(newsect)->this_idx = shindex;

  newsect->filepos = hdr->sh_offset;
  // The load address starts equal to the run address; elf_set_load_address replaces it at the end
  // if a segment says otherwise.
  newsect->vma = newsect->lma = hdr->sh_addr;
  newsect->user_set_vma = 1;
  if (!xof_set_section_size(abfd, newsect, hdr->sh_size))
    return false;
  // The header holds the alignment in bytes, the section a power of two: 16 becomes 4.
  newsect->alignment_power = xof_log2(hdr->sh_addralign);

  flagword flags = SECT_NO_FLAGS;
  if (hdr->sh_type != SHT_NOBITS)
    flags |= SECT_CONTENTS_PRESENT;
  if (hdr->sh_type == SHT_GROUP)
    flags |= SECT_GROUP_TABLE | SECT_DROP_FROM_OUTPUT | SECT_CONTENTS_PRESENT;
  // Memory and file bytes are kept apart: a ".data" section becomes allocated and loadable, while
  // ".bss", of type SHT_NOBITS, becomes allocated only.
  if ((hdr->sh_flags & SHF_ALLOC) != 0) {
    flags |= SECT_ALLOCATE;
    if (hdr->sh_type != SHT_NOBITS)
      flags |= SECT_LOADABLE;
  }
  // The sense is reversed here: ELF marks what may be written, the section flags mark what may
  // not.
  if ((hdr->sh_flags & SHF_WRITE) == 0)
    flags |= SECT_NOT_WRITABLE;
  if ((hdr->sh_flags & SHF_EXECINSTR) != 0)
    flags |= SECT_HOLDS_CODE;
  else if ((flags & SECT_LOADABLE) != 0)
    flags |= SECT_HOLDS_DATA;
  if ((hdr->sh_flags & SHF_MERGE) != 0) {
    flags |= SECT_MERGEABLE;
    // The entry size goes with the mergeable flag, for it is the unit in which contents are
    // compared.
    if (!xof_section_set_entsize(newsect, static_cast<unsigned int>(hdr->sh_entsize)))
      return false;
    if ((hdr->sh_flags & SHF_STRINGS) != 0)
      flags |= SECT_STRING_ENTRIES;
  }
  if ((hdr->sh_flags & SHF_GROUP) != 0) {
    if (!_xof_elf_setup_group(abfd, hdr, newsect))
      return false;
    // A section that claims membership of a group but is found in none is only reported; reading
    // goes on.
    if (elf_group_name(elf_section_data(newsect)) == nullptr)
      _xof_error_handler("%B: no group info for section %A", abfd, newsect);
  }
  if ((hdr->sh_flags & SHF_TLS) != 0)
    flags |= SECT_TLS_DATA;
  // Recorded for the file as a whole; the section's own flags do not show it.
  if ((hdr->sh_flags & SHF_GNU_RETAIN) != 0)
    elf_tdata(abfd)->has_retained_sections = true;
  // The name counts only for sections that take no memory at run time; an allocated section called
  // ".debug_x" stays ordinary data.
  if ((flags & SECT_ALLOCATE) == 0 && _xof_elf_is_debug_section_name(name))
    flags |= SECT_DEBUG_INFO;
  // The older scheme, in which the name alone marks a section that may occur in several files and
  // is kept once. It gives way to a real group, so this must come after _xof_elf_setup_group has
  // had its chance to set next_in_group.
  if (name[0] == '.' && name[1] == 'g' &&
      strncmp(name, ".gnu.linkonce", sizeof ".gnu.linkonce" - 1) == 0 &&
      elf_section_data(newsect)->next_in_group == nullptr)
    flags |= SECT_COMDAT | SECT_DUP_ANY;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // The back end sees the flags after all common rules and before they are stored, so its changes
  // have the last word.
  if (bed->elf_backend_section_flags != nullptr && !bed->elf_backend_section_flags(&flags, hdr))
    return false;
  if (!xof_set_section_flags(abfd, newsect, flags))
    return false;
  if ((flags & SECT_MERGEABLE) != 0 && !_xof_elf_note_mergeable_section(abfd, newsect))
    return false;

  // Notes are read for what they tell about the file (its build ID); a
  // malformed note area does not reject the section.
  if (hdr->sh_type == SHT_NOTE) {
    // Starts as null because free below is also reached when the range test fails before anything
    // was allocated.
    xof_byte *contents = nullptr;
    if (!elf_in_file(abfd, hdr->sh_offset, hdr->sh_size) ||
        !xof_malloc_and_get_section(abfd, newsect, &contents)) {
      free(contents);
      return false;
    }
    if (contents != nullptr)
      elf_parse_notes(abfd, reinterpret_cast<char *>(contents), hdr->sh_size, -1);
    free(contents);
  }

  // Has to follow the storing of the flags: elf_set_load_address reads SECT_LOADABLE from the
  // section to choose between file offset and address.
  if ((flags & SECT_ALLOCATE) != 0 && elf_tdata(abfd)->phdr != nullptr)
    elf_set_load_address(abfd, hdr, newsect);
  return true;
}

namespace {

// The header types whose reading makes the header's section and nothing else.
bool makes_only_its_section(unsigned int type) {
  // Used in two places: elf_section_from_shdr_1 sends these types straight to section making, and
  // already_read skips them once they have a section. A type that needs further work must
  // therefore stay off this list, or its case in the switch is not reached.
  switch (type) {
  case SHT_PROGBITS:
  case SHT_NOBITS:
  case SHT_HASH:
  case SHT_NOTE:
  case SHT_INIT_ARRAY:
  case SHT_FINI_ARRAY:
  case SHT_PREINIT_ARRAY:
  case SHT_GNU_HASH:
  case SHT_GNU_LIBLIST:
    return true;
  default:
    return false;
  }
}

// Whether reading header INDEX again would do nothing more than it did: its section is
// made and that is all its reading does, or it is the file's symbol table. A relocation
// header names such a header (the section it applies to, the symbol table) nearly always.
bool already_read(xof *abfd, unsigned int index) {
  const Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[index];
  // Section index 0 stands for "no symbol table yet" in symtab_section, so index 0 must not be
  // taken for a match.
  if (hdr->sh_type == SHT_SYMTAB)
    return index != 0 && index == elf_tdata(abfd)->symtab_section;
  return hdr->xof_section != nullptr && makes_only_its_section(hdr->sh_type);
}

// The only header of symbol-table type, or 0 when there is none or several.
unsigned int elf_sole_symbol_table(xof *abfd) {
  // Starts at 1 because header 0 is the reserved null entry. A second candidate gives 0, since
  // choosing between two tables would be a guess.
  unsigned int found = 0;
  for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
    unsigned int type = elf_elfsections(abfd)[i]->sh_type;
    if (type == SHT_SYMTAB || type == SHT_DYNSYM) {
      if (found != 0)
        return 0;
      found = i;
    }
  }
  return found;
}

// A relocation section: attached to the section it applies to when it goes
// with the main symbol table, else a section of its own.
xof_boolean elf_reloc_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                        unsigned int shindex) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_obj_tdata *tdata = elf_tdata(abfd);
  unsigned int num_sec = elf_numsections(abfd);

  // Relocation tables must have exactly the record size of the file's ELF class; this also rules
  // out strange sizes before the count is worked out below.
  if (hdr->sh_entsize != (hdr->sh_type == SHT_REL ? bed->s->sizeof_rel : bed->s->sizeof_rela))
    return false;
  // A bad link does not reject the file: the table is kept as an ordinary section, with its
  // relocations attached to nothing.
  if (hdr->sh_link >= num_sec) {
    _xof_error_handler("%B: invalid link %lu for reloc section %s (index %u)", abfd,
                       static_cast<unsigned long>(hdr->sh_link), name, shindex);
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, shindex);
  }

  // Some producers leave sh_link of relocation sections in objects unset.
  unsigned int link_type = elf_elfsections(abfd)[hdr->sh_link]->sh_type;
  // Applies to relocatable objects only. A table with sh_link 0 points at the null header, which
  // is no symbol table, and is redirected to the file's symbol table if there is exactly one.
  if ((abfd->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) == 0 && link_type != SHT_SYMTAB &&
      link_type != SHT_DYNSYM) {
    unsigned int scn = elf_sole_symbol_table(abfd);
    if (scn != 0)
      hdr->sh_link = scn;
  }
  // Read again because sh_link may just have changed. The symbol table is read first so that
  // symtab_section is set for the comparison that follows.
  link_type = elf_elfsections(abfd)[hdr->sh_link]->sh_type;
  if ((link_type == SHT_SYMTAB || link_type == SHT_DYNSYM) && !already_read(abfd, hdr->sh_link) &&
      !xof_section_from_shdr(abfd, hdr->sh_link))
    return false;

  // Relocations become a section of their own when they use other symbols than the main table, as
  // dynamic ones do, when they name no valid target, or when the target is itself a relocation
  // section.
  if (hdr->sh_link != tdata->symtab_section || tdata->symtab_section == 0 || hdr->sh_info == 0 ||
      hdr->sh_info >= num_sec || elf_elfsections(abfd)[hdr->sh_info]->sh_type == SHT_REL ||
      elf_elfsections(abfd)[hdr->sh_info]->sh_type == SHT_RELA)
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, shindex);

  // The target must exist before relocations can be attached. Headers that refer to each other in
  // a circle are stopped by the being_created marks in xof_section_from_shdr.
  if (!already_read(abfd, hdr->sh_info) && !xof_section_from_shdr(abfd, hdr->sh_info))
    return false;
  // Reading a header can succeed without making a section, as for SHT_NULL, so the target is
  // checked once more.
  asection *target_sect = xof_section_from_elf_index(abfd, hdr->sh_info);
  if (target_sect == nullptr)
    return false;

  xof_elf_section_data *esdt = elf_section_data(target_sect);
  // The first table is recorded by pointer. A first table with no entries leaves the count at 0,
  // and the next one then takes its place.
  if ((target_sect->flags & SECT_HAS_RELOCS) == 0 || target_sect->reloc_count == 0) {
    esdt->rel_hdr = hdr;
  } else {
    // A section with both REL and RELA relocations; a third table is damage.
    if (elf_rel_hdr2(esdt) != nullptr)
      return false;
    xof_elf_section_extra *extra = xof_elf_section_extra_of(target_sect);
    if (extra == nullptr)
      return false;
    auto *hdr2 = static_cast<Elf_Internal_Shdr *>(xof_alloc(abfd, sizeof(Elf_Internal_Shdr)));
    if (hdr2 == nullptr)
      return false;
    extra->rel_hdr2 = hdr2;
    *hdr2 = *hdr;
    // The header table is pointed at the copy, so that a look-up by index and one through the
    // section reach the same record.
    elf_elfsections(abfd)[shindex] = hdr2;
  }

  xof_size_type count = hdr->sh_entsize != 0 ? hdr->sh_size / hdr->sh_entsize : 0;
  // Checked before adding, because the section's count has 32 bits and a sum that wrapped would
  // look small. A table of 192 bytes with 24-byte entries adds 8.
  if (count > 0xffffffffu - target_sect->reloc_count) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  target_sect->reloc_count += static_cast<unsigned int>(count);
  target_sect->flags |= SECT_HAS_RELOCS;
  // An empty table says nothing about the format, so it leaves the back end's default, or the
  // choice of the other table, in place.
  if (hdr->sh_size != 0)
    target_sect->use_rela_p = hdr->sh_type == SHT_RELA;
  abfd->flags |= OBJ_HAS_RELOCS;
  return true;
}

xof_boolean elf_symtab_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                 unsigned int shindex) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  // Several relocation sections may ask for the same symbol table; repeated reading is harmless
  // and ends here.
  if (tdata->symtab_section == shindex)
    return true;
  // In a symbol table sh_info counts the local symbols, which come first, so that many entries
  // must fit in the table.
  if (hdr->sh_entsize != get_elf_backend_data(abfd)->s->sizeof_sym ||
      hdr->sh_info * hdr->sh_entsize > hdr->sh_size)
    return false;
  // A file holds one symbol table; a second one is damage, not a replacement.
  if (tdata->symtab_section != 0)
    return false;
  tdata->symtab_section = shindex;
  // The header moves into the file's data and the header table is pointed at the copy. Later
  // changes must go through one of these two, as hdr still names the old record.
  tdata->symtab_hdr = *hdr;
  elf_elfsections(abfd)[shindex] = &tdata->symtab_hdr;
  abfd->flags |= OBJ_HAS_SYMBOLS;

  // A symbol table loaded at run time is also a section of a shared object.
  if ((hdr->sh_flags & SHF_ALLOC) != 0 && (abfd->flags & OBJ_DYNAMIC_OBJECT) != 0 &&
      !_xof_elf_make_section_from_shdr(abfd, &tdata->symtab_hdr, name, shindex))
    return false;

  if (tdata->symtab_shndx_section != 0 && tdata->symtab_shndx_hdr.sh_link == shindex)
    return true;
  unsigned int num_sec = elf_numsections(abfd);
  // The table of extended section indexes names its symbol table through sh_link. The headers
  // after the symbol table are searched first, then those before it; having none is fine.
  for (unsigned int i = shindex + 1; i < num_sec; i++)
    if (elf_elfsections(abfd)[i]->sh_type == SHT_SYMTAB_SHNDX &&
        elf_elfsections(abfd)[i]->sh_link == shindex)
      return xof_section_from_shdr(abfd, i);
  for (unsigned int i = 1; i < shindex; i++)
    if (elf_elfsections(abfd)[i]->sh_type == SHT_SYMTAB_SHNDX &&
        elf_elfsections(abfd)[i]->sh_link == shindex)
      return xof_section_from_shdr(abfd, i);
  return true;
}

xof_boolean elf_strtab_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                 unsigned int shindex) {
  // Decides what a string table is for by who uses it: section names, the symbol table or the
  // dynamic symbols. Only the table of the dynamic symbols and those of unknown use become
  // sections; the other two are kept just as headers.
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (hdr->xof_section != nullptr)
    return true;
  if (elf_elfheader(abfd)->e_shstrndx == shindex) {
    tdata->shstrtab_hdr = *hdr;
    elf_elfsections(abfd)[shindex] = &tdata->shstrtab_hdr;
    return true;
  }

  // Two passes at most. Say table 5 is read while its symbol table 7 is not: the first pass finds
  // no user, the search reads header 7 because it links to 5, and the second pass recognises table
  // 5 as the symbol table's strings.
  for (int pass = 0;; pass++) {
    if (tdata->symtab_section != 0 &&
        elf_elfsections(abfd)[tdata->symtab_section]->sh_link == shindex) {
      tdata->strtab_hdr = *hdr;
      elf_elfsections(abfd)[shindex] = &tdata->strtab_hdr;
      return true;
    }
    // The section is made from the copy, so that the header now in the table is the one that knows
    // its section.
    if (tdata->dynsymtab_section != 0 &&
        elf_elfsections(abfd)[tdata->dynsymtab_section]->sh_link == shindex) {
      tdata->dynstrtab_hdr = *hdr;
      elf_elfsections(abfd)[shindex] = &tdata->dynstrtab_hdr;
      return _xof_elf_make_section_from_shdr(abfd, &tdata->dynstrtab_hdr, name, shindex);
    }
    if (pass > 0)
      break;

    // A string table seen before its symbol table: find who links to it.
    if (tdata->symtab_section != 0 && tdata->dynsymtab_section != 0)
      break;
    unsigned int num_sec = elf_numsections(abfd);
    unsigned int i;
    for (i = 1; i < num_sec; i++) {
      if (elf_elfsections(abfd)[i]->sh_link != shindex)
        continue;
      // A string table linking to itself would lead back into its own reading, so it is refused at
      // once.
      if (i == shindex)
        return false;
      if (!xof_section_from_shdr(abfd, i))
        return false;
      // Other headers may link here too, as a dynamic section does; they are read on the way and
      // the search goes on until a symbol table turns up.
      if (tdata->symtab_section == i || tdata->dynsymtab_section == i)
        break;
    }
    // No symbol table uses it, so a second pass would find nothing new.
    if (i == num_sec)
      break;
  }
  return _xof_elf_make_section_from_shdr(abfd, hdr, name, shindex);
}

// A type the reader does not know: the back end's, else by range.
xof_boolean elf_other_section_from_shdr(xof *abfd, Elf_Internal_Shdr *hdr, const char *name,
                                        unsigned int shindex) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  int index = static_cast<int>(shindex);
  // Attribute sections carry either the common GNU type or the one the back end names; the section
  // is made first and its contents are parsed afterwards.
  if (hdr->sh_type == SHT_GNU_ATTRIBUTES ||
      hdr->sh_type == static_cast<unsigned int>(bed->obj_attrs_section_type)) {
    if (!_xof_elf_make_section_from_shdr(abfd, hdr, name, index))
      return false;
    _xof_elf_parse_attributes(abfd, hdr);
    return true;
  }
  // The back end is asked before the ranges are looked at, so a type it accepts is not refused
  // below for lying in a processor or system range.
  if (bed->elf_backend_section_from_shdr(abfd, hdr, name, index))
    return true;

  // An unknown application type is harmless while it stays out of memory and is kept as a section.
  // An allocated one would have to be placed with a meaning nobody here knows, so it is refused.
  if (hdr->sh_type >= SHT_LOUSER) {
    if ((hdr->sh_flags & SHF_ALLOC) != 0) {
      _xof_error_handler(
          "%B: don't know how to handle allocated, application specific section `%s' [0x%8x]", abfd,
          name, hdr->sh_type);
      return false;
    }
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);
  }
  if (hdr->sh_type >= SHT_LOPROC && hdr->sh_type <= SHT_HIPROC) {
    _xof_error_handler("%B: don't know how to handle processor specific section `%s' [0x%8x]", abfd,
                       name, hdr->sh_type);
    return false;
  }
  if (hdr->sh_type >= SHT_LOOS && hdr->sh_type <= SHT_HIOS) {
    // The flag says that the section needs special handling by systems that know it; without the
    // flag an unknown system type is kept as an ordinary section.
    if ((hdr->sh_flags & SHF_OS_NONCONFORMING) != 0) {
      _xof_error_handler("%B: don't know how to handle OS specific section `%s' [0x%8x]", abfd,
                         name, hdr->sh_type);
      return false;
    }
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);
  }
  _xof_error_handler("%B: don't know how to handle section `%s' [0x%8x]", abfd, name, hdr->sh_type);
  return false;
}

// The name of section header HDR: straight from the section-name table once that is
// loaded and holds it, else as xof_elf_string_from_elf_section finds it.
const char *section_header_name(xof *abfd, const Elf_Internal_Shdr *hdr) {
  unsigned int shstrndx = elf_elfheader(abfd)->e_shstrndx;
  // Names are asked for once per header, so the common case reads the loaded table directly.
  // Offset 0, a table not yet loaded and a bad offset take the longer way, which loads the table
  // or reports the error.
  if (hdr->sh_name != 0 && shstrndx < elf_numsections(abfd)) {
    const Elf_Internal_Shdr *names = elf_elfsections(abfd)[shstrndx];
    if (names->contents != nullptr && hdr->sh_name < names->sh_size)
      return reinterpret_cast<const char *>(names->contents) + hdr->sh_name;
  }
  return xof_elf_string_from_elf_section(abfd, shstrndx, hdr->sh_name);
}

// Reads one header according to its type. It is entered through xof_section_from_shdr, whose marks
// stop endless recursion, because several cases below read further headers that the first one
// refers to.
xof_boolean elf_section_from_shdr_1(xof *abfd, unsigned int shindex) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  Elf_Internal_Shdr *hdr = elf_elfsections(abfd)[shindex];
  const char *name = section_header_name(abfd, hdr);
  if (name == nullptr)
    return false;
  int index = static_cast<int>(shindex);
  unsigned int num_sec = elf_numsections(abfd);

  if (makes_only_its_section(hdr->sh_type))
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);
  switch (hdr->sh_type) {
  case SHT_NULL:
    return true;

  case SHT_DYNAMIC: {
    if (!_xof_elf_make_section_from_shdr(abfd, hdr, name, index))
      return false;
    if (hdr->sh_link >= num_sec) {
      // The Solaris ordering marks, which only these machines' files carry.
      xof_architecture arch = xof_get_arch(abfd);
      if (arch == xof_arch_sparc || arch == xof_arch_i386)
        return hdr->sh_link == 0xff00 || hdr->sh_link == 0xff01;
      return false;
    }
    if (elf_elfsections(abfd)[hdr->sh_link] == nullptr)
      return false;
    if (elf_elfsections(abfd)[hdr->sh_link]->sh_type != SHT_STRTAB) {
      // Take the string table of the dynamic symbols instead.
      Elf_Internal_Shdr *dynsymhdr = nullptr;
      if (tdata->dynsymtab_section != 0) {
        // Looked up from the recorded index when the dynamic symbols have been read, else by
        // scanning; the first such header is taken.
        dynsymhdr = elf_elfsections(abfd)[tdata->dynsymtab_section];
      } else {
        for (unsigned int i = 1; i < num_sec; i++)
          if (elf_elfsections(abfd)[i]->sh_type == SHT_DYNSYM) {
            dynsymhdr = elf_elfsections(abfd)[i];
            break;
          }
      }
      if (dynsymhdr != nullptr) {
        // The section's data holds its own copy of the header, made when the section was made, so
        // both have to receive the corrected link.
        hdr->sh_link = dynsymhdr->sh_link;
        elf_section_data(hdr->xof_section)->this_hdr.sh_link = dynsymhdr->sh_link;
      }
    }
    return true;
  }

  case SHT_SYMTAB:
    return elf_symtab_from_shdr(abfd, hdr, name, shindex);

  case SHT_DYNSYM:
    if (tdata->dynsymtab_section == shindex)
      return true;
    if (hdr->sh_entsize != bed->s->sizeof_sym || tdata->dynsymtab_section != 0)
      return false;
    tdata->dynsymtab_section = shindex;
    // As for the main symbol table, the copy replaces the table entry. The section is then made
    // from the copy, so that xof_section_from_elf_index finds it.
    tdata->dynsymtab_hdr = *hdr;
    elf_elfsections(abfd)[shindex] = &tdata->dynsymtab_hdr;
    abfd->flags |= OBJ_HAS_SYMBOLS;
    return _xof_elf_make_section_from_shdr(abfd, &tdata->dynsymtab_hdr, name, index);

  case SHT_SYMTAB_SHNDX:
    if (tdata->symtab_shndx_section == shindex)
      return true;
    if (tdata->symtab_shndx_section != 0)
      return false;
    tdata->symtab_shndx_section = shindex;
    // This table makes no section; it is kept as a header for use with the symbol table.
    tdata->symtab_shndx_hdr = *hdr;
    elf_elfsections(abfd)[shindex] = &tdata->symtab_shndx_hdr;
    return true;

  case SHT_STRTAB:
    return elf_strtab_from_shdr(abfd, hdr, name, shindex);

  case SHT_REL:
  case SHT_RELA:
    return elf_reloc_section_from_shdr(abfd, hdr, name, shindex);

  case SHT_GNU_verdef:
    // Index and header are remembered for elf_slurp_verdef, which reads the records later; nothing
    // is parsed yet.
    tdata->dynverdef_section = shindex;
    tdata->dynverdef_hdr = *hdr;
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);

  case SHT_GNU_versym:
    if (hdr->sh_entsize != sizeof(Elf_External_Versym))
      return false;
    tdata->dynversym_section = shindex;
    tdata->dynversym_hdr = *hdr;
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);

  case SHT_GNU_verneed:
    tdata->dynverref_section = shindex;
    tdata->dynverref_hdr = *hdr;
    return _xof_elf_make_section_from_shdr(abfd, hdr, name, index);

  case SHT_SHLIB:
    return true;

  case SHT_GROUP: {
    // A group is a flags word followed by one 4-byte index per member, so 8 bytes are the least:
    // the flags and one member.
    if (hdr->sh_size < 8 || hdr->sh_entsize != 4 || hdr->sh_size % 4 != 0)
      return false;
    if (!_xof_elf_make_section_from_shdr(abfd, hdr, name, index))
      return false;
    if (hdr->contents != nullptr) {
      auto *idx = reinterpret_cast<Elf_Internal_Group *>(hdr->contents);
      if ((idx->flags & GRP_COMDAT) != 0)
        hdr->xof_section->flags |= SECT_COMDAT | SECT_DUP_ANY;
      // Runs from the last member down to entry 1 and leaves out entry 0, the flags word. For 16
      // bytes it visits 3, 2 and 1, and it stops at the first member already linked into the
      // group's ring, which becomes the way in from the group's section.
      for (xof_size_type n = hdr->sh_size / 4; --n != 0;) {
        asection *s = idx[n].shdr != nullptr ? idx[n].shdr->xof_section : nullptr;
        if (s != nullptr && elf_section_data(s)->next_in_group != nullptr) {
          elf_section_data(hdr->xof_section)->next_in_group = s;
          break;
        }
      }
    }
    return true;
  }

  default:
    return elf_other_section_from_shdr(abfd, hdr, name, shindex);
  }
}

} // namespace

// The entry point for reading a header, also used by the reading of other headers. It keeps one
// mark per header for as long as that header is being read.
xof_boolean xof_section_from_shdr(xof *abfd, unsigned int shindex) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (shindex >= elf_numsections(abfd))
    return false;
  if (tdata->being_created == nullptr) {
    tdata->being_created = static_cast<unsigned char *>(xof_zalloc(abfd, elf_numsections(abfd)));
    if (tdata->being_created == nullptr)
      return false;
  }
  // The header is being read further up the call chain: its links run in a circle, which no
  // well-formed file has.
  if (tdata->being_created[shindex]) {
    xof_set_error(xof_error_wrong_format);
    return false;
  }
  tdata->being_created[shindex] = 1;
  xof_boolean ret = elf_section_from_shdr_1(abfd, shindex);
  // Cleared on failure as well, so the mark means "in progress" and not "done"; reading the header
  // again later is allowed.
  tdata->being_created[shindex] = 0;
  return ret;
}

// Joins sections to each other once all of them are made: link-order sections to the section they
// follow, group members to their group. A bad reference makes the result false but the loops go
// on, so that one run reports all of them; a failed allocation ends at once.
xof_boolean _xof_elf_setup_sections(xof *abfd) {
  xof_boolean result = true;
  const elf_backend_data *bed = get_elf_backend_data(abfd);

  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    Elf_Internal_Shdr *this_hdr = &elf_section_data(s)->this_hdr;
    if ((this_hdr->sh_flags & SHF_LINK_ORDER) == 0)
      continue;
    unsigned int elfsec = this_hdr->sh_link;
    // A missing link is at most a warning from the back end and does not count as failure.
    if (elfsec == 0) {
      if (bed->link_order_error_handler != nullptr)
        bed->link_order_error_handler("%B: warning: sh_link not set for section `%A'", abfd, s);
      continue;
    }
    asection *linksec = xof_section_from_elf_index(abfd, elfsec);
    if (linksec == nullptr) {
      _xof_error_handler("%B: sh_link [%d] in section `%A' is incorrect", s->owner, s, elfsec);
      result = false;
      continue;
    }
    xof_elf_section_extra *extra = xof_elf_section_extra_of(s);
    if (extra == nullptr)
      return false;
    extra->linked_to = linksec;
  }

  elf_obj_tdata *tdata = elf_tdata(abfd);
  for (int i = 0; i < tdata->num_group; i++) {
    Elf_Internal_Shdr *shdr = tdata->group_sect_ptr[i];
    auto *idx = reinterpret_cast<Elf_Internal_Group *>(shdr->contents);
    // Entry 0 holds the flags, and counting down before the test leaves it out: 12 bytes are 3
    // entries and give 2 rounds. The size was checked to be at least 8 when the group header was
    // read.
    xof_size_type n_elt = shdr->sh_size / 4;
    while (--n_elt != 0) {
      ++idx;
      if (idx->shdr->xof_section != nullptr) {
        xof_elf_section_extra *extra = xof_elf_section_extra_of(idx->shdr->xof_section);
        if (extra == nullptr)
          return false;
        // The group's own section is recorded on the member, which allows going from a member to
        // its group.
        extra->sec_group = shdr->xof_section;
      } else if (idx->shdr->sh_type == SHT_RELA || idx->shdr->sh_type == SHT_REL) {
        // A relocation section attached to its target takes no room.
        shdr->xof_section->size -= 4;
      } else {
        const char *member = xof_elf_string_from_elf_section(abfd, elf_elfheader(abfd)->e_shstrndx,
                                                             idx->shdr->sh_name);
        _xof_error_handler("%B: unknown [%d] section `%s' in group [%s]", abfd, idx->shdr->sh_type,
                           member != nullptr ? member : "", shdr->xof_section->name);
        result = false;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Sections from program headers

xof_boolean _xof_elf_make_section_from_phdr(xof *abfd, Elf_Internal_Phdr *hdr, int hdr_index,
                                            const char *type_name) {
  if (hdr->p_memsz == 0 && hdr->p_filesz == 0)
    return true;
  // A segment larger in memory than in the file becomes two sections. With index 2, p_vaddr
  // 0x1000, p_filesz 0x300 and p_memsz 0x500, "load2a" covers 0x300 bytes at 0x1000 and "load2b"
  // 0x200 bytes at 0x1300. If only one part exists, it gets the name without a letter.
  bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;

  auto make = [&](const char *suffix) -> asection * {
    char namebuf[64];
    int len = snprintf(namebuf, sizeof namebuf, "%s%d%s", type_name, hdr_index, suffix);
    // A result of 64 or more means that snprintf cut the name; this is an error, for a cut name
    // could lose the index that sets it apart.
    if (len < 0 || static_cast<size_t>(len) >= sizeof namebuf) {
      xof_set_error(xof_error_bad_value);
      return nullptr;
    }
    // The name moves to the file's pool because namebuf is gone when the lambda returns.
    auto *name = static_cast<char *>(xof_alloc(abfd, static_cast<size_t>(len) + 1));
    if (name == nullptr)
      return nullptr;
    memcpy(name, namebuf, static_cast<size_t>(len) + 1);
    return xof_make_section(abfd, name);
  };

  if (hdr->p_filesz > 0) {
    asection *newsect = make(split ? "a" : "");
    if (newsect == nullptr)
      return false;
    newsect->vma = hdr->p_vaddr;
    newsect->lma = hdr->p_paddr;
    newsect->size = hdr->p_filesz;
    newsect->filepos = static_cast<file_ptr>(hdr->p_offset);
    newsect->flags |= SECT_CONTENTS_PRESENT;
    newsect->alignment_power = xof_log2(hdr->p_align);
    if (hdr->p_type == PT_LOAD) {
      newsect->flags |= SECT_ALLOCATE | SECT_LOADABLE;
      if ((hdr->p_flags & PF_X) != 0)
        newsect->flags |= SECT_HOLDS_CODE;
    }
    if ((hdr->p_flags & PF_W) == 0)
      newsect->flags |= SECT_NOT_WRITABLE;
  }

  if (hdr->p_memsz > hdr->p_filesz) {
    asection *newsect = make(split ? "b" : "");
    if (newsect == nullptr)
      return false;
    newsect->vma = hdr->p_vaddr + hdr->p_filesz;
    newsect->lma = hdr->p_paddr + hdr->p_filesz;
    newsect->size = hdr->p_memsz - hdr->p_filesz;
    newsect->filepos = static_cast<file_ptr>(hdr->p_offset + hdr->p_filesz);
    // Isolates the lowest set bit, the largest power of two that divides the address: 0x1300 gives
    // 0x100, so the power is 8. The part starts where the file bytes end, so the segment's own
    // alignment may be too much for it. Address 0 has no such bit and takes p_align.
    xof_vma align = newsect->vma & (~newsect->vma + 1);
    if (align == 0 || align > hdr->p_align)
      align = hdr->p_align;
    newsect->alignment_power = xof_log2(align);
    if (hdr->p_type == PT_LOAD) {
      newsect->flags |= SECT_ALLOCATE;
      // A core file holds no image of the zero-filled part.
      if (abfd->format == xof_core)
        newsect->size = 0;
      if ((hdr->p_flags & PF_X) != 0)
        newsect->flags |= SECT_HOLDS_CODE;
    }
    if ((hdr->p_flags & PF_W) == 0)
      newsect->flags |= SECT_NOT_WRITABLE;
  }
  return true;
}

// Makes the sections of one program header, named after its type and index. Note segments are also
// parsed, and types not listed go to the back end under the name "proc".
xof_boolean xof_section_from_phdr(xof *abfd, Elf_Internal_Phdr *hdr, int hdr_index) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  switch (hdr->p_type) {
  case PT_NULL:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "null");
  case PT_LOAD:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "load");
  case PT_DYNAMIC:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "dynamic");
  case PT_INTERP:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "interp");
  case PT_NOTE: {
    if (!_xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "note"))
      return false;
    if (hdr->p_filesz == 0)
      return true;
    // The range is checked before the buffer is allocated, so a damaged size does not lead to a
    // huge allocation.
    if (!elf_in_file(abfd, static_cast<file_ptr>(hdr->p_offset), hdr->p_filesz) ||
        xof_seek(abfd, static_cast<file_ptr>(hdr->p_offset), SEEK_SET) != 0)
      return false;
    auto *buf = static_cast<char *>(xof_malloc(hdr->p_filesz));
    if (buf == nullptr)
      return false;
    // The notes are parsed only after a full read. Unlike notes found through section headers, a
    // parse failure here fails the segment.
    xof_boolean ok =
        xof_bread(buf, hdr->p_filesz, abfd) == hdr->p_filesz &&
        elf_parse_notes(abfd, buf, hdr->p_filesz, static_cast<file_ptr>(hdr->p_offset));
    free(buf);
    return ok;
  }
  case PT_SHLIB:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "shlib");
  case PT_PHDR:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "phdr");
  case PT_GNU_EH_FRAME:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "eh_frame_hdr");
  case PT_GNU_STACK:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "stack");
  case PT_GNU_RELRO:
    return _xof_elf_make_section_from_phdr(abfd, hdr, hdr_index, "relro");
  default:
    return bed->elf_backend_section_from_phdr(abfd, hdr, hdr_index, "proc");
  }
}

// The bytes a caller must provide for xof_get_elf_phdrs, or -1 with an error set when the file is
// not ELF.
long xof_get_elf_phdr_upper_bound(xof *abfd) {
  if (abfd->xvec->flavour != xof_target_elf_flavour) {
    xof_set_error(xof_error_wrong_format);
    return -1;
  }
  return static_cast<long>(elf_elfheader(abfd)->e_phnum * sizeof(Elf_Internal_Phdr));
}

int xof_get_elf_phdrs(xof *abfd, void *phdrs) {
  if (abfd->xvec->flavour != xof_target_elf_flavour) {
    xof_set_error(xof_error_wrong_format);
    return -1;
  }
  unsigned int num_phdrs = elf_elfheader(abfd)->e_phnum;
  // Copies the headers as they are into a buffer whose size the caller has taken from
  // xof_get_elf_phdr_upper_bound. Without headers there may be no table to copy from.
  if (num_phdrs != 0)
    memcpy(phdrs, elf_tdata(abfd)->phdr, num_phdrs * sizeof(Elf_Internal_Phdr));
  return static_cast<int>(num_phdrs);
}

// ---------------------------------------------------------------------------
// Symbol-version records

namespace {

// The bytes of a version section in a heap block (the caller frees it).
xof_byte *elf_read_version_section(xof *abfd, const Elf_Internal_Shdr *hdr) {
  if (!elf_in_file(abfd, hdr->sh_offset, hdr->sh_size))
    return nullptr;
  // An empty section still gets one byte, so that a null result means failure and nothing else.
  auto *contents = static_cast<xof_byte *>(xof_malloc(hdr->sh_size == 0 ? 1 : hdr->sh_size));
  if (contents == nullptr)
    return nullptr;
  if (xof_seek(abfd, hdr->sh_offset, SEEK_SET) != 0 ||
      xof_bread(contents, hdr->sh_size, abfd) != hdr->sh_size) {
    free(contents);
    return nullptr;
  }
  return contents;
}

// Whether a record of RECSIZE bytes fits at POS + STEP in a section of SIZE
// bytes, POS being the position of a record that fits.
bool elf_version_step_fits(xof_size_type pos, xof_size_type step, xof_size_type size,
                           xof_size_type recsize) {
  // As the current record fits, size - recsize - pos cannot go below zero. With size 64, records
  // of 16 and pos 32, a step of 16 is the largest allowed: the next record then ends exactly at
  // 64.
  return step <= size - recsize - pos;
}

// Whether COUNT auxiliary records of RECSIZE bytes can lie at POS + AUX in a section of
// SIZE bytes, POS being the position of a record that fits: each takes room of its own.
bool elf_version_aux_fit(xof_size_type pos, xof_size_type aux, xof_size_type count,
                         xof_size_type size, xof_size_type recsize) {
  // The first test must come first, for it guarantees that pos + aux is within the section before
  // the room is divided. With size 64, pos 16, aux 16 and records of 16, at most 2 fit.
  return elf_version_step_fits(pos, aux, size, recsize) && count <= (size - pos - aux) / recsize;
}

// Reads the need records; false leaves none.
xof_boolean elf_slurp_verneed(xof *abfd, unsigned int *freeidx) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  const Elf_Internal_Shdr *hdr = &tdata->dynverref_hdr;
  constexpr xof_size_type need_size = sizeof(Elf_External_Verneed);
  constexpr xof_size_type aux_size = sizeof(Elf_External_Vernaux);
  // The fit tests below pass aux_size while pos was proved good for need_size; equal sizes make
  // the one proof serve both.
  static_assert(need_size == aux_size);

  // Every need record takes room in the section, which bounds the count; the section is
  // read first, so its size is one the file holds.
  if (hdr->sh_info > hdr->sh_size / need_size) {
    xof_set_error(xof_error_bad_value);
    return false;
  }
  xof_byte *contents = elf_read_version_section(abfd, hdr);
  if (contents == nullptr)
    return false;
  tdata->verref = static_cast<Elf_Internal_Verneed *>(
      xof_zalloc2(abfd, hdr->sh_info == 0 ? 1 : hdr->sh_info, sizeof(Elf_Internal_Verneed)));
  if (tdata->verref == nullptr) {
    free(contents);
    return false;
  }
  tdata->cverrefs = hdr->sh_info;

  bool ok = true;
  xof_size_type size = hdr->sh_size;
  xof_size_type pos = 0;
  for (unsigned int i = 0; ok && i < hdr->sh_info; i++) {
    Elf_Internal_Verneed *iverneed = &tdata->verref[i];
    _xof_elf_swap_verneed_in(abfd, reinterpret_cast<Elf_External_Verneed *>(contents + pos),
                             iverneed);
    iverneed->vn_xof = abfd;
    // The name points into the linked string table, not into contents, so it stays usable after
    // contents is freed.
    iverneed->vn_filename = xof_elf_string_from_elf_section(abfd, hdr->sh_link, iverneed->vn_file);
    if (iverneed->vn_filename == nullptr) {
      ok = false;
      break;
    }
    iverneed->vn_auxptr = nullptr;
    if (iverneed->vn_cnt != 0) {
      if (!elf_version_aux_fit(pos, iverneed->vn_aux, iverneed->vn_cnt, size, aux_size)) {
        xof_set_error(xof_error_bad_value);
        ok = false;
        break;
      }
      iverneed->vn_auxptr = static_cast<Elf_Internal_Vernaux *>(
          xof_alloc2(abfd, iverneed->vn_cnt, sizeof(Elf_Internal_Vernaux)));
      if (iverneed->vn_auxptr == nullptr) {
        ok = false;
        break;
      }
    }
    xof_size_type apos = pos + iverneed->vn_aux;
    for (unsigned int j = 0; j < iverneed->vn_cnt; j++) {
      Elf_Internal_Vernaux *ivernaux = &iverneed->vn_auxptr[j];
      _xof_elf_swap_vernaux_in(abfd, reinterpret_cast<Elf_External_Vernaux *>(contents + apos),
                               ivernaux);
      ivernaux->vna_nodename =
          xof_elf_string_from_elf_section(abfd, hdr->sh_link, ivernaux->vna_name);
      if (ivernaux->vna_nodename == nullptr) {
        ok = false;
        break;
      }
      // The links follow the array, not the offsets in the file, and the last one is null.
      ivernaux->vna_nextptr = j + 1 < iverneed->vn_cnt ? ivernaux + 1 : nullptr;
      // Checked for the last record too, though no record follows it; a file has to keep even that
      // offset within the section.
      if (!elf_version_step_fits(apos, ivernaux->vna_next, size, aux_size)) {
        ok = false;
        break;
      }
      // The mask drops the hidden bit, so 0x8003 counts as version 3. The highest number found
      // tells the caller which numbers are taken.
      if ((ivernaux->vna_other & VERSYM_VERSION) > *freeidx)
        *freeidx = ivernaux->vna_other & VERSYM_VERSION;
      apos += ivernaux->vna_next;
    }
    if (!ok)
      break;
    iverneed->vn_nextref = i + 1 < hdr->sh_info ? iverneed + 1 : nullptr;
    if (!elf_version_step_fits(pos, iverneed->vn_next, size, need_size)) {
      ok = false;
      break;
    }
    pos += iverneed->vn_next;
  }
  free(contents);
  if (!ok) {
    // Half-filled records must not be seen by others, so pointer and count are cleared together;
    // the memory stays in the file's pool.
    tdata->verref = nullptr;
    tdata->cverrefs = 0;
  }
  return ok;
}

// Reads the definitions into the array indexed by version number - 1.
xof_boolean elf_slurp_verdef(xof *abfd, xof_boolean add_base, unsigned int *freeidx) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  const Elf_Internal_Shdr *hdr = &tdata->dynverdef_hdr;
  constexpr xof_size_type def_size = sizeof(Elf_External_Verdef);
  // The main record, of 20 bytes, is larger than the auxiliary one, of 8. A position that has room
  // for the first therefore has room for the second, as elf_version_aux_fit requires.
  constexpr xof_size_type aux_size = sizeof(Elf_External_Verdaux);

  xof_byte *contents = elf_read_version_section(abfd, hdr);
  if (contents == nullptr)
    return false;
  xof_size_type size = hdr->sh_size;
  // Every definition takes room in the section, which bounds the count.
  if (hdr->sh_info > size / def_size) {
    free(contents);
    xof_set_error(xof_error_bad_value);
    return false;
  }

  // First pass: the highest version number.
  unsigned int maxidx = 0;
  xof_size_type pos = 0;
  Elf_Internal_Verdef iverdefmem;
  for (unsigned int i = 0; i < hdr->sh_info; i++) {
    _xof_elf_swap_verdef_in(abfd, reinterpret_cast<Elf_External_Verdef *>(contents + pos),
                            &iverdefmem);
    if (!elf_version_step_fits(pos, iverdefmem.vd_next, size, def_size)) {
      free(contents);
      xof_set_error(xof_error_bad_value);
      return false;
    }
    if ((iverdefmem.vd_ndx & VERSYM_VERSION) > maxidx)
      maxidx = iverdefmem.vd_ndx & VERSYM_VERSION;
    pos += iverdefmem.vd_next;
  }

  if (add_base) {
    // Takes one number above all that are in use, by needs or definitions, and leaves both
    // variables equal to it. Needs up to 4 and definitions up to 2 give 5; needs up to 2 and
    // definitions up to 3 give 4.
    if (*freeidx > maxidx)
      maxidx = ++*freeidx;
    else
      *freeidx = ++maxidx;
  }

  bool ok = true;
  if (maxidx != 0) {
    tdata->verdef =
        static_cast<Elf_Internal_Verdef *>(xof_zalloc2(abfd, maxidx, sizeof(Elf_Internal_Verdef)));
    ok = tdata->verdef != nullptr;
  }
  tdata->cverdefs = maxidx;

  pos = 0;
  for (unsigned int i = 0; ok && i < hdr->sh_info; i++) {
    _xof_elf_swap_verdef_in(abfd, reinterpret_cast<Elf_External_Verdef *>(contents + pos),
                            &iverdefmem);
    unsigned int ndx = iverdefmem.vd_ndx & VERSYM_VERSION;
    // Number 0 would land in the slot before the array.
    if (ndx == 0) {
      xof_set_error(xof_error_bad_value);
      ok = false;
      break;
    }
    // Two records with one number share a slot and the later one stays. Numbers no record uses
    // keep their zeroed slots.
    Elf_Internal_Verdef *iverdef = &tdata->verdef[ndx - 1];
    *iverdef = iverdefmem;
    iverdef->vd_xof = abfd;
    iverdef->vd_auxptr = nullptr;
    iverdef->vd_nodename = nullptr;
    if (iverdef->vd_cnt != 0) {
      if (!elf_version_aux_fit(pos, iverdef->vd_aux, iverdef->vd_cnt, size, aux_size)) {
        xof_set_error(xof_error_bad_value);
        ok = false;
        break;
      }
      iverdef->vd_auxptr = static_cast<Elf_Internal_Verdaux *>(
          xof_alloc2(abfd, iverdef->vd_cnt, sizeof(Elf_Internal_Verdaux)));
      if (iverdef->vd_auxptr == nullptr) {
        ok = false;
        break;
      }
    }
    xof_size_type apos = pos + iverdef->vd_aux;
    for (unsigned int j = 0; j < iverdef->vd_cnt; j++) {
      Elf_Internal_Verdaux *iverdaux = &iverdef->vd_auxptr[j];
      _xof_elf_swap_verdaux_in(abfd, reinterpret_cast<Elf_External_Verdaux *>(contents + apos),
                               iverdaux);
      iverdaux->vda_nodename =
          xof_elf_string_from_elf_section(abfd, hdr->sh_link, iverdaux->vda_name);
      if (iverdaux->vda_nodename == nullptr) {
        ok = false;
        break;
      }
      iverdaux->vda_nextptr = j + 1 < iverdef->vd_cnt ? iverdaux + 1 : nullptr;
      if (!elf_version_step_fits(apos, iverdaux->vda_next, size, aux_size)) {
        xof_set_error(xof_error_bad_value);
        ok = false;
        break;
      }
      apos += iverdaux->vda_next;
    }
    if (!ok)
      break;
    // The first auxiliary record names the version itself; any after it name the versions it
    // builds on.
    if (iverdef->vd_cnt != 0)
      iverdef->vd_nodename = iverdef->vd_auxptr[0].vda_nodename;
    // Runs by version number and not by file order, so it can lead to a zeroed slot where a number
    // is unused.
    iverdef->vd_nextdef = ndx < maxidx ? iverdef + 1 : nullptr;
    // No test is needed here: the first pass checked the same steps over the same bytes.
    pos += iverdef->vd_next;
  }
  free(contents);
  if (!ok) {
    tdata->verdef = nullptr;
    tdata->cverdefs = 0;
  }
  return ok;
}

} // namespace

// Reads the version needs and definitions of a file whose section headers have been read. With
// add_base it also adds a definition for the file itself in the last slot of the array. Needs come
// first because the number given to the base version has to lie above theirs.
xof_boolean _xof_elf_slurp_version_tables(xof *abfd, xof_boolean add_base) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  // The highest version number the needs use.
  unsigned int freeidx = 0;

  if (tdata->dynverref_section != 0 && !elf_slurp_verneed(abfd, &freeidx))
    return false;

  if (tdata->dynverdef_section != 0) {
    if (!elf_slurp_verdef(abfd, add_base, &freeidx))
      return false;
  } else if (add_base) {
    // Without definitions an array is made for the base version alone, at number 3 or higher:
    // needs up to 2 give 3, needs up to 7 give 8. The slots below it stay zeroed.
    freeidx = freeidx < 3 ? 3 : freeidx + 1;
    tdata->verdef =
        static_cast<Elf_Internal_Verdef *>(xof_zalloc2(abfd, freeidx, sizeof(Elf_Internal_Verdef)));
    if (tdata->verdef == nullptr)
      return false;
    tdata->cverdefs = freeidx;
  }
  if (!add_base)
    return true;

  // The base version, named by the file's DT_SONAME.
  Elf_Internal_Verdef *iverdef = &tdata->verdef[freeidx - 1];
  // Both ways here leave freeidx equal to cverdefs, so this is the last slot and no definition
  // read from the file is overwritten.
  iverdef->vd_version = VER_DEF_CURRENT;
  iverdef->vd_flags = 0;
  iverdef->vd_ndx = static_cast<std::uint16_t>(freeidx);
  iverdef->vd_cnt = 1;
  iverdef->vd_xof = abfd;
  iverdef->vd_nodename = tdata->dt_name;
  iverdef->vd_nextdef = nullptr;
  iverdef->vd_auxptr = nullptr;
  if (iverdef->vd_nodename != nullptr)
    iverdef->vd_auxptr =
        static_cast<Elf_Internal_Verdaux *>(xof_zalloc(abfd, sizeof(Elf_Internal_Verdaux)));
  // One test covers two failures: a file without a name and a failed allocation. Only the first
  // sets an error here, so that it does not replace the one from the allocator.
  if (iverdef->vd_auxptr == nullptr) {
    if (iverdef->vd_nodename == nullptr)
      xof_set_error(xof_error_bad_value);
    tdata->verdef = nullptr;
    tdata->cverdefs = 0;
    return false;
  }
  iverdef->vd_auxptr->vda_nodename = iverdef->vd_nodename;
  iverdef->vd_auxptr->vda_nextptr = nullptr;
  return true;
}
