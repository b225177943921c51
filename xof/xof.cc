// Library errors, the replaceable error handler, assertions and internal errors,
// and the small object setters.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "libostra/xstrerror.h"
#include "xof/libxof.h"
#include "xof/xof-queries.h"

// One code for the whole process. Reading it does not clear it, so it tells something only after a
// call has reported failure.
static xof_error_type xof_error_code = xof_error_no_error;
// Only the pointer is kept: xof_errmsg reads the filename through it later, so the object must
// still exist when the message is made.
static xof *input_xof = nullptr;
static xof_error_type input_error = xof_error_no_error;
// While this is null, reports begin with "XOF: ".
static const char *_xof_error_program_name = nullptr;

static const char *const xof_errmsgs[] = {
    "No error",
    "System call error",
    "Invalid xof target",
    "File in wrong format",
    "Archive object file in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run ranlib to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "Error reading %s: %s",
    "#<Invalid error code>",
};
// The texts are indexed by error code, 0 to 20, so there must be 21. This catches a missing entry
// but not a wrong order.
static_assert(sizeof xof_errmsgs / sizeof xof_errmsgs[0] == xof_error_invalid_error_code + 1);

xof_error_type xof_get_error() { return xof_error_code; }

void xof_set_error(xof_error_type error_tag) { xof_error_code = error_tag; }

void xof_set_error(xof_error_type error_tag, xof *input, xof_error_type inner) {
  xof_error_code = error_tag;
  if (error_tag == xof_error_on_input) {
    // The inner code must be an ordinary one. If it were xof_error_on_input, xof_errmsg would call
    // itself without end.
    if (inner >= xof_error_on_input)
      xof_abort();
    input_xof = input;
    input_error = inner;
  }
}

const char *xof_errmsg(xof_error_type error_tag) {
  if (error_tag == xof_error_on_input) {
    const char *msg = xof_errmsg(input_error);
    // Callers never free the text: the library keeps the latest one, so
    // reporting many input errors does not pile up copies.
    static char *last_on_input;
    char *buf;
    if (asprintf(&buf, xof_errmsgs[error_tag], input_xof->filename, msg) == -1)
      return msg;
    // Each new text of this kind frees the one before, so a caller that needs two at once must
    // copy the first.
    free(last_on_input);
    last_on_input = buf;
    return buf;
  }
  // errno is read when the text is asked for, not when the error was set, so calls made in between
  // can change the message.
  if (error_tag == xof_error_system_call)
    return xstrerror(errno);
  // The cast turns a negative code into a large number, so one comparison catches both ends of the
  // range.
  if (static_cast<unsigned int>(error_tag) > xof_error_invalid_error_code)
    error_tag = xof_error_invalid_error_code;
  return xof_errmsgs[error_tag];
}

void xof_perror(const char *message) {
  fflush(stdout);
  if (message == nullptr || *message == '\0')
    fprintf(stderr, "%s\n", xof_errmsg(xof_get_error()));
  else
    fprintf(stderr, "%s: %s\n", message, xof_errmsg(xof_get_error()));
  fflush(stderr);
}

// Formats one %A or %B argument at BUFP with at most *AVAIL bytes of room, then
// doubles every '%' in it so the final printf shows it literally.
static char *insert_name(char *bufp, size_t *avail, const char *fmt1, const char *a,
                         const char *b) {
  // With no room left, the name becomes "**", which takes exactly the two characters of the
  // directive it replaces.
  if (*avail == 0) {
    memcpy(bufp, "**", 2);
    return bufp + 2;
  }
  int r = b ? snprintf(bufp, *avail, fmt1, a, b) : snprintf(bufp, *avail, fmt1, a);
  size_t len = r < 0 ? 0 : static_cast<size_t>(r);
  // snprintf returns the length of the whole text, even when it was cut. A 15-character name with
  // 10 bytes of room leaves 9 characters and the terminator.
  if (len >= *avail)
    len = *avail - 1;
  size_t k = 0;
  for (size_t i = 0; i < len; i++)
    if (bufp[i] == '%')
      k++;
  // The two characters of the directive are given back; the doubled '%' cost one each.
  long room = static_cast<long>(*avail) + 2 - static_cast<long>(len);
  if (room >= static_cast<long>(k)) {
    *avail = static_cast<size_t>(room - static_cast<long>(k));
  } else {
    // When the doubled signs do not fit, the name is shortened by the shortfall.
    len -= static_cast<size_t>(static_cast<long>(k) - room);
    *avail = 0;
  }
  // Double from the end so that nothing is overwritten before it is moved.
  size_t pct = 0;
  // Counted again, because the cut may have dropped some of the '%' characters.
  for (size_t i = 0; i < len; i++)
    if (bufp[i] == '%')
      pct++;
  size_t out = len + pct;
  // For "a%b", out starts at 4: 'b' moves to 3, the two signs fill 2 and 1, and 'a' stays at 0.
  for (size_t i = len; i-- > 0;) {
    bufp[--out] = bufp[i];
    if (bufp[i] == '%')
      bufp[--out] = '%';
  }
  return bufp + len + pct;
}

// Expands %A (a section) and %B (an object) into a copy of the format, then lets vfprintf handle
// the rest. Their arguments are taken first, so a caller must pass all of them ahead of the
// arguments of ordinary directives, wherever the directives stand in the text.
void _xof_default_error_handler(const char *fmt, ...) {
  va_list ap;
  char buf[1000];

  fflush(stdout);
  // The report is written in one piece, so that the reports of programs that run
  // at the same time into one terminal or log do not mix mid-line.
  char *text = nullptr;
  size_t text_len = 0;
  FILE *out = open_memstream(&text, &text_len);
  if (out == nullptr)
    out = stderr;
  // Before the process ends inside the report, what it holds so far goes out.
  auto write_so_far = [&out, &text, &text_len] {
    if (out == stderr)
      return;
    // The stream must be closed before text and text_len are read, since they are only brought up
    // to date by a flush or close.
    fclose(out);
    fwrite(text, 1, text_len, stderr);
    free(text);
    out = stderr;
  };
  if (_xof_error_program_name != nullptr)
    fprintf(out, "%s: ", _xof_error_program_name);
  else
    fprintf(out, "XOF: ");

  va_start(ap, fmt);
  const char *new_fmt = fmt;
  char *bufp = buf;
  size_t flen = strlen(fmt);
  // A format this long would not fit in buf, and the subtraction below would wrap around.
  if (flen >= sizeof buf) {
    write_so_far();
    _exit(1);
  }
  // The whole format is reserved in advance, with one byte for the terminator, so avail counts
  // only what names may add.
  size_t avail = sizeof buf - 1 - flen;

  const char *p = fmt;
  while ((p = strchr(p, '%')) != nullptr) {
    if (p[1] == '\0')
      break;
    if (p[1] != 'A' && p[1] != 'B') {
      // Stepping over both characters keeps the second '%' of "%%B" from being taken as the start
      // of a %B. The skipped text is copied later, since fmt has not moved.
      p += 2;
      continue;
    }
    memcpy(bufp, fmt, static_cast<size_t>(p - fmt));
    bufp += p - fmt;
    if (p[1] == 'B') {
      xof *abfd = va_arg(ap, xof *);
      if (abfd == nullptr) {
        // The abort reports through the handler again, so the text gathered so far is written
        // first. Its formats hold no %A or %B and cannot end up here.
        write_so_far();
        xof_abort();
      }
      if (avail == 0)
        bufp = insert_name(bufp, &avail, nullptr, nullptr, nullptr);
      else if (abfd->my_archive != nullptr)
        bufp = insert_name(bufp, &avail, "%s(%s)", abfd->my_archive->filename, abfd->filename);
      else
        bufp = insert_name(bufp, &avail, "%s", abfd->filename, nullptr);
    } else {
      asection *sec = va_arg(ap, asection *);
      if (sec == nullptr) {
        write_so_far();
        xof_abort();
      }
      const char *group = xof_section_group_name(sec);
      if (avail == 0)
        bufp = insert_name(bufp, &avail, nullptr, nullptr, nullptr);
      else if (group != nullptr)
        bufp = insert_name(bufp, &avail, "%s[%s]", sec->name, group);
      else
        bufp = insert_name(bufp, &avail, "%s", sec->name, nullptr);
    }
    p += 2;
    fmt = p;
  }
  if (bufp != buf) {
    // The rest of the format fits because its length was set aside in avail from the start.
    strcpy(bufp, fmt);
    new_fmt = buf;
  }
  vfprintf(out, new_fmt, ap);
  va_end(ap);
  putc('\n', out);
  write_so_far();
  fflush(stderr);
}

xof_error_handler_type _xof_error_handler = _xof_default_error_handler;

// Returns the handler that was in place, so that a caller can put it back later.
xof_error_handler_type xof_set_error_handler(xof_error_handler_type handler) {
  xof_error_handler_type old = _xof_error_handler;
  _xof_error_handler = handler;
  return old;
}

xof_error_handler_type xof_get_error_handler() { return _xof_error_handler; }

// The pointer is kept without a copy, so the string must stay valid for later reports.
void xof_set_error_program_name(const char *name) { _xof_error_program_name = name; }

// Only reports; when the handler returns, execution goes on after the failed assertion.
void xof_assert(const char *file, int line) {
  (*_xof_error_handler)("XOF %s assertion fail %s:%d", XOF_VERSION, file, line);
}

void _xof_abort(const char *file, int line, const char *fn) {
  if (fn != nullptr)
    (*_xof_error_handler)("XOF %s internal error, aborting at %s line %d in %s\n", XOF_VERSION,
                          file, line, fn);
  else
    (*_xof_error_handler)("XOF %s internal error, aborting at %s line %d\n", XOF_VERSION, file,
                          line);
  (*_xof_error_handler)("Please report this bug.\n");
  // _exit runs no exit handlers and flushes no streams.
  _exit(1);
}

xof_boolean xof_set_start_address(xof *abfd, xof_vma vma) {
  abfd->start_address = vma;
  return true;
}

xof_boolean xof_set_file_flags(xof *abfd, flagword flags) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_wrong_format);
    return false;
  }
  if (xof_read_p(abfd)) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  abfd->flags = flags;
  // Every requested flag must be one the target supports: with 0x12 requested and only 0x10
  // supported, the masked value 0x10 differs and the call fails.
  if ((flags & abfd->xvec->object_flags) != flags) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  return true;
}
