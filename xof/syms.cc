// Generic symbol operations and the one-letter symbol classes of listings.
#include "xof/syms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libostra/safe-ctype.h"
#include "xof/xof-queries.h"

asymbol *_xof_generic_make_empty_symbol(xof *abfd) {
  auto symbol = static_cast<asymbol *>(xof_zalloc(abfd, sizeof(asymbol)));
  if (symbol != nullptr)
    symbol->the_xof = abfd;
  return symbol;
}

xof_boolean xof_set_symtab(xof *abfd, asymbol **location, unsigned int symcount) {
  if (abfd->format != xof_object || xof_read_p(abfd)) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }
  abfd->outsymbols = location;
  abfd->symcount = symcount;
  return true;
}

xof_boolean xof_is_local_label(xof *abfd, asymbol *sym) {
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_NAMES_SECTION | SYM_FILE_NAME)) != 0)
    return false;
  if (sym->name == nullptr)
    return false;
  return abfd->xvec->_xof_is_local_label_name(abfd, sym->name);
}

long _xof_generic_read_minisymbols(xof *abfd, xof_boolean dynamic, void **minisymsp,
                                   unsigned int *sizep) {
  long storage = dynamic ? abfd->xvec->_xof_get_dynamic_symtab_upper_bound(abfd)
                         : abfd->xvec->_xof_get_symtab_upper_bound(abfd);
  if (storage == 0)
    return 0;

  asymbol **syms = nullptr;
  if (storage > 0)
    syms = static_cast<asymbol **>(xof_malloc(storage));
  if (syms != nullptr) {
    long symcount = dynamic ? abfd->xvec->_xof_canonicalize_dynamic_symtab(abfd, syms)
                            : abfd->xvec->_xof_canonicalize_symtab(abfd, syms);
    if (symcount >= 0) {
      *minisymsp = syms;
      *sizep = sizeof(asymbol *);
      return symcount;
    }
  }

  xof_set_error(xof_error_no_symbols);
  free(syms);
  return -1;
}

asymbol *_xof_generic_minisymbol_to_symbol(xof *, xof_boolean, const void *minisym, asymbol *) {
  return *static_cast<asymbol *const *>(minisym);
}

namespace {

struct section_to_type {
  const char *section;
  char type;
};

// Section-name prefixes and the class letter they give, first match wins.
constexpr section_to_type stt[] = {
    {".bss", 'b'},     {"code", 't'},   {".data", 'd'},   {"*DEBUG*", 'N'},  {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'}, {".fini", 't'},   {".idata", 'i'},   {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'}, {".rodata", 'r'}, {".sbss", 's'},    {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},  {"vars", 'd'},    {"zerovars", 'b'}, {nullptr, 0},
};

char coff_section_type(const char *name) {
  for (const section_to_type *t = stt; t->section != nullptr; ++t)
    if (strncmp(name, t->section, strlen(t->section)) == 0)
      return t->type;
  return '?';
}

char decode_section_type(const asection *section) {
  if (section->flags & SECT_HOLDS_CODE)
    return 't';
  if (section->flags & SECT_HOLDS_DATA) {
    if (section->flags & SECT_NOT_WRITABLE)
      return 'r';
    if (section->flags & SECT_SHORT_DATA)
      return 'g';
    return 'd';
  }
  if ((section->flags & SECT_CONTENTS_PRESENT) == 0)
    return (section->flags & SECT_SHORT_DATA) ? 's' : 'b';
  if (section->flags & SECT_DEBUG_INFO)
    return 'N';
  if (section->flags & SECT_NOT_WRITABLE)
    return 'n';
  return '?';
}

} // namespace

int xof_decode_symclass(asymbol *symbol) {
  const asection *section = symbol->section;
  if (section != nullptr) {
    if (section->flags & SECT_HOLDS_COMMONS)
      return 'C';
    if (xof_is_und_section(section)) {
      if (symbol->flags & SYM_WEAK)
        return (symbol->flags & SYM_DATA_OBJECT) ? 'v' : 'w';
      return 'U';
    }
    if (xof_is_ind_section(section))
      return 'I';
  }
  if (symbol->flags & SYM_IFUNC_TYPE)
    return 'i';
  if (symbol->flags & SYM_WEAK)
    return (symbol->flags & SYM_DATA_OBJECT) ? 'V' : 'W';
  if (symbol->flags & SYM_UNIQUE_BINDING)
    return 'u';
  if ((symbol->flags & (SYM_LOCAL | SYM_GLOBAL)) == 0)
    return '?';

  char c;
  if (section == nullptr)
    c = '?';
  else if (xof_is_abs_section(section))
    c = 'a';
  else {
    c = coff_section_type(section->name);
    if (c == '?')
      c = decode_section_type(section);
  }
  if (symbol->flags & SYM_GLOBAL)
    c = TOUPPER(c);
  return c;
}

xof_boolean xof_is_undefined_symclass(int symclass) {
  return symclass == 'U' || symclass == 'w' || symclass == 'v';
}

void xof_symbol_info(asymbol *symbol, symbol_info *ret) {
  ret->type = xof_decode_symclass(symbol);
  if (xof_is_undefined_symclass(ret->type))
    ret->value = 0;
  else if (symbol->section != nullptr)
    ret->value = symbol->section->vma + symbol->value;
  else
    ret->value = symbol->value;
  ret->name = symbol->name;
}

void xof_print_symbol_vandf(xof *abfd, void *arg, asymbol *symbol) {
  FILE *file = static_cast<FILE *>(arg);
  flagword type = symbol->flags;

  if (symbol->section != nullptr)
    xof_fprintf_vma(abfd, file, symbol->value + symbol->section->vma);
  else
    xof_fprintf_vma(abfd, file, symbol->value);

  char binding = ' ';
  if ((type & SYM_LOCAL) && (type & SYM_GLOBAL))
    binding = '!';
  else if (type & SYM_LOCAL)
    binding = 'l';
  else if (type & SYM_GLOBAL)
    binding = 'g';
  else if (type & SYM_UNIQUE_BINDING)
    binding = 'u';

  char indirect = ' ';
  if (type & SYM_ALIAS_LINK)
    indirect = 'I';
  else if (type & SYM_IFUNC_TYPE)
    indirect = 'i';

  char debug = ' ';
  if (type & SYM_DEBUG_ENTRY)
    debug = 'd';
  else if (type & SYM_FROM_DYNSYM)
    debug = 'D';

  char kind = ' ';
  if (type & SYM_FUNC_TYPE)
    kind = 'F';
  else if (type & SYM_FILE_NAME)
    kind = 'f';
  else if (type & SYM_DATA_OBJECT)
    kind = 'O';

  fprintf(file, " %c%c%c%c%c%c%c", binding, (type & SYM_WEAK) ? 'w' : ' ',
          (type & SYM_SET_ELEMENT) ? 'C' : ' ', (type & SYM_LINK_WARNING) ? 'W' : ' ', indirect,
          debug, kind);
}

int cmpindexentry(const void *a, const void *b) {
  const indexentry *contestantA = static_cast<const indexentry *>(a);
  const indexentry *contestantB = static_cast<const indexentry *>(b);
  if (contestantA->val < contestantB->val)
    return -1;
  if (contestantA->val > contestantB->val)
    return 1;
  return 0;
}
