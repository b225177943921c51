// Fuzzes ELF recognition over the whole target list, then everything a link reads from an
// object: sections and their contents, the symbol tables (normal and dynamic), the
// relocations of every section and the dynamic ones, the version tables, and the source
// places messages ask for (the debugging sections). Groups, notes
// and attributes are read while the object is recognised. The format's private data (an
// ELF file's dynamic section and versions, a PE image's headers, directories and tables)
// is printed to a sink. An input no vector takes as an
// object is tried as a core file: its notes become sections, read like an object's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "fuzz_memory.h"
#include "xof/elf-xof.h"
#include "xof/format.h"
#include "xof/xof-queries.h"

namespace {

std::vector<asymbol *> read_symbols(xof *abfd, bool dynamic) {
  long size = dynamic ? abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd)
                      : abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  if (size <= 0)
    return {};
  std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
  long n = dynamic ? abfd->xvec->_xof_canonicalize_dynamic_symtab(abfd, syms.data())
                   : abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data());
  if (n < 0)
    return {};
  syms.resize(static_cast<size_t>(n) + 1);
  return syms;
}

// Touches every field a caller would use, so the sanitizers see reads of bad records.
void walk_symbols(const std::vector<asymbol *> &syms) {
  for (asymbol *sym : syms) {
    if (sym == nullptr)
      break;
    volatile size_t len = sym->name != nullptr ? strlen(sym->name) : 0;
    volatile xof_vma value = sym->value + (sym->section != nullptr ? sym->section->vma : 0);
    (void)len;
    (void)value;
  }
}

void read_relocs(xof *abfd, asection *sec, asymbol **syms) {
  long size = xof_get_reloc_upper_bound(abfd, sec);
  if (size <= 0)
    return;
  std::vector<arelent *> relocs(static_cast<size_t>(size) / sizeof(arelent *) + 1);
  long n = xof_canonicalize_reloc(abfd, sec, relocs.data(), syms);
  for (long i = 0; i < n; i++) {
    volatile xof_size_type addend = relocs[i]->addend;
    (void)addend;
  }
}

void read_dynamic_relocs(xof *abfd, asymbol **dynsyms) {
  long size = abfd->xvec->_xof_get_dynamic_reloc_upper_bound(abfd);
  if (size <= 0)
    return;
  std::vector<arelent *> relocs(static_cast<size_t>(size) / sizeof(arelent *) + 1);
  abfd->xvec->_xof_canonicalize_dynamic_reloc(abfd, relocs.data(), dynsyms);
}

// The source-place lookup of messages, which reads the debugging sections.
void find_lines(xof *abfd, asymbol **syms) {
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    if ((sec->flags & SECT_HOLDS_CODE) == 0)
      continue;
    for (xof_vma offset : {static_cast<xof_vma>(0), sec->size / 2}) {
      const char *file = nullptr, *function = nullptr;
      unsigned int line = 0;
      abfd->xvec->_xof_find_nearest_line(abfd, sec, syms, offset, &file, &function, &line);
    }
  }
}

void read_contents(xof *abfd) {
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    // Only contents in the file: a section without any (.bss) may be as large as it likes.
    // The buffer is the caller's to free whether or not the read succeeded.
    if (sec->flags & SECT_CONTENTS_PRESENT) {
      xof_byte *contents = nullptr;
      xof_malloc_and_get_section(abfd, sec, &contents);
      free(contents);
    }
    (void)xof_section_group_name(sec);
  }
}

void read_core(xof *abfd) {
  read_contents(abfd);
  const char *command = abfd->xvec->_core_file_failing_command(abfd);
  volatile size_t len = command != nullptr ? strlen(command) : 0;
  volatile int signal = abfd->xvec->_core_file_failing_signal(abfd);
  (void)len;
  (void)signal;
}

// The private-data printer reads tables the headers point at; its text goes nowhere.
void print_private(xof *abfd) {
  static FILE *sink = fopen("/dev/null", "w");
  if (sink != nullptr)
    abfd->xvec->_xof_print_private_xof_data(abfd, sink);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzmem::buffer bytes{data, size};
  xof *abfd = fuzzmem::open("fuzz.o", &bytes);
  if (abfd == nullptr)
    return 0;
  const char **matching = nullptr;
  if (!xof_check_format_matches(abfd, xof_object, &matching)) {
    free(matching);
    if (xof_check_format(abfd, xof_core))
      read_core(abfd);
    xof_close(abfd);
    return 0;
  }
  read_contents(abfd);
  std::vector<asymbol *> syms = read_symbols(abfd, false);
  walk_symbols(syms);
  std::vector<asymbol *> dynsyms = read_symbols(abfd, true);
  walk_symbols(dynsyms);
  for (asection *sec = abfd->sections; sec != nullptr; sec = sec->next)
    read_relocs(abfd, sec, syms.empty() ? nullptr : syms.data());
  read_dynamic_relocs(abfd, dynsyms.empty() ? nullptr : dynsyms.data());
  if (abfd->xvec->flavour == xof_target_elf_flavour)
    _xof_elf_slurp_version_tables(abfd, true);
  find_lines(abfd, syms.empty() ? nullptr : syms.data());
  print_private(abfd);
  xof_close(abfd);
  return 0;
}
