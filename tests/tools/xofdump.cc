// xofdump: prints what the object-file library reads from a file, for the
// end-to-end tests to compare with llvm-readelf. A test tool, not part of kn.
//
//   xofdump FILE      the recognised vector and the sections in ELF index
//                     order: index, name, ELF type, ELF flags, address,
//                     file offset, size, then load address, library flags
//                     and relocation count
//   xofdump -V FILE   the version definitions and needs
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

} // namespace

int main(int argc, char **argv) {
  bool versions = argc == 3 && strcmp(argv[1], "-V") == 0;
  if (argc != 2 && !versions) {
    fprintf(stderr, "usage: xofdump [-V] FILE\n");
    return 2;
  }
  const char *filename = argv[argc - 1];

  xof_init();
  xof_set_error_program_name("xofdump");
  elftest::use_test_vectors vectors;

  xof *abfd = xof_openr(filename, nullptr);
  if (abfd == nullptr || !xof_check_format(abfd, xof_object)) {
    fprintf(stderr, "xofdump: %s: %s\n", filename, xof_errmsg(xof_get_error()));
    if (abfd != nullptr)
      xof_close(abfd);
    return 1;
  }

  int status = 0;
  if (versions) {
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
