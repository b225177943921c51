// Fuzzes the script scanner and grammar under each start rule: the first byte picks a command
// script, a version script, a dynamic list or a --defsym text, the rest is the text. A bad
// text ends in a fatal message, which ends the linker; here the exit hook returns to the
// harness instead, and the parse counts as done. An internal error is a finding.
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/kngram.h"
#include "kn/knlang-vers.h"
#include "kn/knlang.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "libostra/xexit.h"
#include "tests/kn/knlang_reset.h"
#include "xoflink.h"

namespace {

constexpr input_enum kStartRules[] = {input_script, input_version_script, input_dynamic_list,
                                      input_defsym};

jmp_buf fatal_return;
bool parsing = false;

void return_from_fatal() {
  if (parsing)
    longjmp(fatal_return, 1);
}

void parse(input_enum kind, const char *text) {
  if (kind == input_defsym) {
    parsing_defsym = true;
    lex_string = text;
  }
  lex_redirect(text);
  parser_input = kind;
  yyparse();
}

// A fatal message leaves the version tree as it stood; the next input starts without one.
void drop_versions() {
  lang_elf_version_info = nullptr;
  version_index = 0;
  link_info.dynamic_list = nullptr;
}

// Parses the text once more in a child, which ends with status 1 when the leak checker
// finds memory the parse lost. The checker's notes (it cannot stop the harness's other
// threads, which the child does not have) are shown only with a finding.
void check_leaks(input_enum kind, const std::string &text) {
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0)
    abort();
  if (child == 0) {
    knlang_reset_for_test();
    drop_versions();
    // The first parse of this text returned; one that does not now met state the resets
    // left behind, which says nothing about leaks.
    if (setjmp(fatal_return) != 0)
      _exit(0);
    parsing = true;
    parse(kind, text.c_str());
    parsing = false;
    int report = dup(2);
    int notes = memfd_create("leak-check", 0);
    if (report < 0 || notes < 0 || dup2(notes, 2) < 0)
      _exit(2);
    bool leaks = __lsan_do_recoverable_leak_check() != 0;
    if (leaks) {
      char buf[4096];
      ssize_t n;
      lseek(notes, 0, SEEK_SET);
      while ((n = read(notes, buf, sizeof buf)) > 0)
        if (write(report, buf, static_cast<size_t>(n)) != n)
          break;
    }
    _exit(leaks ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  program_name = const_cast<char *>("kn");
  kn_emulation = &kn_elf_x86_64_emulation;
  _xexit_cleanup = return_from_fatal;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  input_enum kind = kStartRules[data[0] % std::size(kStartRules)];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // INCLUDE reads a file of the host by name; those are no part of the input.
  if (text.find("INCLUDE") != std::string::npos)
    return 0;

  char *messages = nullptr;
  size_t messages_size = 0;
  FILE *saved_stderr = stderr;
  stderr = open_memstream(&messages, &messages_size);
  // After a fatal message the linker ends, so what the builders made is abandoned by design:
  // none of it is a leak. So the parse runs unwatched to learn how it ends, and one that
  // returns runs again under the leak checker in a child process: there the tree stays
  // reachable until the check, and no later reset of the harness abandons it.
  knlang_reset_for_test();
  drop_versions();
  __lsan_disable();
  bool fatal = setjmp(fatal_return) != 0;
  if (!fatal) {
    parsing = true;
    parse(kind, text.c_str());
  }
  parsing = false;
  __lsan_enable();
  knlex_reset();
  kngram_reset();
  parsing_defsym = false;
  if (!fatal)
    check_leaks(kind, text);
  fclose(stderr);
  stderr = saved_stderr;
  // The linker's own report of a fault it found in itself (an input holding the words may
  // be echoed in a message, and proves nothing).
  bool internal = messages != nullptr && strstr(messages, "internal error") != nullptr &&
                  text.find("internal error") == std::string::npos;
  if (internal)
    fputs(messages, stderr);
  free(messages);
  if (internal)
    abort();
  return 0;
}
