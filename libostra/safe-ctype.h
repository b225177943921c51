#ifndef LIBOSTRA_SAFE_CTYPE_H
#define LIBOSTRA_SAFE_CTYPE_H

#include <array>

// Locale-independent character classes over the 256 byte values; bytes of 0x80
// and above belong to no class.
enum : unsigned short {
  _sch_isblank = 0x0001, // space and tab
  _sch_iscntrl = 0x0002,
  _sch_isdigit = 0x0004,
  _sch_islower = 0x0008,
  _sch_isprint = 0x0010,
  _sch_ispunct = 0x0020,
  _sch_isspace = 0x0040,
  _sch_isupper = 0x0080,
  _sch_isxdigit = 0x0100,
  _sch_isidst = 0x0200, // letters and '_'
  _sch_isvsp = 0x0400,  // newline and carriage return
  _sch_isnvsp = 0x0800, // space, tab, vertical tab, form feed and NUL

  _sch_isalpha = _sch_isupper | _sch_islower,
  _sch_isalnum = _sch_isalpha | _sch_isdigit,
  _sch_isidnum = _sch_isidst | _sch_isdigit,
  _sch_isgraph = _sch_isalnum | _sch_ispunct,
  _sch_iscppsp = _sch_isvsp | _sch_isnvsp,
};

extern const std::array<unsigned short, 256> _sch_istable;
// Change only the 26 ASCII letters.
extern const std::array<unsigned char, 256> _sch_tolower;
extern const std::array<unsigned char, 256> _sch_toupper;

inline bool _sch_test(int c, unsigned short bits) { return (_sch_istable[c & 0xff] & bits) != 0; }

#define ISALPHA(c) _sch_test(c, _sch_isalpha)
#define ISALNUM(c) _sch_test(c, _sch_isalnum)
#define ISBLANK(c) _sch_test(c, _sch_isblank)
#define ISCNTRL(c) _sch_test(c, _sch_iscntrl)
#define ISDIGIT(c) _sch_test(c, _sch_isdigit)
#define ISGRAPH(c) _sch_test(c, _sch_isgraph)
#define ISLOWER(c) _sch_test(c, _sch_islower)
#define ISPRINT(c) _sch_test(c, _sch_isprint)
#define ISPUNCT(c) _sch_test(c, _sch_ispunct)
#define ISSPACE(c) _sch_test(c, _sch_isspace)
#define ISUPPER(c) _sch_test(c, _sch_isupper)
#define ISXDIGIT(c) _sch_test(c, _sch_isxdigit)
#define ISIDNUM(c) _sch_test(c, _sch_isidnum)
#define ISIDST(c) _sch_test(c, _sch_isidst)
#define IS_VSPACE(c) _sch_test(c, _sch_isvsp)
#define IS_NVSPACE(c) _sch_test(c, _sch_isnvsp)
#define IS_SPACE_OR_NUL(c) _sch_test(c, _sch_iscppsp)

#define TOLOWER(c) _sch_tolower[(c)&0xff]
#define TOUPPER(c) _sch_toupper[(c)&0xff]

#endif
