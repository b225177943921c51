// Fuzzes response-file expansion: the input, split at its first NUL byte, becomes the two
// response files "a" and "b" of a scratch folder, and "kn @a x" is expanded there (so either
// file may name itself or the other). A file that includes itself ends the linker with a
// fatal message; here the exit hook returns to the harness instead.
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libostra/argv.h"
#include "libostra/xexit.h"

namespace {

jmp_buf fatal_return;
bool expanding = false;
std::string scratch;

void return_from_fatal() {
  if (expanding)
    longjmp(fatal_return, 1);
}

void write_file(const std::string &name, const uint8_t *data, size_t size) {
  FILE *f = fopen((scratch + "/" + name).c_str(), "wb");
  if (f == nullptr)
    abort();
  if (size != 0 && fwrite(data, 1, size, f) != size)
    abort();
  fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char templ[] = "/tmp/respfile-fuzzXXXXXX";
  if (mkdtemp(templ) == nullptr)
    abort();
  scratch = templ;
  _xexit_cleanup = return_from_fatal;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
  size_t first = nul != nullptr ? static_cast<size_t>(nul - data) : size;
  write_file("a", data, first);
  write_file("b", nul != nullptr ? nul + 1 : data, nul != nullptr ? size - first - 1 : 0);

  char here[4096];
  if (getcwd(here, sizeof here) == nullptr || chdir(scratch.c_str()) != 0)
    abort();
  char *original[] = {const_cast<char *>("kn"), const_cast<char *>("@a"), const_cast<char *>("x"),
                      nullptr};
  FILE *saved_stderr = stderr;
  stderr = fopen("/dev/null", "w");
  // A fatal message ends the linker, leaving what expansion had made: not a leak. So the
  // first expansion runs unwatched to learn how it ends, and one that returns runs again
  // under the leak checker.
  for (bool watched : {false, true}) {
    char **argv = original;
    int argc = 3;
    if (!watched)
      __lsan_disable();
    bool fatal = setjmp(fatal_return) != 0;
    if (!fatal) {
      expanding = true;
      expandargv(&argc, &argv);
    }
    expanding = false;
    if (!watched)
      __lsan_enable();
    if (fatal)
      break;
    // Every argument survives as a text; the one after the files is still last.
    if (argv[argc] != nullptr || strcmp(argv[argc - 1], "x") != 0)
      abort();
    for (int i = 0; i < argc; i++)
      if (argv[i] == nullptr)
        abort();
    if (argv != original)
      freeargv(argv);
  }
  fclose(stderr);
  stderr = saved_stderr;
  if (chdir(here) != 0)
    abort();
  return 0;
}
