// Dumps of an ELF file: one symbol in the name, more or all style, and the
// private headers (program headers, the dynamic section, version records).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf/common.h"
#include "xof/elf-xof.h"
#include "xof/libxof.h"
#include "xof/syms.h"
#include "xof/xof-queries.h"

namespace {

// The name of version index VERNUM (hidden bit cleared) of ABFD's symbols.
const char *version_name(xof *abfd, unsigned vernum) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (vernum == 0)
    return "";
  if (vernum == 1)
    return "Base";
  // Indexes from 2 up to cverdefs name the file's own definitions, and verdef is an array that
  // counts from 0. With cverdefs 3, index 3 reads verdef[2], while index 4 can only come from the
  // version references below.
  if (vernum <= t->cverdefs)
    return t->verdef != nullptr && t->verdef[vernum - 1].vd_nodename != nullptr
               ? t->verdef[vernum - 1].vd_nodename
               : "";
  const char *name = "";
  // The search does not stop at a match, so if several references carry the same index, the last
  // one with a name wins. With no match the name stays empty, never null, which print_version
  // relies on for strlen.
  for (Elf_Internal_Verneed *n = t->verref; n != nullptr; n = n->vn_nextref)
    for (Elf_Internal_Vernaux *a = n->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      if (a->vna_other == vernum && a->vna_nodename != nullptr)
        name = a->vna_nodename;
  return name;
}

void print_version(xof *abfd, FILE *file, const elf_symbol_type *sym) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // Section index 0 means the file has no such section. A version index says nothing without a
  // table of definitions or references to look it up in, so then no column is printed at all.
  if (t->dynversym_section == 0 || (t->dynverdef_section == 0 && t->dynverref_section == 0))
    return;
  const char *name = version_name(abfd, sym->version & 0x7fff);
  // Bit 0x8000 marks a hidden version, shown in parentheses. Both forms fill 13 columns for names
  // of up to 10 characters: "V1" takes 5 as " (V1)" and gets 8 spaces of padding, and the other
  // form is two spaces plus a field of 11.
  if ((sym->version & 0x8000) != 0) {
    int len = static_cast<int>(strlen(name));
    fprintf(file, " (%s)", name);
    for (int i = len; i < 10; i++)
      fputc(' ', file);
  } else {
    fprintf(file, "  %-11s", name);
  }
}

void print_visibility(FILE *file, unsigned char other) {
  // The whole st_other byte is compared, not just its visibility bits. So 2 prints .hidden, but
  // 0x42, which has a further bit set, falls to the default and prints as 0x42.
  switch (other) {
  case 0:
    return;
  case STV_INTERNAL:
    fputs(" .internal", file);
    return;
  case STV_HIDDEN:
    fputs(" .hidden", file);
    return;
  case STV_PROTECTED:
    fputs(" .protected", file);
    return;
  default:
    fprintf(file, " 0x%02x", other);
  }
}

const char *segment_type_name(uint32_t type) {
  switch (type) {
  case PT_NULL:
    return "NULL";
  case PT_LOAD:
    return "LOAD";
  case PT_DYNAMIC:
    return "DYNAMIC";
  case PT_INTERP:
    return "INTERP";
  case PT_NOTE:
    return "NOTE";
  case PT_SHLIB:
    return "SHLIB";
  case PT_PHDR:
    return "PHDR";
  case PT_TLS:
    return "TLS";
  case PT_GNU_EH_FRAME:
    return "EH_FRAME";
  case PT_GNU_STACK:
    return "STACK";
  case PT_GNU_RELRO:
    return "RELRO";
  default:
    return nullptr;
  }
}

// Rounds down to a power of two: 0x1000 and 0x1800 both give 12. Values 0 and 1 both give 0, so a
// segment with no alignment prints as 2**0.
unsigned log2_floor(uint64_t v) {
  unsigned n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

void print_program_headers(xof *abfd, FILE *f) {
  Elf_Internal_Phdr *p = elf_tdata(abfd)->phdr;
  unsigned count = elf_elfheader(abfd)->e_phnum;
  if (p == nullptr || count == 0)
    return;
  fputs("\nProgram Header:\n", f);
  for (unsigned i = 0; i < count; i++, p++) {
    const char *name = segment_type_name(p->p_type);
    char buf[20];
    if (name == nullptr) {
      // A type without a name is shown in hex. buf lives as long as the loop body, so name may
      // point into it until the line is printed.
      snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(p->p_type));
      name = buf;
    }
    fprintf(f, "%8s off    0x", name);
    xof_fprintf_vma(abfd, f, p->p_offset);
    fputs(" vaddr 0x", f);
    xof_fprintf_vma(abfd, f, p->p_vaddr);
    fputs(" paddr 0x", f);
    xof_fprintf_vma(abfd, f, p->p_paddr);
    fprintf(f, " align 2**%u\n", log2_floor(p->p_align));
    fputs("         filesz 0x", f);
    xof_fprintf_vma(abfd, f, p->p_filesz);
    fputs(" memsz 0x", f);
    xof_fprintf_vma(abfd, f, p->p_memsz);
    fprintf(f, " flags %c%c%c", (p->p_flags & PF_R) != 0 ? 'r' : '-',
            (p->p_flags & PF_W) != 0 ? 'w' : '-', (p->p_flags & PF_X) != 0 ? 'x' : '-');
    // Flag bits beyond r, w and x are printed in hex after the letters, so none are lost: 0x100005
    // prints as "r-x 100000".
    uint32_t rest = p->p_flags & ~static_cast<uint32_t>(PF_R | PF_W | PF_X);
    if (rest != 0)
      fprintf(f, " %lx", static_cast<unsigned long>(rest));
    fputc('\n', f);
  }
}

// One known dynamic tag. When is_string is set, the entry's value is an offset into the string
// table linked to .dynamic and the string is printed; otherwise the value itself is printed in
// hex. Setting it for a tag that holds an address or a size would turn that number into a string
// offset.
struct dtag_row {
  uint64_t tag;
  const char *name;
  bool is_string;
};

constexpr dtag_row dtag_rows[] = {
    {DT_NEEDED, "NEEDED", true},
    {DT_SONAME, "SONAME", true},
    {DT_RPATH, "RPATH", true},
    {DT_RUNPATH, "RUNPATH", true},
    {DT_AUDIT, "AUDIT", true},
    {DT_DEPAUDIT, "DEPAUDIT", true},
    {DT_CONFIG, "CONFIG", true},
    {DT_USED, "USED", true},
    {DT_FILTER, "FILTER", true},
    {DT_AUXILIARY, "AUXILIARY", true},
    {DT_PLTRELSZ, "PLTRELSZ", false},
    {DT_PLTGOT, "PLTGOT", false},
    {DT_HASH, "HASH", false},
    {DT_STRTAB, "STRTAB", false},
    {DT_SYMTAB, "SYMTAB", false},
    {DT_RELA, "RELA", false},
    {DT_RELASZ, "RELASZ", false},
    {DT_RELAENT, "RELAENT", false},
    {DT_STRSZ, "STRSZ", false},
    {DT_SYMENT, "SYMENT", false},
    {DT_INIT, "INIT", false},
    {DT_FINI, "FINI", false},
    {DT_SYMBOLIC, "SYMBOLIC", false},
    {DT_REL, "REL", false},
    {DT_RELSZ, "RELSZ", false},
    {DT_RELENT, "RELENT", false},
    {DT_PLTREL, "PLTREL", false},
    {DT_DEBUG, "DEBUG", false},
    {DT_TEXTREL, "TEXTREL", false},
    {DT_JMPREL, "JMPREL", false},
    {DT_BIND_NOW, "BIND_NOW", false},
    {DT_INIT_ARRAY, "INIT_ARRAY", false},
    {DT_FINI_ARRAY, "FINI_ARRAY", false},
    {DT_INIT_ARRAYSZ, "INIT_ARRAYSZ", false},
    {DT_FINI_ARRAYSZ, "FINI_ARRAYSZ", false},
    {DT_FLAGS, "FLAGS", false},
    {DT_PREINIT_ARRAY, "PREINIT_ARRAY", false},
    {DT_PREINIT_ARRAYSZ, "PREINIT_ARRAYSZ", false},
    {DT_CHECKSUM, "CHECKSUM", false},
    {DT_PLTPADSZ, "PLTPADSZ", false},
    {DT_MOVEENT, "MOVEENT", false},
    {DT_MOVESZ, "MOVESZ", false},
    {DT_FEATURE, "FEATURE", false},
    {DT_POSFLAG_1, "POSFLAG_1", false},
    {DT_SYMINSZ, "SYMINSZ", false},
    {DT_SYMINENT, "SYMINENT", false},
    {DT_GNU_HASH, "GNU_HASH", false},
    {DT_PLTPAD, "PLTPAD", false},
    {DT_MOVETAB, "MOVETAB", false},
    {DT_SYMINFO, "SYMINFO", false},
    {DT_VERSYM, "VERSYM", false},
    {DT_RELACOUNT, "RELACOUNT", false},
    {DT_RELCOUNT, "RELCOUNT", false},
    {DT_FLAGS_1, "FLAGS_1", false},
    {DT_VERDEF, "VERDEF", false},
    {DT_VERDEFNUM, "VERDEFNUM", false},
    {DT_VERNEED, "VERNEED", false},
    {DT_VERNEEDNUM, "VERNEEDNUM", false},
};

// Null means the tag is not in the table. The caller then asks the back end, and prints the number
// if that gives no name either.
const dtag_row *find_dtag(uint64_t tag) {
  for (const dtag_row &row : dtag_rows)
    if (row.tag == tag)
      return &row;
  return nullptr;
}

bool print_dynamic_section(xof *abfd, FILE *f) {
  asection *s = xof_get_section_by_name(abfd, ".dynamic");
  // A file without a .dynamic section, such as a plain object file, is not an error: the dump goes
  // on with the version tables.
  if (s == nullptr)
    return true;
  fputs("\nDynamic Section:\n", f);
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // The entries come from the file: a section without contents has none, and a size the
  // file cannot hold is refused before the buffer.
  if ((s->flags & SECT_CONTENTS_PRESENT) == 0)
    return true;
  if (!_xof_section_contents_fit_file(abfd, s, s->size))
    return false;
  // malloc may return null for a size of 0, which the next test would take for lack of memory, so
  // at least one byte is requested. From here on each way out must free buf.
  auto *buf = static_cast<xof_byte *>(malloc(s->size != 0 ? s->size : 1));
  if (buf == nullptr || !xof_get_section_contents(abfd, s, buf, 0, s->size)) {
    free(buf);
    return false;
  }
  unsigned int elfsec = _xof_elf_section_from_xof_section(abfd, s);
  if (elfsec == SHN_BAD) {
    free(buf);
    return false;
  }
  // The sh_link of .dynamic is the index of the string table that its string entries refer to.
  unsigned int link = elf_elfsections(abfd)[elfsec]->sh_link;
  size_t extdynsize = bed->s->sizeof_dyn;
  // Only whole entries are read: with 16-byte entries and a size of 40, those at 0 and 16 are
  // decoded and the last 8 bytes are left alone. An entry size of 0 would never advance, so it
  // skips the loop.
  for (xof_size_type off = 0; extdynsize != 0 && off + extdynsize <= s->size; off += extdynsize) {
    Elf_Internal_Dyn dyn;
    bed->s->swap_dyn_in(abfd, buf + off, &dyn);
    // DT_NULL ends the array, and the section may be larger than the entries in use, so what
    // follows it is not printed.
    if (dyn.d_tag == DT_NULL)
      break;
    const dtag_row *row = find_dtag(dyn.d_tag);
    const char *name = row != nullptr ? row->name : nullptr;
    char ab[20];
    if (name == nullptr && bed->elf_backend_get_target_dtag != nullptr)
      name = bed->elf_backend_get_target_dtag(dyn.d_tag);
    // An empty name from the back end is treated like none. The hex form needs at most 19 bytes,
    // "0x", 16 digits and the terminator, so it fits in ab.
    if (name == nullptr || *name == '\0') {
      snprintf(ab, sizeof ab, "0x%lx", static_cast<unsigned long>(dyn.d_tag));
      name = ab;
    }
    fprintf(f, "  %-20s ", name);
    if (row != nullptr && row->is_string) {
      const char *string =
          xof_elf_string_from_elf_section(abfd, link, static_cast<unsigned>(dyn.d_un.d_val));
      // The tag's name is already printed at this point, so on failure the output ends in the
      // middle of a line.
      if (string == nullptr) {
        free(buf);
        return false;
      }
      fputs(string, f);
    } else {
      fputs("0x", f);
      xof_fprintf_vma(abfd, f, dyn.d_un.d_val);
    }
    fputc('\n', f);
  }
  free(buf);
  return true;
}

void print_version_definitions(xof *abfd, FILE *f) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (t->verdef == nullptr)
    return;
  fputs("\nVersion definitions:\n", f);
  for (Elf_Internal_Verdef *d = t->verdef; d != nullptr; d = d->vd_nextdef) {
    fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", d->vd_ndx, d->vd_flags,
            static_cast<unsigned long>(d->vd_hash),
            d->vd_nodename != nullptr ? d->vd_nodename : "<corrupt>");
    // The first auxiliary entry holds the version's own name, already printed as vd_nodename. The
    // entries after it name the versions it inherits from, so the list starts at the second one
    // and is left out when there is none.
    if (d->vd_auxptr == nullptr || d->vd_auxptr->vda_nextptr == nullptr)
      continue;
    fputc('\t', f);
    for (Elf_Internal_Verdaux *a = d->vd_auxptr->vda_nextptr; a != nullptr; a = a->vda_nextptr)
      fprintf(f, "%s ", a->vda_nodename != nullptr ? a->vda_nodename : "<corrupt>");
    fputc('\n', f);
  }
}

void print_version_references(xof *abfd, FILE *f) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (t->verref == nullptr)
    return;
  fputs("\nVersion References:\n", f);
  for (Elf_Internal_Verneed *n = t->verref; n != nullptr; n = n->vn_nextref) {
    fprintf(f, "  required from %s:\n", n->vn_filename != nullptr ? n->vn_filename : "<corrupt>");
    // Each needed file has its own chain of versions. vna_other is the index that version_name
    // matches against a symbol's version.
    for (Elf_Internal_Vernaux *a = n->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(a->vna_hash),
              a->vna_flags, a->vna_other,
              a->vna_nodename != nullptr ? a->vna_nodename : "<corrupt>");
  }
}

} // namespace

void xof_elf_print_symbol(xof *abfd, void *filep, asymbol *symbol, xof_print_symbol_type how) {
  auto *file = static_cast<FILE *>(filep);
  switch (how) {
  case xof_print_symbol_name:
    fputs(symbol->name, file);
    return;
  case xof_print_symbol_more:
    fputs("elf ", file);
    xof_fprintf_vma(abfd, file, symbol->value);
    fprintf(file, " %lx", static_cast<unsigned long>(symbol->flags));
    return;
  case xof_print_symbol_all:
    break;
  }
  const char *section_name = symbol->section != nullptr ? symbol->section->name : "(*none*)";
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  const char *name = nullptr;
  // The back end may print the value and flags in its own way and return the name to show. Null
  // means it did not, so the generic columns are printed instead; doing both would show them
  // twice.
  if (bed->elf_backend_print_symbol_all != nullptr)
    name = bed->elf_backend_print_symbol_all(abfd, filep, symbol);
  if (name == nullptr) {
    name = symbol->name;
    xof_print_symbol_vandf(abfd, filep, symbol);
  }
  fprintf(file, " %s\t", section_name);
  // The cast holds only for symbols made by the ELF reader, where the asymbol is the first part of
  // an elf_symbol_type. The fields read below lie past the generic part.
  auto *esym = reinterpret_cast<elf_symbol_type *>(symbol);
  // For a common symbol ELF keeps the alignment in st_value, so that is printed in this column;
  // other symbols show their size.
  bool common = symbol->section != nullptr && xof_is_com_section(symbol->section);
  xof_fprintf_vma(abfd, file,
                  common ? esym->internal_elf_sym.st_value : esym->internal_elf_sym.st_size);
  print_version(abfd, file, esym);
  print_visibility(file, esym->internal_elf_sym.st_other);
  fprintf(file, " %s", name);
}

xof_boolean _xof_elf_print_private_xof_data(xof *abfd, void *farg) {
  auto *f = static_cast<FILE *>(farg);
  print_program_headers(abfd, f);
  if (!print_dynamic_section(abfd, f))
    return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  // The version tables are read only when a version section exists and its table is not loaded
  // yet. This must come before the two printers below, which take a null table to mean that there
  // is nothing to show. If reading fails, the program headers and the dynamic section have already
  // been printed.
  if (((t->dynverdef_section != 0 && t->verdef == nullptr) ||
       (t->dynverref_section != 0 && t->verref == nullptr)) &&
      !_xof_elf_slurp_version_tables(abfd, false))
    return false;
  print_version_definitions(abfd, f);
  print_version_references(abfd, f);
  return true;
}
