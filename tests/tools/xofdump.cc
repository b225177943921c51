// xofdump: prints what the object-file library reads from a file, for the
// end-to-end tests to compare with llvm-readelf. A test tool, not part of kn.
//
//   xofdump FILE      the recognised vector and the sections in ELF index
//                     order: index, name, ELF type, ELF flags, address,
//                     file offset, size, then load address, library flags
//                     and relocation count
//   xofdump -V FILE   the version definitions and needs
//
// These read through the library's own target list:
//   xofdump -s FILE   the symbols of .symtab: value, size, type, binding,
//                     section index and name, as llvm-readelf -s has them
//   xofdump -D FILE   the same for .dynsym, names with their versions
//   xofdump -r FILE   per relocation section: offset, symbol and addend
//   xofdump -t FILE   the same with each relocation's type name after the offset
//   xofdump -R FILE   the same for the dynamic relocations
//   xofdump -g FILE   the section groups with their signatures and members
//   xofdump -c FILE   a core file: its vector, signal, process id, program
//                     and command, then each section's name, size and file
//                     offset
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/xof/elf_test_vectors.h"
#include "xof/format.h"

namespace {

void print_sections(xof *abfd) {
  for (unsigned int i = 1; i < elf_numsections(abfd); i++) {
    asection *sec = xof_section_from_elf_index(abfd, i);
    if (sec == nullptr)
      continue;
    const Elf_Internal_Shdr &hdr = elf_section_data(sec)->this_hdr;
    printf("%u %s 0x%x 0x%" PRIx64 " 0x%" PRIx64 " 0x%" PRIx64 " %" PRIu64 " lma=0x%" PRIx64
           " flags=0x%x relocs=%u\n",
           i, sec->name, hdr.sh_type, hdr.sh_flags, sec->vma, static_cast<uint64_t>(sec->filepos),
           sec->size, sec->lma, sec->flags, sec->reloc_count);
  }
}

void print_versions(xof *abfd) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  for (unsigned int i = 0; i < tdata->cverdefs; i++) {
    const Elf_Internal_Verdef &def = tdata->verdef[i];
    printf("def %u %u %u %s", def.vd_ndx, def.vd_flags, def.vd_cnt,
           def.vd_nodename != nullptr ? def.vd_nodename : "-");
    for (const Elf_Internal_Verdaux *aux = def.vd_auxptr != nullptr ? def.vd_auxptr->vda_nextptr
                                                                    : nullptr;
         aux != nullptr; aux = aux->vda_nextptr)
      printf(" %s", aux->vda_nodename);
    printf("\n");
  }
  for (const Elf_Internal_Verneed *need = tdata->cverrefs != 0 ? tdata->verref : nullptr;
       need != nullptr; need = need->vn_nextref) {
    printf("need %s %u\n", need->vn_filename, need->vn_cnt);
    for (const Elf_Internal_Vernaux *aux = need->vn_auxptr; aux != nullptr; aux = aux->vna_nextptr)
      printf("aux %s %u %u\n", aux->vna_nodename, aux->vna_flags, aux->vna_other);
  }
}

unsigned int arch_size(xof *abfd) { return get_elf_backend_data(abfd)->s->arch_size; }

const char *type_name(const asymbol *sym) {
  if (sym->flags & SYM_NAMES_SECTION)
    return "SECTION";
  if (sym->flags & SYM_FILE_NAME)
    return "FILE";
  if (sym->flags & SYM_TLS_TYPE)
    return "TLS";
  if (sym->flags & SYM_IFUNC_TYPE)
    return "IFUNC";
  if (sym->flags & SYM_FUNC_TYPE)
    return "FUNC";
  if (sym->flags & SYM_DATA_OBJECT)
    return "OBJECT";
  return "NOTYPE";
}

const char *bind_name(const asymbol *sym) {
  if (sym->flags & SYM_LOCAL)
    return "LOCAL";
  if (sym->flags & SYM_WEAK)
    return "WEAK";
  if (sym->flags & SYM_UNIQUE_BINDING)
    return "UNIQUE";
  return "GLOBAL";
}

// The version suffix of a dynamic symbol, as llvm-readelf writes it.
std::string version_suffix(xof *abfd, const elf_symbol_type *sym) {
  unsigned int n = sym->version & 0x7fff;
  bool hidden = (sym->version & 0x8000) != 0;
  if (n <= 1)
    return "";
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (n <= tdata->cverdefs && tdata->verdef != nullptr &&
      tdata->verdef[n - 1].vd_nodename != nullptr)
    return std::string(hidden ? "@" : "@@") + tdata->verdef[n - 1].vd_nodename;
  for (const Elf_Internal_Verneed *need = tdata->cverrefs != 0 ? tdata->verref : nullptr;
       need != nullptr; need = need->vn_nextref)
    for (const Elf_Internal_Vernaux *aux = need->vn_auxptr; aux != nullptr; aux = aux->vna_nextptr)
      if ((aux->vna_other & 0x7fff) == n)
        return std::string("@") + aux->vna_nodename;
  return "";
}

bool print_symbols(xof *abfd, bool dynamic) {
  long size = dynamic ? abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd)
                      : abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  if (size < 0)
    return false;
  std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  long n = dynamic ? abfd->xvec->_xof_canonicalize_dynamic_symtab(abfd, syms.data())
                   : abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data());
  if (n < 0)
    return false;
  int width = arch_size(abfd) / 4;
  for (long i = 0; i < n; i++) {
    auto *sym = reinterpret_cast<elf_symbol_type *>(syms[static_cast<size_t>(i)]);
    asection *sec = sym->section;
    xof_vma value = sym->value + sec->vma;
    std::string ndx;
    if (xof_is_und_section(sec))
      ndx = "UND";
    else if (xof_is_abs_section(sec))
      ndx = "ABS";
    else if (xof_is_com_section(sec)) {
      ndx = "COM";
      value = sym->internal_elf_sym.st_value; // the canonical value is the size
    } else
      ndx = std::to_string(elf_section_data(sec)->this_idx);
    std::string name = sym->name;
    if (dynamic)
      name += version_suffix(abfd, sym);
    printf("%0*" PRIx64 " %" PRIu64 " %s %s %s %s\n", width, value,
           static_cast<uint64_t>(sym->internal_elf_sym.st_size), type_name(sym), bind_name(sym),
           ndx.c_str(), name.c_str());
  }
  return true;
}

bool with_types = false;

void print_relocs(const char *secname, arelent *const *relocs, long count, bool rela) {
  for (long i = 0; i < count; i++) {
    const arelent *r = relocs[i];
    const asymbol *sym = *r->sym_ptr_ptr;
    const char *name = sym == xof_section_made_symbol(xof_abs_section_ptr) ? "-" : sym->name;
    printf("%s 0x%" PRIX64, secname, static_cast<uint64_t>(r->address));
    if (with_types)
      printf(" %s", r->howto->name != nullptr ? r->howto->name : "-");
    printf(" %s", name);
    if (rela)
      printf(" 0x%" PRIX64, static_cast<uint64_t>(r->addend));
    printf("\n");
  }
}

const char *section_header_name(xof *abfd, const Elf_Internal_Shdr *hdr) {
  const char *name =
      xof_elf_string_from_elf_section(abfd, elf_elfheader(abfd)->e_shstrndx, hdr->sh_name);
  return name != nullptr ? name : "?";
}

bool print_section_relocs(xof *abfd) {
  std::vector<asymbol *> syms;
  long size = abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  if (size < 0)
    return false;
  syms.resize(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  if (abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data()) < 0)
    return false;
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    if ((sec->flags & SECT_HAS_RELOCS) == 0)
      continue;
    long rsize = abfd->xvec->_get_reloc_upper_bound(abfd, sec);
    if (rsize < 0)
      return false;
    std::vector<arelent *> relocs(static_cast<size_t>(rsize) / sizeof(arelent *));
    long n = abfd->xvec->_xof_canonicalize_reloc(abfd, sec, relocs.data(), syms.data());
    if (n < 0)
      return false;
    const xof_elf_section_data *esd = elf_section_data(sec);
    const Elf_Internal_Shdr *rel_hdr = elf_rel_hdr(esd);
    long first = rel_hdr->sh_entsize != 0
                     ? static_cast<long>(rel_hdr->sh_size / rel_hdr->sh_entsize)
                     : 0;
    print_relocs(section_header_name(abfd, rel_hdr), relocs.data(), first,
                 rel_hdr->sh_type == SHT_RELA);
    if (const Elf_Internal_Shdr *rel_hdr2 = elf_rel_hdr2(esd); rel_hdr2 != nullptr)
      print_relocs(section_header_name(abfd, rel_hdr2), relocs.data() + first, n - first,
                   rel_hdr2->sh_type == SHT_RELA);
  }
  return true;
}

bool print_dynamic_relocs(xof *abfd) {
  long size = abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd);
  if (size < 0)
    return false;
  std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  if (abfd->xvec->_xof_canonicalize_dynamic_symtab(abfd, syms.data()) < 0)
    return false;
  long rsize = abfd->xvec->_xof_get_dynamic_reloc_upper_bound(abfd);
  if (rsize < 0)
    return false;
  std::vector<arelent *> relocs(static_cast<size_t>(rsize) / sizeof(arelent *));
  long n = abfd->xvec->_xof_canonicalize_dynamic_reloc(abfd, relocs.data(), syms.data());
  if (n < 0)
    return false;
  // The vector lists the sections' relocations in section order.
  long at = 0;
  for (asection *sec = abfd->sections; sec != nullptr && at < n; sec = sec->next) {
    if (xof_section_relocation(sec) == nullptr ||
        relocs[static_cast<size_t>(at)] != xof_section_relocation(sec))
      continue;
    const Elf_Internal_Shdr &hdr = elf_section_data(sec)->this_hdr;
    long count = static_cast<long>(hdr.sh_size / hdr.sh_entsize);
    print_relocs(sec->name, relocs.data() + at, count, hdr.sh_type == SHT_RELA);
    at += count;
  }
  return true;
}

void print_groups(xof *abfd) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  for (int i = 0; i < tdata->num_group; i++) {
    Elf_Internal_Shdr *shdr = tdata->group_sect_ptr[i];
    asection *group = shdr->xof_section;
    if (group == nullptr)
      continue;
    asection *member = elf_section_data(group)->next_in_group;
    printf("%s%s [%s]", (group->flags & SECT_COMDAT) ? "COMDAT " : "", group->name,
           member != nullptr ? elf_group_name(elf_section_data(member)) : "?");
    auto *table = reinterpret_cast<Elf_Internal_Group *>(shdr->contents);
    for (xof_size_type j = 1; j < shdr->sh_size / 4; j++)
      printf(" %s", section_header_name(abfd, table[j].shdr));
    printf("\n");
  }
}

void print_core(xof *abfd) {
  const elf_obj_tdata *t = elf_tdata(abfd);
  printf("core %s\n", abfd->xvec->name);
  printf("signal %d\npid %d\n", abfd->xvec->_core_file_failing_signal(abfd), t->core_pid);
  printf("program %s\n", t->core_program != nullptr ? t->core_program : "-");
  const char *command = abfd->xvec->_core_file_failing_command(abfd);
  printf("command %s\n", command != nullptr ? command : "-");
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    printf("%s %" PRIu64 " 0x%" PRIx64 "\n", s->name, s->size, static_cast<uint64_t>(s->filepos));
}

} // namespace

int main(int argc, char **argv) {
  char mode = argc == 3 && argv[1][0] == '-' ? argv[1][1] : 0;
  bool versions = mode == 'V';
  if (argc != 2 && (mode == 0 || strchr("VsDrtRgc", mode) == nullptr)) {
    fprintf(stderr, "usage: xofdump [-V|-s|-D|-r|-t|-R|-g|-c] FILE\n");
    return 2;
  }
  const char *filename = argv[argc - 1];

  xof_init();
  xof_set_error_program_name("xofdump");
  std::optional<elftest::use_test_vectors> vectors;
  if (mode == 0 || mode == 'V')
    vectors.emplace();

  xof *abfd = xof_openr(filename, nullptr);
  if (abfd == nullptr || !xof_check_format(abfd, mode == 'c' ? xof_core : xof_object)) {
    fprintf(stderr, "xofdump: %s: %s\n", filename, xof_errmsg(xof_get_error()));
    if (abfd != nullptr)
      xof_close(abfd);
    return 1;
  }

  int status = 0;
  if (mode == 'c') {
    print_core(abfd);
  } else if (mode != 0 && mode != 'V') {
    bool ok = true;
    if (mode == 's' || mode == 'D')
      ok = print_symbols(abfd, mode == 'D');
    else if (mode == 'r' || mode == 't') {
      with_types = mode == 't';
      ok = print_section_relocs(abfd);
    } else if (mode == 'R')
      ok = print_dynamic_relocs(abfd);
    else
      print_groups(abfd);
    if (!ok) {
      fprintf(stderr, "xofdump: %s: %s\n", filename, xof_errmsg(xof_get_error()));
      status = 1;
    }
  } else if (versions) {
    if (_xof_elf_slurp_version_tables(abfd, false)) {
      print_versions(abfd);
    } else {
      fprintf(stderr, "xofdump: %s: %s\n", filename, xof_errmsg(xof_get_error()));
      status = 1;
    }
  } else {
    printf("%s %s\n", filename, abfd->xvec->name);
    print_sections(abfd);
  }
  xof_close(abfd);
  return status;
}
