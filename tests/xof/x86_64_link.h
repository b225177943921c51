// A fixture for tests of the x86-64 back end's link hooks: an x86-64 output
// with its link hash table, objects assembled and added to the link, and the
// messages the library reports.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>

#include "elf/x86-64.h"
#include "elf_files.h"
#include "xof/elf64-x86-64.h"
#include "xof/elflink.h"

namespace x86link {

// Every report of the library, formatted, one per line.
inline std::string messages;

inline void record(const char *fmt, ...) {
  // %B and %A take their arguments first, as the library's printer does.
  va_list ap;
  va_start(ap, fmt);
  std::string text;
  std::string rest;
  for (const char *p = fmt; *p != '\0'; p++) {
    if (p[0] == '%' && p[1] == 'B') {
      text += va_arg(ap, xof *)->filename;
      p++;
    } else if (p[0] == '%' && p[1] == 'A') {
      text += va_arg(ap, asection *)->name;
      p++;
    } else {
      text += *p;
    }
  }
  char buf[1000];
  vsnprintf(buf, sizeof buf, text.c_str(), ap);
  va_end(ap);
  messages += buf;
  messages += "\n";
}

inline xof_boolean no_multiple_definition(xof_link_info *, const char *, xof *, asection *, xof_vma,
                                          xof *, asection *, xof_vma) {
  return true;
}

inline const xof_link_callbacks callbacks = {.multiple_definition = no_multiple_definition};

class X86_64Link : public elffiles::ElfFiles {
protected:
  void SetUp() override {
    ElfFiles::SetUp();
    bed = *static_cast<const elf_backend_data *>(xof_elf64_x86_64_vec.backend_data);
    vec = xof_elf64_x86_64_vec;
    vec.backend_data = &bed;
    out = new_object();
    out->xvec = &vec;
    ASSERT_TRUE(xof_make_writable(out));
    ASSERT_TRUE(xof_set_format(out, xof_object));
    info.output_xof = out;
    info.callbacks = &callbacks;
    info.executable = 1;
    info.keep_memory = 1;
    info.hash = vec._xof_link_hash_table_create(out);
    ASSERT_NE(info.hash, nullptr);
    htab = elf64_x86_64_hash_table(&info);
    messages.clear();
    saved_handler = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler);
    if (info.hash != nullptr)
      vec._xof_link_hash_table_free(info.hash);
    auto *bim = static_cast<xof_in_memory *>(out->iostream);
    if (bim != nullptr) {
      free(bim->buffer);
      free(bim);
    }
    out->xvec->_close_and_cleanup(out);
    _xof_delete_xof(out);
    ElfFiles::TearDown();
    // A test may start over within itself.
    opened.clear();
    names.clear();
    info = {};
  }

  // Assembles TEXT into an object of the link's vector (not yet added).
  xof *object(const std::string &text) {
    names.push_back(assemble(std::to_string(names.size()) + ".s", text));
    xof *abfd = open(names.back());
    EXPECT_NE(abfd, nullptr);
    if (abfd != nullptr)
      abfd->xvec = &vec;
    return abfd;
  }
  // Assembles TEXT and adds it to the link; null when either fails.
  xof *add(const std::string &text) {
    xof *abfd = object(text);
    if (abfd == nullptr || !xof_elf_link_add_symbols(abfd, &info))
      return nullptr;
    return abfd;
  }

  static Elf_Internal_Rela *relocs(xof *abfd, asection *sec) {
    return _xof_elf_link_read_relocs(abfd, sec, nullptr, nullptr, true);
  }
  elf64_x86_64_link_hash_entry *entry(const char *name) {
    return static_cast<elf64_x86_64_link_hash_entry *>(
        elf_link_hash_lookup(htab, name, false, false, false));
  }
  static Elf_Internal_Shdr *symtab(xof *abfd) { return &elf_tdata(abfd)->symtab_hdr; }

  std::list<std::string> names;
  elf_backend_data bed;
  xof_target vec;
  xof *out = nullptr;
  xof_link_info info = {};
  elf64_x86_64_link_hash_table *htab = nullptr;
  xof_error_handler_type saved_handler = nullptr;
};

} // namespace x86link
