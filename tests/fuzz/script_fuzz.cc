// Fuzzes the script scanner and grammar under each start rule: the first byte picks a command
// script, a version script, a dynamic list or a --defsym text, the rest is the text. A bad
// text ends in a fatal message, which ends the linker; here the exit hook returns to the
// harness instead, and the parse counts as done. An internal error is a finding.
#include <sanitizer/lsan_interface.h>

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

  knlang_reset_for_test();
  drop_versions();
  char *messages = nullptr;
  size_t messages_size = 0;
  FILE *saved_stderr = stderr;
  stderr = open_memstream(&messages, &messages_size);
  // After a fatal message the linker ends, so what the builders made is abandoned by design:
  // none of it is a leak.
  __lsan_disable();
  if (setjmp(fatal_return) == 0) {
    parsing = true;
    parse(kind, text.c_str());
  }
  parsing = false;
  __lsan_enable();
  knlex_reset();
  kngram_reset();
  parsing_defsym = false;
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
