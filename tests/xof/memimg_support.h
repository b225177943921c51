// Scratch files, message capture and small builders for the tests of the
// memory-image formats.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof/syms.h"
#include "xof/targets.h"

namespace memimg {

inline std::vector<std::string> &reports() {
  static std::vector<std::string> r;
  return r;
}

// Every message of these formats begins with a file (%B) or a plain text.
inline void record_report(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text;
  if (fmt[0] == '%' && fmt[1] == 'B') {
    xof *abfd = va_arg(ap, xof *);
    text = abfd->filename;
    fmt += 2;
  }
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  reports().push_back(text + buf);
}

inline void write_file(const std::string &path, const std::string &contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs in the scratch folder, with the library's messages captured.
class MemImage : public ::testing::Test {
protected:
  void SetUp() override {
    mkdir(KN_TEST_TMPDIR, 0755);
    ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
    ASSERT_EQ(chdir(KN_TEST_TMPDIR), 0);
    reports().clear();
    saved_handler_ = xof_set_error_handler(record_report);
  }
  void TearDown() override {
    xof_set_error_handler(saved_handler_);
    ASSERT_EQ(chdir(saved_cwd_), 0);
  }

  // FILE holding TEXT, opened for reading and recognised as an object of
  // TARGET (null: by trial); null when recognition fails.
  xof *open_text(const char *file, const std::string &text, const char *target) {
    write_file(file, text);
    xof *abfd = xof_openr(file, target);
    if (abfd == nullptr)
      return nullptr;
    if (!xof_check_format(abfd, xof_object)) {
      error_ = xof_get_error();
      xof_close(abfd);
      return nullptr;
    }
    return abfd;
  }

  // The output FILE of TARGET, ready for sections.
  xof *create(const char *file, const char *target) {
    xof *abfd = xof_openw(file, target);
    if (abfd != nullptr && !xof_set_format(abfd, xof_object)) {
      xof_close(abfd);
      return nullptr;
    }
    return abfd;
  }

  static std::string contents(xof *abfd, asection *sec) {
    std::string bytes(sec->size, '\0');
    if (!xof_get_section_contents(abfd, sec, bytes.data(), 0, sec->size))
      return "<unreadable>";
    return bytes;
  }

  xof_error_type error_ = xof_error_no_error;

private:
  char saved_cwd_[4096];
  xof_error_handler_type saved_handler_ = nullptr;
};

// An output section with contents at a load address.
inline asection *add_section(xof *abfd, const char *name, xof_vma lma, xof_size_type size,
                             flagword flags = SECT_ALLOCATE | SECT_LOADABLE |
                                              SECT_CONTENTS_PRESENT | SECT_HOLDS_DATA) {
  asection *sec = xof_make_section_with_flags(abfd, name, flags);
  if (sec != nullptr) {
    sec->vma = sec->lma = lma;
    xof_set_section_size(abfd, sec, size);
  }
  return sec;
}

// NAME copied into the object's pool, for a section name.
inline const char *pool_name(xof *abfd, const std::string &name) {
  auto copy = static_cast<char *>(xof_alloc(abfd, name.size() + 1));
  if (copy != nullptr)
    memcpy(copy, name.c_str(), name.size() + 1);
  return copy;
}

// One piece of output contents: a section at LMA holding DATA.
struct piece {
  xof_vma lma;
  std::string data;
};

// One section per piece, all made before the first contents are set.
inline bool write_pieces(xof *out, const std::vector<piece> &pieces) {
  std::vector<asection *> secs;
  for (const piece &p : pieces) {
    asection *sec =
        add_section(out, pool_name(out, ".s" + std::to_string(secs.size())), p.lma, p.data.size());
    if (sec == nullptr)
      return false;
    secs.push_back(sec);
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    if (!xof_set_section_contents(out, secs[i], pieces[i].data.data(), 0, pieces[i].data.size()))
      return false;
  return true;
}

} // namespace memimg
