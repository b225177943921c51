// Memory-region attributes and aliases, and the PHDRS entries of scripts.
#include "kn/knlang-region.h"

#include <cstdlib>
#include <cstring>

#include "kn/knexp.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "libostra/xstrdup.h"

// lang_new_phdr appends here and lang_record_phdrs walks from the head, so list order is the order
// in which headers reach the output.
lang_phdr *lang_phdr_list = nullptr;

namespace {
const char default_region[] = "*default*";
constexpr unsigned long PT_LOAD_TYPE = 1;
} // namespace

void lang_memory_region_alias(const char *alias, const char *region_name) {
  if (std::strcmp(region_name, default_region) == 0 || std::strcmp(alias, default_region) == 0)
    einfo("%F%P:%S: error: alias for default memory region\n");

  lang_memory_region_type *region = nullptr;
  for (lang_memory_region_type *r = lang_memory_region_list; r != nullptr; r = r->next)
    for (lang_memory_region_name *n = &r->name_list; n != nullptr; n = n->next) {
      // The first match is kept, but the scan goes on: the alias must still be compared with the
      // names of all the regions.
      if (region == nullptr && std::strcmp(n->name, region_name) == 0)
        region = r;
      if (std::strcmp(n->name, alias) == 0)
        einfo("%F%P:%S: error: redefinition of memory region alias `%s'\n", alias);
    }
  if (region == nullptr)
    einfo("%F%P:%S: error: memory region `%s' for alias `%s' does not exist\n", region_name, alias);

  // The alias goes directly after the region's own name.
  auto *n = static_cast<lang_memory_region_name *>(xmalloc(sizeof(lang_memory_region_name)));
  n->name = xstrdup(alias);
  // The head node is embedded in the region and stays first, since messages and the tests for
  // "*default*" read name_list.name as the region's name.
  n->next = region->name_list.next;
  region->name_list.next = n;
}

// Bits are added to what the region already has. With "rx", lang_memory_default accepts a section
// that is read-only or holds code, as one shared bit is enough, unless it also has a bit in
// not_flags.
void lang_set_flags(lang_memory_region_type *region, const char *flags, int invert) {
  flagword *ptr_flags = invert ? &region->not_flags : &region->flags;
  for (const char *p = flags; *p != '\0'; ++p) {
    switch (*p) {
    case 'A':
    case 'a':
      *ptr_flags |= SECT_ALLOCATE;
      break;
    case 'R':
    case 'r':
      *ptr_flags |= SECT_NOT_WRITABLE;
      break;
    case 'W':
    case 'w':
      *ptr_flags |= SECT_HOLDS_DATA;
      break;
    case 'X':
    case 'x':
      *ptr_flags |= SECT_HOLDS_CODE;
      break;
    case 'L':
    case 'l':
    case 'I':
    case 'i':
      *ptr_flags |= SECT_LOADABLE;
      break;
    default:
      einfo("%P%F: invalid syntax in flags\n");
      break;
    }
  }
}

// The type is evaluated now, but at and flags stay as trees until lang_record_phdrs folds them;
// null means the script gave none. The name is not copied, so it must outlive the list.
void lang_new_phdr(const char *name, etree_type *type, xof_boolean filehdr, xof_boolean phdrs,
                   etree_type *at, etree_type *flags) {
  auto *n = static_cast<lang_phdr *>(xmalloc(sizeof(lang_phdr)));
  n->next = nullptr;
  n->name = name;
  n->type = static_cast<unsigned long>(exp_get_value_int(type, 0, "program header type"));
  n->filehdr = filehdr;
  n->phdrs = phdrs;
  n->at = at;
  n->flags = flags;

  bool hdrs = n->type == PT_LOAD_TYPE && (filehdr || phdrs);
  lang_phdr **pp = &lang_phdr_list;
  for (; *pp != nullptr; pp = &(*pp)->next)
    if (hdrs && (*pp)->type == PT_LOAD_TYPE && !((*pp)->filehdr || (*pp)->phdrs)) {
      einfo("%X%P:%S: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them\n");
      // One message per new entry is enough; the loop still has to run on to reach the tail link.
      hdrs = false;
    }
  *pp = n;
}
