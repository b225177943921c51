// Argument vectors and the expansion of "@FILE" response files.
#include "libostra/argv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "libostra/safe-ctype.h"
#include "libostra/xexit.h"
#include "libostra/xmalloc.h"

namespace {

void consume_whitespace(const char **input) {
  while (ISSPACE(**input))
    (*input)++;
}

bool only_whitespace(const char *input) {
  // Moves only the local copy of the pointer; the caller's stays where it was. An empty text
  // counts as blank too.
  consume_whitespace(&input);
  return *input == '\0';
}

[[noreturn]] void out_of_memory() {
  std::fputs("\nout of memory\n", stderr);
  xexit(1);
}

// A response file is known by its device and inode, so that two names of one
// file are one file.
using file_id = std::pair<dev_t, ino_t>;

} // namespace

// The loop body runs at least once, so an empty or blank input gives one empty word rather than an
// empty vector. expandargv tests for blank text beforehand for this reason.
char **buildargv(const char *input) {
  if (input == nullptr)
    return nullptr;
  // Quoting only removes characters, so no word can be longer than the whole input and one scratch
  // buffer serves for all of them.
  char *copybuf = static_cast<char *>(std::malloc(std::strlen(input) + 1));
  if (copybuf == nullptr)
    return nullptr;

  char **argv = nullptr;
  int argc = 0;
  int maxargc = 0;
  do {
    consume_whitespace(&input);
    // One slot is held back for the closing null: 8 slots take 7 words, and the eighth word
    // doubles the vector to 16.
    if (maxargc == 0 || argc >= maxargc - 1) {
      int newmax = maxargc == 0 ? 8 : maxargc * 2;
      void *grown = std::realloc(argv, static_cast<size_t>(newmax) * sizeof(char *));
      if (grown == nullptr) {
        // A failed realloc leaves the old block in place, still ended by a null, so freeargv can
        // release it. On the first round argv is null, which freeargv accepts.
        freeargv(argv);
        std::free(copybuf);
        return nullptr;
      }
      argv = static_cast<char **>(grown);
      maxargc = newmax;
      argv[argc] = nullptr;
    }

    char *arg = copybuf;
    bool bsquote = false, squote = false, dquote = false;
    for (; *input != '\0'; input++) {
      if (ISSPACE(*input) && !squote && !dquote && !bsquote)
        break;
      if (bsquote) {
        bsquote = false;
        *arg++ = *input;
      } else if (*input == '\\') {
        bsquote = true;
      } else if (squote) {
        if (*input == '\'')
          squote = false;
        else
          *arg++ = *input;
      } else if (dquote) {
        if (*input == '"')
          dquote = false;
        else
          *arg++ = *input;
      } else if (*input == '\'') {
        squote = true;
      } else if (*input == '"') {
        dquote = true;
      } else {
        *arg++ = *input;
      }
    }
    *arg = '\0';

    argv[argc] = strdup(copybuf);
    if (argv[argc] == nullptr) {
      freeargv(argv);
      std::free(copybuf);
      return nullptr;
    }
    argc++;
    // The vector is terminated after every word, so that each error exit can hand it to freeargv.
    argv[argc] = nullptr;
    consume_whitespace(&input);
  } while (*input != '\0');

  std::free(copybuf);
  return argv;
}

char **dupargv(char *const *argv) {
  if (argv == nullptr)
    return nullptr;
  size_t argc = 0;
  while (argv[argc] != nullptr)
    argc++;
  char **copy = static_cast<char **>(std::malloc((argc + 1) * sizeof(char *)));
  if (copy == nullptr)
    return nullptr;
  for (size_t i = 0; i < argc; i++) {
    copy[i] = strdup(argv[i]);
    if (copy[i] == nullptr) {
      copy[i] = nullptr;
      freeargv(copy);
      return nullptr;
    }
    // Ends the part copied so far, so a later strdup failure frees exactly the texts already made.
    copy[i + 1] = nullptr;
  }
  copy[argc] = nullptr;
  return copy;
}

void freeargv(char **argv) {
  if (argv == nullptr)
    return;
  for (char **scan = argv; *scan != nullptr; scan++)
    std::free(*scan);
  std::free(argv);
}

int writeargv(char *const *argv, FILE *f) {
  if (f == nullptr)
    return 1;
  if (argv == nullptr)
    return 0;
  for (; *argv != nullptr; argv++) {
    for (const char *arg = *argv; *arg != '\0'; arg++) {
      char c = *arg;
      if (ISSPACE(c) || c == '\\' || c == '\'' || c == '"')
        if (std::fputc('\\', f) == EOF)
          return 1;
      if (std::fputc(c, f) == EOF)
        return 1;
    }
    if (std::fputc('\n', f) == EOF)
      return 1;
  }
  return 0;
}

// Arguments that cannot be opened or read as files stay as they are, "@" included. Once something
// is expanded, *argvp is a new vector owned by the caller, and *argcp is kept in step with it.
void expandargv(int *argcp, char ***argvp) {
  char **const original_argv = *argvp;
  // The response files each argument came from: a file met again among its
  // own ancestors would expand without end.
  std::vector<std::vector<file_id>> origins(static_cast<size_t>(*argcp));

  // Starts at 1, so the program name is never taken for a response file.
  for (int i = 1; i < *argcp; i++) {
    const char *arg = (*argvp)[i];
    if (arg[0] != '@')
      continue;
    const char *filename = arg + 1;

    FILE *f = std::fopen(filename, "r");
    if (f == nullptr)
      continue;
    struct stat st;
    bool known = fstat(fileno(f), &st) == 0;
    // A directory opens, but its "size" is no size of text: leave it alone.
    if (known && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      continue;
    }
    file_id id = known ? file_id(st.st_dev, st.st_ino) : file_id();
    long pos;
    if (std::fseek(f, 0, SEEK_END) == -1 || (pos = std::ftell(f)) == -1 ||
        std::fseek(f, 0, SEEK_SET) == -1) {
      std::fclose(f);
      continue;
    }
    char *buffer = static_cast<char *>(xmalloc(static_cast<size_t>(pos) + 1));
    size_t len = std::fread(buffer, 1, static_cast<size_t>(pos), f);
    // A short read alone is accepted, and the text ends at len; only a reported read error leaves
    // the argument unexpanded.
    if (len != static_cast<size_t>(pos) && std::ferror(f)) {
      std::free(buffer);
      std::fclose(f);
      continue;
    }
    buffer[len] = '\0';
    std::fclose(f);

    // A copy, as the entry in origins is erased below. Only ancestors count: naming one file twice
    // side by side is allowed, while a file that leads back to itself is not.
    std::vector<file_id> chain = origins[static_cast<size_t>(i)];
    if (known) {
      for (const file_id &seen : chain)
        if (seen == id) {
          std::fprintf(stderr, "%s: response file %s includes itself\n", (*argvp)[0], filename);
          std::free(buffer);
          xexit(1);
        }
      chain.push_back(id);
    }

    char **file_argv = nullptr;
    int file_argc = 0;
    // A blank file contributes no words, so its argument simply disappears and the ones after it
    // move down.
    if (!only_whitespace(buffer)) {
      file_argv = buildargv(buffer);
      if (file_argv == nullptr)
        out_of_memory();
      while (file_argv[file_argc] != nullptr)
        file_argc++;
    }
    std::free(buffer);

    // The caller's own vector and texts are never changed.
    if (*argvp == original_argv) {
      *argvp = dupargv(*argvp);
      if (*argvp == nullptr)
        out_of_memory();
    }

    int argc = *argcp;
    std::free((*argvp)[i]);
    *argvp = static_cast<char **>(
        xrealloc(*argvp, static_cast<size_t>(argc + file_argc + 1) * sizeof(char *)));
    // The count argc - i includes the closing null. With {kn, @f, x} and f holding "a b", argc is
    // 3 and i is 1: x and the null move from slot 2 to slot 3, a and b fill slots 1 and 2, and the
    // new count is 4.
    std::memmove(*argvp + i + file_argc, *argvp + i + 1,
                 static_cast<size_t>(argc - i) * sizeof(char *));
    if (file_argc > 0)
      std::memcpy(*argvp + i, file_argv, static_cast<size_t>(file_argc) * sizeof(char *));
    *argcp = argc + file_argc - 1;
    // Frees just the array; its texts now belong to *argvp.
    std::free(file_argv);

    // Keeps origins parallel to the arguments: the entry of the "@" argument gives way to one copy
    // of chain for each new word.
    origins.erase(origins.begin() + i);
    origins.insert(origins.begin() + i, static_cast<size_t>(file_argc), chain);

    // Look at position i again: the file may name further response files.
    i--;
  }
}
