// A fixture for tests of the ELF readers: makes objects with clang or
// llvm-mc in a scratch folder and opens them through the library's list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "xof/elf-xof.h"
#include "xof/format.h"
#include "xof_test_support.h"

namespace elffiles {

class ElfFiles : public xoftest::WithTestTarget {
protected:
  void TearDown() override {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
      xof_close(*it);
    WithTestTarget::TearDown();
  }

  // Writes TEXT to LEAF and runs COMMAND with %s replaced by the file's path
  // and %o by the object's path; answers the object's path.
  std::string make(const std::string &leaf, const std::string &text, const std::string &command) {
    std::string src = path(leaf);
    std::string obj = src + ".o";
    std::ofstream(src) << text;
    std::string cmd;
    for (size_t i = 0; i < command.size(); i++) {
      if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == 's') {
        cmd += src;
        i++;
      } else if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == 'o') {
        cmd += obj;
        i++;
      } else {
        cmd += command[i];
      }
    }
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return obj;
  }

  std::string assemble(const std::string &leaf, const std::string &text,
                       const std::string &triple = "x86_64-pc-linux-gnu") {
    return make(leaf, text,
                "llvm-mc -filetype=obj -relax-relocations=false -triple=" + triple + " %s -o %o");
  }

  // Opens FILE and recognises it as an object; null when that fails.
  xof *open(const std::string &file, const char *target = nullptr) {
    xof *abfd = xof_openr(file.c_str(), target);
    if (abfd == nullptr)
      return nullptr;
    opened.push_back(abfd);
    return xof_check_format(abfd, xof_object) ? abfd : nullptr;
  }

  static std::vector<asymbol *> symbols(xof *abfd, bool dynamic = false) {
    long size = dynamic ? abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd)
                        : abfd->xvec->_xof_get_symtab_upper_bound(abfd);
    if (size < 0)
      return {};
    std::vector<asymbol *> syms(static_cast<size_t>(size) / sizeof(asymbol *) + 1);
    long n = dynamic ? abfd->xvec->_xof_canonicalize_dynamic_symtab(abfd, syms.data())
                     : abfd->xvec->_xof_canonicalize_symtab(abfd, syms.data());
    if (n < 0)
      return {};
    syms.resize(static_cast<size_t>(n) + 1);
    return syms;
  }

  struct section_place {
    long index = -1;
    long offset = -1;
    long size = -1;
  };

  // Where llvm-readelf puts section NAME of FILE.
  section_place place_of(const std::string &file, const std::string &name) {
    std::string out = path("sections.txt");
    std::string cmd = "llvm-readelf -S -W " + file + " > " + out;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string line;
    section_place p;
    while (std::getline(in, line)) {
      size_t open = line.find('[');
      size_t close = line.find(']');
      if (open == std::string::npos || close == std::string::npos || close < open)
        continue;
      char sname[256], type[64];
      unsigned long addr, off, size;
      if (sscanf(line.c_str() + close + 1, "%255s %63s %lx %lx %lx", sname, type, &addr, &off,
                 &size) == 5 &&
          name == sname) {
        p.index = std::stol(line.substr(open + 1));
        p.offset = static_cast<long>(off);
        p.size = static_cast<long>(size);
      }
    }
    return p;
  }

  // Overwrites SIZE bytes (1, 2, 4 or 8) at OFFSET of FILE, little-endian.
  static void patch(const std::string &file, long offset, uint64_t value, int size) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    for (int i = 0; i < size; i++) {
      char b = static_cast<char>(value >> (8 * i));
      f.write(&b, 1);
    }
  }

  static uint64_t read64(const std::string &file, long offset) {
    std::ifstream f(file, std::ios::binary);
    f.seekg(offset);
    unsigned char b[8] = {};
    f.read(reinterpret_cast<char *>(b), 8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
      v = (v << 8) | b[i];
    return v;
  }

  std::vector<xof *> opened;
};

} // namespace elffiles
