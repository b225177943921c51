// Fuzzes the script scanner and grammar under each start rule: the first byte picks a command
// script, a version script, a dynamic list or a --defsym text, the rest is the text. A bad
// text ends in a fatal message, which ends the linker; here the exit hook returns to the
// harness instead, and the parse counts as done. An internal error is a finding.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/knfile.h"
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
// The stream the harness's own reports go to while the linker's messages are captured.
FILE *saved_stderr = nullptr;
// A folder of the harness's own (see INCLUDE below).
std::string scratch;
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
// finds memory the parse lost. The checker's output goes to a file of the scratch folder
// (it notes on every run that it cannot stop the harness's other threads, which the child
// does not have) and is shown when the child fails.
void check_leaks(input_enum kind, const std::string &text) {
  std::string notes = scratch + "/leak-check";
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
    int fd = open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 2) < 0)
      _exit(2);
    _exit(__lsan_do_recoverable_leak_check() != 0 ? 1 : 0);
  }
  // A child of a process with threads can hang on a lock another thread held at the fork;
  // such a child gives no verdict and is ended. (The fuzzer's timers interrupt the wait.)
  int status = 0;
  pid_t waited = 0;
  for (int ms = 0; ms < 5000 && waited == 0; ms++) {
    waited = waitpid(child, &status, WNOHANG);
    if (waited < 0 && errno == EINTR)
      waited = 0;
    if (waited == 0)
      usleep(1000);
  }
  if (waited == 0) {
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  if (waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return;
  fprintf(saved_stderr, "script fuzz: the leak-check child ended with status %#x:\n", status);
  if (FILE *f = fopen(notes.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      fwrite(buf, 1, n, saved_stderr);
    fclose(f);
  }
  abort();
}

// INCLUDE reads a file by name. The texts are read in a scratch folder holding "a" (the
// text itself) and "b" (the bytes after the text's first NUL); an INCLUDE whose file name
// has a '/' could reach a file of the host, so such a text is not run.
bool includes_only_scratch_files(const std::string &text) {
  for (size_t at = text.find("INCLUDE"); at != std::string::npos;
       at = text.find("INCLUDE", at + 1)) {
    size_t p = at + 7;
    while (p < text.size() && isspace(static_cast<unsigned char>(text[p])))
      p++;
    size_t end = p;
    if (p < text.size() && text[p] == '"') {
      end = text.find('"', p + 1);
      if (end == std::string::npos)
        end = text.size();
    } else {
      while (end < text.size() && !isspace(static_cast<unsigned char>(text[end])))
        end++;
    }
    if (text.find('/', p) < end)
      return false;
  }
  return true;
}

void write_file(const std::string &name, const char *data, size_t size) {
  FILE *f = fopen((scratch + "/" + name).c_str(), "wb");
  if (f == nullptr)
    abort();
  if (size != 0 && fwrite(data, 1, size, f) != size)
    abort();
  fclose(f);
}

// The scripts a text included stay open (see below); their descriptors are closed here, or
// the harness would run out of them. Their records stay, unused.
void close_scratch_files() {
  DIR *fds = opendir("/proc/self/fd");
  if (fds == nullptr)
    abort();
  std::vector<int> open_here;
  while (dirent *e = readdir(fds)) {
    char target[4096];
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
      continue;
    target[n] = '\0';
    if (strncmp(target, scratch.c_str(), scratch.size()) == 0 && target[scratch.size()] == '/')
      open_here.push_back(atoi(e->d_name));
  }
  closedir(fds);
  for (int fd : open_here)
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char templ[] = "/tmp/script-fuzzXXXXXX";
  if (mkdtemp(templ) == nullptr)
    abort();
  scratch = templ;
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
  bool include = text.find("INCLUDE") != std::string::npos;
  if (include && !includes_only_scratch_files(text))
    return 0;
  char here[4096];
  if (include) {
    size_t nul = text.find('\0');
    size_t first = nul == std::string::npos ? text.size() : nul;
    write_file("a", text.data(), first);
    write_file("b", text.data() + first + (first < text.size()),
               text.size() - first - (first < text.size()));
    if (getcwd(here, sizeof here) == nullptr || chdir(scratch.c_str()) != 0)
      abort();
  }

  char *messages = nullptr;
  size_t messages_size = 0;
  saved_stderr = stderr;
  stderr = open_memstream(&messages, &messages_size);
  // After a fatal message the linker ends, so what the builders made is abandoned by design:
  // none of it is a leak. So the parse runs unwatched to learn how it ends, and one that
  // returns runs again under the leak checker in a child process: there the tree stays
  // reachable until the check, and no later reset of the harness abandons it.
  knlang_reset_for_test();
  drop_versions();
  // What the last text opened or named is gone with it.
  knfile_input_filename = nullptr;
  saved_script_handle = nullptr;
  previous_script_handle = nullptr;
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
  // The scanner keeps every included script open to the end of the link, as the linker
  // does, so a text with INCLUDE is checked for faults but not for leaks. A leak check scans
  // the whole heap in a process of its own: texts under 40 bytes get one always, longer ones
  // one in 16 (chosen by the text, so a finding repeats), as a lost path shows in many texts.
  if (!fatal && !include && (text.size() < 40 || std::hash<std::string>{}(text) % 16 == 0))
    check_leaks(kind, text);
  if (include)
    close_scratch_files();
  if (include && chdir(here) != 0)
    abort();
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
