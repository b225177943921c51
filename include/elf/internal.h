// ELF records as the library holds them: one form for both classes, with
// addresses, sizes, offsets, relocation info and addends 64 bits wide.
#ifndef KN_ELF_INTERNAL_H
#define KN_ELF_INTERNAL_H

#include <cstdint>

#include "elf/common.h"

struct xof;
struct xof_section;

struct Elf_Internal_Ehdr {
  unsigned char e_ident[EI_NIDENT];
  std::uint64_t e_entry;
  std::uint64_t e_phoff;
  std::uint64_t e_shoff;
  std::uint32_t e_version;
  std::uint32_t e_flags;
  std::uint16_t e_type;
  std::uint16_t e_machine;
  // Wider than the 16-bit file fields so that the extended counts kept in
  // section header 0 fit.
  std::uint32_t e_ehsize;
  std::uint32_t e_phentsize;
  std::uint32_t e_phnum;
  std::uint32_t e_shentsize;
  std::uint32_t e_shnum;
  std::uint32_t e_shstrndx;
};

struct Elf_Internal_Shdr {
  std::uint32_t sh_name;
  std::uint32_t sh_type;
  std::uint64_t sh_flags;
  std::uint64_t sh_addr;
  std::int64_t sh_offset;
  std::uint64_t sh_size;
  std::uint32_t sh_link;
  std::uint32_t sh_info;
  std::uint64_t sh_addralign;
  std::uint64_t sh_entsize;
  // In memory only: the section made from this header, and its loaded bytes.
  struct xof_section *xof_section;
  unsigned char *contents;
};

struct Elf_Internal_Phdr {
  std::uint32_t p_type;
  std::uint32_t p_flags;
  std::uint64_t p_offset;
  std::uint64_t p_vaddr;
  std::uint64_t p_paddr;
  std::uint64_t p_filesz;
  std::uint64_t p_memsz;
  std::uint64_t p_align;
};

struct Elf_Internal_Sym {
  std::uint64_t st_value;
  std::uint64_t st_size;
  std::uint32_t st_name;
  unsigned char st_info;
  unsigned char st_other;
  std::uint32_t st_shndx; // internal form: reserved indices at 0xffffff00 and up
};

// REL and RELA alike; a REL entry reads with addend 0. The addend is signed
// in meaning and wraps like an address.
struct Elf_Internal_Rela {
  std::uint64_t r_offset;
  std::uint64_t r_info;
  std::uint64_t r_addend;
};

struct Elf_Internal_Dyn {
  std::uint64_t d_tag;
  union {
    std::uint64_t d_val;
    std::uint64_t d_ptr;
  } d_un;
};

struct Elf_Internal_Note {
  std::uint32_t namesz;
  std::uint32_t descsz;
  std::uint32_t type;
  char *namedata;
  char *descdata;
  std::int64_t descpos; // file position of the descriptor
};

// One entry per 4-byte word of an SHT_GROUP table: the first holds the group
// flags, every other one the header of a member section.
union Elf_Internal_Group {
  Elf_Internal_Shdr *shdr;
  std::uint32_t flags;
};

// Symbol versions. The *_aux and *_next fields keep the file's byte offsets;
// the pointer fields link the records once read.
struct Elf_Internal_Verdaux;
struct Elf_Internal_Vernaux;

struct Elf_Internal_Verdef {
  std::uint16_t vd_version;
  std::uint16_t vd_flags;
  std::uint16_t vd_ndx;
  std::uint16_t vd_cnt;
  std::uint32_t vd_hash;
  std::uint32_t vd_aux;
  std::uint32_t vd_next;
  struct xof *vd_xof;      // the file defining the version
  const char *vd_nodename; // the version's name
  Elf_Internal_Verdef *vd_nextdef;
  Elf_Internal_Verdaux *vd_auxptr;
  std::uint32_t vd_exp_refno; // used while definitions are built for an output
};

struct Elf_Internal_Verdaux {
  std::uint32_t vda_name;
  std::uint32_t vda_next;
  const char *vda_nodename;
  Elf_Internal_Verdaux *vda_nextptr;
};

struct Elf_Internal_Verneed {
  std::uint16_t vn_version;
  std::uint16_t vn_cnt;
  std::uint32_t vn_file;
  std::uint32_t vn_aux;
  std::uint32_t vn_next;
  struct xof *vn_xof; // the file needing the versions
  const char *vn_filename;
  Elf_Internal_Vernaux *vn_auxptr;
  Elf_Internal_Verneed *vn_nextref;
};

struct Elf_Internal_Vernaux {
  std::uint32_t vna_hash;
  std::uint16_t vna_flags;
  std::uint16_t vna_other;
  std::uint32_t vna_name;
  std::uint32_t vna_next;
  const char *vna_nodename;
  Elf_Internal_Vernaux *vna_nextptr;
};

struct Elf_Internal_Versym {
  std::uint16_t vs_vers;
};

#endif // KN_ELF_INTERNAL_H
