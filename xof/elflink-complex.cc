// Complex relocations: evaluating the expression a STT_RELC/STT_SRELC symbol
// names, and the generic applier of a self-describing bit field.
#include "xof/elflink-complex.h"

#include <cstring>
#include <string>

#include "xof/elf-xof.h"
#include "xof/elfcode.h"
#include "xof/reloc.h"

namespace {

constexpr size_t max_expression = 4096;

bool invalid() {
  xof_set_error(xof_error_invalid_operation);
  return false;
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

enum class op_kind {
  negate,
  shl,
  shr,
  eq,
  ne,
  le,
  ge,
  land,
  lor,
  lnot,
  mod,
  band,
  mul,
  add,
  sub,
  div,
  lt,
  gt,
  bxor,
  bor,
  bnot
};

struct op_row {
  const char *text;
  op_kind kind;
  int arity;
};

// Tried in this order: the two-character forms before the one-character ones.
constexpr op_row operators[] = {
    {"0-", op_kind::negate, 1}, {"<<", op_kind::shl, 2},  {">>", op_kind::shr, 2},
    {"==", op_kind::eq, 2},     {"!=", op_kind::ne, 2},   {"<=", op_kind::le, 2},
    {">=", op_kind::ge, 2},     {"&&", op_kind::land, 2}, {"||", op_kind::lor, 2},
    {"!", op_kind::lnot, 1},    {"%", op_kind::mod, 2},   {"&", op_kind::band, 2},
    {"*", op_kind::mul, 2},     {"+", op_kind::add, 2},   {"-", op_kind::sub, 2},
    {"/", op_kind::div, 2},     {"<", op_kind::lt, 2},    {">", op_kind::gt, 2},
    {"^", op_kind::bxor, 2},    {"|", op_kind::bor, 2},   {"~", op_kind::bnot, 1},
};

// Shifts of 64 places or more give what shifting one place at a time would.
xof_vma shift_right(xof_vma a, xof_vma b, bool is_signed) {
  bool negative = is_signed && static_cast<int64_t>(a) < 0;
  if (b >= 64)
    return negative ? ~xof_vma{0} : 0;
  if (negative)
    return ~(~a >> b);
  return a >> b;
}

// False for a zero divisor.
bool divide(op_kind kind, xof_vma a, xof_vma b, bool is_signed, xof_vma *out) {
  if (b == 0) {
    _xof_error_handler("division by zero in complex symbol");
    return invalid();
  }
  if (!is_signed) {
    *out = kind == op_kind::div ? a / b : a % b;
    return true;
  }
  auto sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
  if (sb == -1) // avoids the overflow of the most negative number divided by -1
    *out = kind == op_kind::div ? 0 - a : 0;
  else
    *out = static_cast<xof_vma>(kind == op_kind::div ? sa / sb : sa % sb);
  return true;
}

bool compare(op_kind kind, xof_vma a, xof_vma b, bool is_signed) {
  auto sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
  switch (kind) {
  case op_kind::le:
    return is_signed ? sa <= sb : a <= b;
  case op_kind::ge:
    return is_signed ? sa >= sb : a >= b;
  case op_kind::lt:
    return is_signed ? sa < sb : a < b;
  default:
    return is_signed ? sa > sb : a > b;
  }
}

bool apply(op_kind kind, xof_vma a, xof_vma b, bool is_signed, xof_vma *out) {
  switch (kind) {
  case op_kind::negate:
    *out = 0 - a;
    return true;
  case op_kind::shl:
    *out = b >= 64 ? 0 : a << b;
    return true;
  case op_kind::shr:
    *out = shift_right(a, b, is_signed);
    return true;
  case op_kind::eq:
    *out = a == b;
    return true;
  case op_kind::ne:
    *out = a != b;
    return true;
  case op_kind::le:
  case op_kind::ge:
  case op_kind::lt:
  case op_kind::gt:
    *out = compare(kind, a, b, is_signed);
    return true;
  case op_kind::land:
    *out = a != 0 && b != 0;
    return true;
  case op_kind::lor:
    *out = a != 0 || b != 0;
    return true;
  case op_kind::lnot:
    *out = a == 0;
    return true;
  case op_kind::mod:
  case op_kind::div:
    return divide(kind, a, b, is_signed, out);
  case op_kind::band:
    *out = a & b;
    return true;
  case op_kind::mul:
    *out = a * b;
    return true;
  case op_kind::add:
    *out = a + b;
    return true;
  case op_kind::sub:
    *out = a - b;
    return true;
  case op_kind::bxor:
    *out = a ^ b;
    return true;
  case op_kind::bor:
    *out = a | b;
    return true;
  case op_kind::bnot:
    *out = ~a;
    return true;
  }
  return invalid();
}

struct eval_context {
  xof *input;
  elf_final_link_info *finfo;
  xof_vma dot;
  Elf_Internal_Sym *isymbuf;
  xof_size_type locsymcount;
  bool is_signed;
};

bool eval(const eval_context &cx, const char **cursor, xof_vma *result);

// "S" or "s", a decimal length, one separator, then that many characters.
bool eval_name(const eval_context &cx, const char **cursor, xof_vma *result) {
  const char *p = *cursor;
  bool section_first = *p++ == 'S';
  size_t len = 0;
  while (*p >= '0' && *p <= '9') {
    len = len * 10 + static_cast<size_t>(*p++ - '0');
    if (len > max_expression)
      return invalid();
  }
  if (*p == '\0' || len + 1 > max_expression)
    return invalid();
  p++;
  if (strnlen(p, len) < len)
    return invalid();
  std::string name(p, len);
  *cursor = p + len;

  asection *sections = cx.finfo != nullptr ? cx.finfo->output_xof->sections : nullptr;
  bool found;
  if (section_first)
    found = resolve_section(name.c_str(), sections, result) ||
            resolve_symbol(name.c_str(), cx.input, cx.finfo, result, cx.isymbuf, cx.locsymcount);
  else
    found = resolve_symbol(name.c_str(), cx.input, cx.finfo, result, cx.isymbuf, cx.locsymcount) ||
            resolve_section(name.c_str(), sections, result);
  if (!found) {
    _xof_error_handler("undefined %s reference in complex symbol: %s",
                       section_first ? "section" : "symbol", name.c_str());
    return false;
  }
  return true;
}

bool eval_operator(const eval_context &cx, const char **cursor, xof_vma *result) {
  for (const op_row &op : operators) {
    size_t n = strlen(op.text);
    if (strncmp(*cursor, op.text, n) != 0)
      continue;
    *cursor += n;
    if (**cursor == ':')
      ++*cursor;
    xof_vma a = 0, b = 0;
    if (!eval(cx, cursor, &a))
      return false;
    if (op.arity == 2) {
      // Exactly one separator; at the end of the text the next operand fails.
      if (**cursor != '\0')
        ++*cursor;
      if (!eval(cx, cursor, &b))
        return false;
    }
    return apply(op.kind, a, b, cx.is_signed, result);
  }
  _xof_error_handler("unknown operator '%c' in complex symbol", **cursor);
  return invalid();
}

bool eval(const eval_context &cx, const char **cursor, xof_vma *result) {
  size_t len = strnlen(*cursor, max_expression + 1);
  if (len < 1 || len > max_expression)
    return invalid();
  const char *p = *cursor;
  switch (*p) {
  case '.':
    *result = cx.dot;
    *cursor = p + 1;
    return true;
  case '#': {
    xof_vma value = 0;
    for (p++; is_hex_digit(*p); p++)
      value = value << 4 | hex_value(*p);
    *result = value;
    *cursor = p;
    return true;
  }
  case 'S':
  case 's':
    return eval_name(cx, cursor, result);
  default:
    return eval_operator(cx, cursor, result);
  }
}

// Reads or writes WORDSZ bytes in chunks of CHUNKSZ, most significant first.
xof_vma get_chunk(xof *input, const xof_byte *p, unsigned chunksz) {
  switch (chunksz) {
  case 1:
    return *p;
  case 2:
    return input->xvec->xof_getx16(p);
  case 4:
    return input->xvec->xof_getx32(p);
  case 8:
    return input->xvec->xof_getx64(p);
  default:
    _xof_abort("elflink-complex.cc", __LINE__, "get_value");
  }
}

void put_chunk(xof *input, xof_vma x, xof_byte *p, unsigned chunksz) {
  switch (chunksz) {
  case 1:
    *p = static_cast<xof_byte>(x);
    return;
  case 2:
    input->xvec->xof_putx16(x, p);
    return;
  case 4:
    input->xvec->xof_putx32(x, p);
    return;
  case 8:
    input->xvec->xof_putx64(x, p);
    return;
  default:
    _xof_abort("elflink-complex.cc", __LINE__, "put_value");
  }
}

} // namespace

xof_boolean eval_symbol(xof_vma *result, const char **cursor, xof *input,
                        elf_final_link_info *finfo, xof_vma dot, Elf_Internal_Sym *isymbuf,
                        xof_size_type locsymcount, xof_boolean is_signed) {
  eval_context cx{input, finfo, dot, isymbuf, locsymcount, is_signed != 0};
  return eval(cx, cursor, result);
}

xof_boolean resolve_section(const char *name, asection *sections, xof_vma *result) {
  for (asection *s = sections; s != nullptr; s = s->next)
    if (strcmp(s->name, name) == 0) {
      *result = s->vma;
      return true;
    }
  for (asection *s = sections; s != nullptr; s = s->next) {
    size_t len = strlen(s->name);
    if (strncmp(s->name, name, len) == 0 && strncmp(name + len, ".end", 4) == 0) {
      *result = s->vma + s->size;
      return true;
    }
  }
  return false;
}

xof_boolean resolve_symbol(const char *name, xof *input, elf_final_link_info *finfo,
                           xof_vma *result, Elf_Internal_Sym *isymbuf, xof_size_type locsymcount) {
  if (input == nullptr || finfo == nullptr)
    return false;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  for (xof_size_type i = 0; isymbuf != nullptr && i < locsymcount; i++) {
    Elf_Internal_Sym *sym = isymbuf + i;
    if (ELF_ST_BIND(sym->st_info) != STB_LOCAL)
      continue;
    const char *candidate =
        xof_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
    if (candidate == nullptr || strcmp(candidate, name) != 0)
      continue;
    asection *sec = finfo->sections[i];
    if (sec == nullptr)
      continue;
    xof_vma value = _xof_elf_rel_local_sym(input, sym, &sec, 0);
    if (sec->output_section == nullptr)
      continue;
    *result = value + sec->output_offset + sec->output_section->vma;
    return true;
  }
  xof_link_hash_entry *h = xof_link_hash_lookup(finfo->info->hash, name, false, false, true);
  if (h == nullptr || (h->type != xof_link_hash_defined && h->type != xof_link_hash_defweak))
    return false;
  asection *sec = h->u.def.section;
  if (sec == nullptr || sec->output_section == nullptr)
    return false;
  *result = h->u.def.value + sec->output_offset + sec->output_section->vma;
  return true;
}

xof_reloc_status_type xof_elf_perform_complex_relocation(xof *input, asection *input_section,
                                                         xof_byte *contents, Elf_Internal_Rela *rel,
                                                         xof_vma relocation) {
  auto encoded = static_cast<uint32_t>(rel->r_addend);
  unsigned start = encoded & 0x3f;
  unsigned len = (encoded >> 6) & 0x3f;
  unsigned wordsz = (encoded >> 18) & 0xf;
  unsigned chunksz = (encoded >> 22) & 0xf;
  bool lsb0 = (encoded >> 27) & 1;
  bool is_signed = (encoded >> 28) & 1;
  bool trunc = (encoded >> 29) & 1;

  xof_vma mask = len >= 64 ? ~xof_vma{0} : (xof_vma{1} << len) - 1;
  int shift = lsb0 ? static_cast<int>(start + 1) - static_cast<int>(len)
                   : static_cast<int>(8 * wordsz) - static_cast<int>(start + len);
  // A field that does not lie inside the section is not touched.
  xof_size_type size = xof_section_input_size(input_section);
  if (rel->r_offset > size || wordsz > size - rel->r_offset)
    return xof_reloc_outofrange;
  xof_byte *field = contents + rel->r_offset;

  xof_vma x = 0;
  for (unsigned off = 0; off < wordsz; off += chunksz ? chunksz : 1)
    x = (chunksz >= 8 ? 0 : x << (8 * chunksz)) | get_chunk(input, field + off, chunksz);

  xof_reloc_status_type status = xof_reloc_ok;
  if (!trunc)
    status = xof_check_overflow(is_signed ? complain_overflow_signed : complain_overflow_unsigned,
                                len, 0, 8 * wordsz, relocation);

  auto shifted = [&](xof_vma v) {
    if (shift < 0 || shift >= 64)
      return xof_vma{0};
    return v << shift;
  };
  x = (x & ~shifted(mask)) | shifted(relocation & mask);

  for (int off = static_cast<int>(wordsz) - static_cast<int>(chunksz ? chunksz : 1); off >= 0;
       off -= static_cast<int>(chunksz ? chunksz : 1)) {
    put_chunk(input, x, field + off, chunksz);
    x = chunksz >= 8 ? 0 : x >> (8 * chunksz);
  }
  return status;
}
