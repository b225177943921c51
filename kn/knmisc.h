// The message printer: every diagnostic and every line of the map file.
#ifndef KN_KNMISC_H
#define KN_KNMISC_H

#include <cstdarg>
#include <cstdio>
#include <string>

struct xof;

// Standard error; counts as a warning under --fatal-warnings.
void einfo(const char *fmt, ...);
// Standard output.
void info_msg(const char *fmt, ...);
// The map file; nothing when none is open.
void minfo(const char *fmt, ...);
void lfinfo(FILE *file, const char *fmt, ...);
void vfinfo(FILE *fp, const char *fmt, va_list ap, bool is_warning);

// What %B prints for ABFD (null: the linker itself) and %T for the symbol NAME,
// appended to OUT.
void append_xof_name(std::string &out, const xof *abfd);
void append_symbol_name(std::string &out, const char *name);

void print_nl(void);
void print_space(void);

[[noreturn]] void kn_abort(const char *file, int line, const char *fn);
void info_assert(const char *file, int line);

#endif
