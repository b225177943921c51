/*
 * Expands printf-like formats in which some letters take linker objects such as sections, files,
 * symbols and relocations. The public printers pass their arguments to format_message, which
 * writes plain text and hands each object to a small helper on the same stream; the source
 * location helper calls back into lfinfo with arguments of its own. The formatter returns a
 * request to end the run, and its callers act on it once the whole text is written. The last
 * function header is remembered between calls, and some letters change or read global link state.
 */
#include "kn/knmisc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knwrite.h"
#include "libostra/xexit.h"
#include "libostra/xmalloc.h"
#include "xof/reloc.h"
#include "xof/xof-queries.h"

namespace {

// "SYMBOL+0xADDEND (type HOWTO)"; a record without a symbol or howto shows
// "*unknown*" in its place rather than dereferencing it.
void print_relocation(FILE *fp, const arelent *r) {
  const asymbol *sym = r->sym_ptr_ptr != nullptr ? *r->sym_ptr_ptr : nullptr;
  const char *name = sym != nullptr && sym->name != nullptr ? sym->name : "*unknown*";
  const char *type =
      r->howto != nullptr && r->howto->name != nullptr ? r->howto->name : "*unknown*";
  // The cast prints the addend as unsigned 64 bits, so -4 shows as 0xfffffffffffffffc.
  fprintf(fp, "%s+0x%" PRIx64 " (type %s)", name, static_cast<uint64_t>(r->addend), type);
}

// The location of the last "In function" header, so that further messages in
// the same function do not repeat it.
xof *last_xof;
// These two strings are heap copies owned here, while last_xof is borrowed and only compared by
// address.
char *last_file;
char *last_function;

// Also works when nothing is remembered, since free accepts null.
void forget_last_location() {
  last_xof = nullptr;
  free(last_file);
  free(last_function);
  last_file = last_function = nullptr;
}

void print_section(FILE *fp, asection *sec) {
  if (sec == nullptr) {
    fputs("(null)", fp);
    return;
  }
  fputs(sec->name, fp);
  if (const char *group = xof_section_group_name(sec))
    fprintf(fp, "[%s]", group);
}

// An archive member shows its archive first; a searched file its found path.
void print_input_statement(FILE *fp, const lang_input_statement_type *i) {
  xof *abfd = i->the_xof;
  bool member = abfd != nullptr && abfd->my_archive != nullptr;
  if (member)
    fprintf(fp, "(%s)", abfd->my_archive->filename);
  fputs(i->local_sym_name, fp);
  // The found path is added only when it differs: name "a.o" found as "dir/a.o" prints "a.o
  // (dir/a.o)".
  if (!member && i->filename != nullptr && strcmp(i->local_sym_name, i->filename) != 0)
    fprintf(fp, " (%s)", i->filename);
}

void print_xof(FILE *fp, xof *abfd) {
  std::string name;
  append_xof_name(name, abfd);
  fputs(name.c_str(), fp);
}

void print_symbol_name(FILE *fp, const char *name) {
  std::string text;
  append_symbol_name(text, name);
  fputs(text.c_str(), fp);
}

void print_script_position(FILE *fp) {
  if (parsing_defsym)
    fprintf(fp, "--defsym %s", lex_string);
  else if (knfile_input_filename != nullptr)
    fprintf(fp, "%s:%u", knfile_input_filename, lineno);
  else
    fprintf(fp, "built in linker script:%u", lineno);
}

// %W: "0x" and the digits, right-aligned so that the digits take at least 8 columns.
void print_wide_address(FILE *fp, xof_vma value) {
  // Room for the 16 hex digits of a 64-bit value and the terminator.
  char digits[17];
  int n = snprintf(digits, sizeof digits, "%" PRIx64, value);
  // The value 0x1234 has 4 digits, so 4 spaces come before "0x1234". The test keeps the width from
  // going negative, which printf would take as left-justified padding.
  fprintf(fp, "%*s0x%s", n < 8 ? 8 - n : 0, "", digits);
}

// %C, %D and %G: a section offset as a source position when the debugging
// information tells one.
void print_source_location(FILE *fp, char directive, xof *abfd, asection *section, xof_vma offset) {
  // Set only by a %C that knows its function; every other outcome forgets the remembered location,
  // so the next %C prints its header again.
  bool keep_last = false;
  const char *filename = nullptr, *functionname = nullptr;
  unsigned int linenumber = 0;
  if (abfd == nullptr) {
    lfinfo(fp, "%B:(%A+0x%v)", abfd, section, offset);
  } else {
    // The line lookup below is given abfd->outsymbols, so the symbols are read first; a failure
    // ends the run here.
    if (!xof_generic_link_read_symbols(abfd))
      einfo("%B%F: could not read symbols: %E\n", abfd);
    auto *find = abfd->xvec != nullptr ? abfd->xvec->_xof_find_nearest_line : nullptr;
    if (find == nullptr ||
        !find(abfd, section, abfd->outsymbols, offset, &filename, &functionname, &linenumber)) {
      lfinfo(fp, "%B:(%A+0x%v)", abfd, section, offset);
    } else {
      if (functionname != nullptr && directive == 'C') {
        keep_last = true;
        bool same = last_xof == abfd && last_file != nullptr && last_function != nullptr &&
                    (filename == nullptr || strcmp(last_file, filename) == 0) &&
                    strcmp(last_function, functionname) == 0;
        if (!same) {
          lfinfo(fp, "%B: In function `%T':\n", abfd, functionname);
          // Copy before freeing: the names may be the remembered ones.
          char *file = filename != nullptr ? xstrdup(filename) : nullptr;
          char *function = xstrdup(functionname);
          forget_last_location();
          last_xof = abfd;
          last_file = file;
          last_function = function;
        }
      } else {
        lfinfo(fp, "%B:", abfd);
      }
      if (filename != nullptr)
        fprintf(fp, "%s:", filename);
      if (functionname != nullptr && directive == 'G')
        lfinfo(fp, "%T", functionname);
      else if (filename != nullptr && linenumber != 0)
        fprintf(fp, "%u", linenumber);
      else
        lfinfo(fp, "(%A+0x%v)", section, offset);
    }
  }
  if (!keep_last)
    forget_last_location();
}

} // namespace

void append_xof_name(std::string &out, const xof *abfd) {
  // Appending a null pointer to a std::string is undefined, so null names are replaced first.
  auto put = [&out](const char *s) { out.append(s != nullptr ? s : "(null)"); };
  if (abfd == nullptr) {
    put(program_name);
    put(" generated");
  } else if (abfd->my_archive != nullptr) {
    // A member y.o of libx.a reads "libx.a(y.o)".
    put(abfd->my_archive->filename);
    put("(");
    put(abfd->filename);
    put(")");
  } else {
    put(abfd->filename);
  }
}

void append_symbol_name(std::string &out, const char *name) {
  if (name == nullptr || *name == '\0') {
    out.append("no symbol");
    return;
  }
  if (demangling) {
    // The demangled text is heap memory to be freed here; null means the name is appended as it
    // stands.
    if (char *demangled = xof_demangle(link_info.output_xof, name, 3)) {
      out.append(demangled);
      free(demangled);
      return;
    }
  }
  out.append(name);
}

namespace {

// Writes the message to FP; whether it asked the run to end (%F).
bool format_message(FILE *fp, const char *fmt, va_list ap, bool is_warning) {
  bool fatal = false;
  while (*fmt != '\0') {
    const char *text = fmt;
    while (*fmt != '\0' && *fmt != '%')
      fmt++;
    fwrite(text, 1, fmt - text, fp);
    if (*fmt == '\0')
      break;
    char directive = *++fmt;
    if (directive == '\0') { // a lone '%' at the end
      putc('%', fp);
      break;
    }
    // Step past the letter before the switch, so that 'l' can look at the character after it.
    fmt++;
    switch (directive) {
    case '%':
      putc('%', fp);
      break;
    case 'A':
      print_section(fp, va_arg(ap, asection *));
      break;
    case 'B':
      print_xof(fp, va_arg(ap, xof *));
      break;
    case 'C':
    case 'D':
    case 'G': {
      // Fetched in separate statements because the evaluation order of function arguments is
      // unspecified, and the three must be taken in this order.
      xof *abfd = va_arg(ap, xof *);
      asection *section = va_arg(ap, asection *);
      xof_vma offset = va_arg(ap, xof_vma);
      print_source_location(fp, directive, abfd, section, offset);
      break;
    }
    case 'E':
      // Reads the library's error state at this moment, so nothing may change that state between
      // the failed call and the message.
      fputs(xof_errmsg(xof_get_error()), fp);
      break;
    case 'F':
      // Only noted here, so text after %F is still printed and "%F%P:" behaves like "%P%F:".
      fatal = true;
      break;
    case 'I':
      print_input_statement(fp, va_arg(ap, lang_input_statement_type *));
      break;
    case 'P':
      fputs(program_name, fp);
      break;
    case 'R':
      print_relocation(fp, va_arg(ap, arelent *));
      break;
    case 'S':
      print_script_position(fp);
      break;
    case 'T':
      print_symbol_name(fp, va_arg(ap, const char *));
      break;
    case 'V':
      // For 0x10, %V prints 0000000000000010 and %v prints 10; neither adds "0x".
      fprintf(fp, "%016" PRIx64, va_arg(ap, xof_vma));
      break;
    case 'v':
      fprintf(fp, "%" PRIx64, va_arg(ap, xof_vma));
      break;
    case 'W':
      print_wide_address(fp, va_arg(ap, xof_vma));
      break;
    case 'X':
      // Prints nothing and lets the run go on, but marks the link as failed.
      config.make_executable = false;
      break;
    case 'd':
      fprintf(fp, "%d", va_arg(ap, int));
      break;
    case 'u':
      fprintf(fp, "%u", va_arg(ap, unsigned int));
      break;
    case 's': {
      const char *s = va_arg(ap, const char *);
      fputs(s != nullptr ? s : "(null)", fp);
      break;
    }
    case 'l':
      if (*fmt == 'd') {
        fprintf(fp, "%ld", va_arg(ap, long));
        fmt++;
      } else if (*fmt == 'u') {
        fprintf(fp, "%lu", va_arg(ap, unsigned long));
        fmt++;
      } else {
        // No argument is consumed, and the character after the 'l' is then printed as ordinary
        // text.
        fputs("%l", fp);
      }
      break;
    default:
      // An unknown letter is echoed with its percent sign and takes no argument.
      fprintf(fp, "%%%c", directive);
      break;
    }
  }
  if (is_warning && config.fatal_warnings)
    config.make_executable = false;
  return fatal;
}

} // namespace

void vfinfo(FILE *fp, const char *fmt, va_list ap, bool is_warning) {
  if (format_message(fp, fmt, ap, is_warning))
    xexit(1);
}

// A message reaches standard error in one write, so that the messages of links
// that run at the same time into one terminal or log do not mix mid-line.
void einfo(const char *fmt, ...) {
  fflush(stdout); // keep both streams in the order the messages were made
  va_list ap;
  va_start(ap, fmt);
  char *text = nullptr;
  size_t len = 0;
  FILE *message = open_memstream(&text, &len);
  if (message == nullptr) {
    vfinfo(stderr, fmt, ap, true);
    va_end(ap);
    return;
  }
  bool fatal = format_message(message, fmt, ap, true);
  va_end(ap);
  // The text and length from open_memstream are valid only after a flush or close, so the close
  // precedes the write.
  fclose(message);
  fwrite(text, 1, len, stderr);
  free(text);
  // Checked last, because exiting any earlier would lose the buffered message.
  if (fatal)
    xexit(1);
}

void info_msg(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfinfo(stdout, fmt, ap, false);
  va_end(ap);
}

void minfo(const char *fmt, ...) {
  if (config.map_file == nullptr)
    return;
  va_list ap;
  va_start(ap, fmt);
  vfinfo(config.map_file, fmt, ap, false);
  va_end(ap);
}

void lfinfo(FILE *file, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfinfo(file, fmt, ap, false);
  va_end(ap);
}

// Needs an open map file, unlike minfo, which returns when there is none.
void print_nl(void) { putc('\n', config.map_file); }

void print_space(void) { putc(' ', config.map_file); }

void kn_abort(const char *file, int line, const char *fn) {
  if (fn != nullptr)
    einfo("%P: internal error: aborting at %s line %d in %s\n", file, line, fn);
  else
    einfo("%P: internal error: aborting at %s line %d\n", file, line);
  // The %F here already ends the run; the xexit below keeps the noreturn promise visible to the
  // compiler.
  einfo("%P%F: please report this bug\n");
  xexit(1);
}

// Despite the plain return type, %F makes this exit with status 1 after the message.
void info_assert(const char *file, int line) { einfo("%F%P: internal error %s %d\n", file, line); }
