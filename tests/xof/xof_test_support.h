// A minimal target vector for the core's tests, and scratch-folder helpers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "xof/libxof.h"

namespace xoftest {

inline asymbol *make_empty_symbol(xof *abfd) {
  auto *sym = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
  if (sym != nullptr)
    sym->the_xof = abfd;
  return sym;
}

// Writing an object emits a fixed header so closing has something to write.
inline xof_boolean write_object(xof *abfd) {
  static const char header[] = "TESTOBJ";
  return xof_seek(abfd, 0, SEEK_SET) == 0 && xof_bwrite(header, 8, abfd) == 8;
}

inline xof_boolean fail_write(xof *abfd) { return xof_false(abfd); }
inline xof_boolean set_object(xof *) { return true; }

inline const xof_target test_vec = {
    .name = "test-little",
    .flavour = xof_target_unknown_flavour,
    .byteorder = XOF_ENDIAN_LITTLE,
    .header_byteorder = XOF_ENDIAN_LITTLE,
    .object_flags = 0x1ff,
    .section_flags = 0x3c1a13f,
    .symbol_leading_char = 0,
    .ar_pad_char = '/',
    .ar_max_namelen = 15,
    .xof_getx64 = xof_getl64,
    .xof_getx_signed_64 = xof_getl_signed_64,
    .xof_putx64 = xof_putl64,
    .xof_getx32 = xof_getl32,
    .xof_getx_signed_32 = xof_getl_signed_32,
    .xof_putx32 = xof_putl32,
    .xof_getx16 = xof_getl16,
    .xof_getx_signed_16 = xof_getl_signed_16,
    .xof_putx16 = xof_putl16,
    ._xof_check_format = {_xof_dummy_target, _xof_dummy_target, _xof_dummy_target,
                          _xof_dummy_target},
    ._xof_set_format = {fail_write, set_object, fail_write, fail_write},
    ._xof_write_contents = {fail_write, write_object, fail_write, fail_write},
    ._close_and_cleanup = xof_true,
    ._xof_free_cached_info = _xof_free_cached_info,
    ._new_section_hook = _xof_generic_new_section_hook,
    ._xof_get_section_contents = _xof_generic_get_section_contents,
    ._xof_make_empty_symbol = make_empty_symbol,
    ._xof_set_section_contents = _xof_generic_set_section_contents,
};

// Installs the test vector as the default for the lifetime of a test.
class WithTestTarget : public testing::Test {
protected:
  void SetUp() override {
    saved_default = xof_default_vector[0];
    xof_default_vector[0] = &test_vec;
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/xofXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override {
    xof_default_vector[0] = saved_default;
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string &leaf) const { return dir + "/" + leaf; }

  // An object with no file behind it, for section and pool tests.
  xof *new_object() {
    xof *abfd = _xof_new_xof();
    if (abfd != nullptr)
      abfd->xvec = &test_vec;
    return abfd;
  }

  std::string dir;
  const xof_target *saved_default = nullptr;
};

} // namespace xoftest
