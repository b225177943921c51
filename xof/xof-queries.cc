// Object-level queries that sit above the formats.
#include "xof/xof-queries.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle.h"
#include "xof/elf-xof.h"
#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/linker-final.h"

namespace {

// The back-end table of an ELF vector, or null for other formats.
const elf_backend_data *elf_backend(const xof_target *target) {
  // The flavour decides what backend_data points to, so the cast below holds only after this test.
  if (target->flavour != xof_target_elf_flavour)
    return nullptr;
  return static_cast<const elf_backend_data *>(target->backend_data);
}

// The ELF data of an ELF object, or null for other formats.
elf_obj_tdata *elf_data(const xof *abfd) {
  if (abfd->xvec->flavour != xof_target_elf_flavour)
    return nullptr;
  return elf_tdata(abfd);
}

// Whether addresses of the object need 64 bits when printed: by the ELF class
// when there is one, else by the architecture.
bool prints_64_bits(xof *abfd) {
  // The ELF class wins over the architecture: an ELFCLASS32 object prints 8 digits even if its
  // architecture has 64-bit addresses.
  const elf_backend_data *bed = elf_backend(abfd->xvec);
  if (bed != nullptr && bed->s != nullptr)
    return bed->s->elfclass != ELFCLASS32;
  return xof_arch_bits_per_address(abfd) > 32;
}

// Allocated with malloc, so a caller of xof_demangle frees this copy the same way as a demangled
// result. Null when memory runs out.
char *copy_string(const char *text) {
  size_t size = strlen(text) + 1;
  auto copy = static_cast<char *>(malloc(size));
  if (copy != nullptr)
    memcpy(copy, text, size);
  return copy;
}

enum class page_size { max, common };

// An unknown emulation and a target that is not ELF both answer 0.
xof_vma get_page_size(const char *emul, page_size which) {
  const xof_target *target = xof_find_target(emul, nullptr);
  const elf_backend_data *bed = target != nullptr ? elf_backend(target) : nullptr;
  if (bed == nullptr)
    return 0;
  return which == page_size::max ? bed->maxpagesize : bed->commonpagesize;
}

// The target and the other byte orders of its format share the setting.
void set_page_size(const char *emul, page_size which, xof_vma size) {
  // 0 is what the getters answer for a target that is not ELF: a link whose
  // emulation is not ELF keeps the output back end's own sizes.
  if (size == 0)
    return;
  // An unknown emulation gives null and the loop does nothing. The sizes are written into the
  // back-end table itself, so the change holds for every object that uses these targets, open or
  // yet to be opened.
  const xof_target *first = xof_find_target(emul, nullptr);
  for (const xof_target *target = first; target != nullptr;) {
    if (const elf_backend_data *bed = elf_backend(target)) {
      if (which == page_size::max)
        bed->maxpagesize = size;
      else
        bed->commonpagesize = size;
    }
    target = target->alternative_target;
    // The alternatives may form a ring: when a little-endian and a big-endian target point at each
    // other, the walk sets both and stops on meeting the first again. Without this test it would
    // never end.
    if (target == first)
      break;
  }
}

} // namespace

const char *xof_section_group_name(asection *sec) {
  xof *owner = sec->owner;
  if (owner == nullptr || owner->xvec == nullptr)
    return nullptr;
  if (owner->xvec->flavour == xof_target_coff_flavour) {
    const coff_comdat_info *ci = xof_coff_get_comdat_section(owner, sec);
    return ci != nullptr ? ci->name : nullptr;
  }
  if (owner->xvec->flavour != xof_target_elf_flavour)
    return nullptr;
  const xof_elf_section_data *esd = elf_section_data(sec);
  // A null next_in_group means the section is in no group. The flag test leaves out the section
  // that holds the group table itself, even when its next_in_group is set.
  if (esd == nullptr || esd->next_in_group == nullptr || (sec->flags & SECT_GROUP_TABLE) != 0)
    return nullptr;
  return elf_group_name(esd);
}

bool xof_section_is_zdebug(const asection *sec) {
  // 7 is the length of ".zdebug", so ".zdebug_info" matches and ".debug_info" does not.
  return sec->name != nullptr && std::strncmp(sec->name, ".zdebug", 7) == 0;
}

bool xof_section_is_compressed(const asection *sec) {
  // The name test needs neither an owner nor ELF data, so a .zdebug section counts as compressed
  // in any format.
  if (xof_section_is_zdebug(sec))
    return true;
  const xof *owner = sec->owner;
  // The order matters: the flavour must be known to be ELF before elf_section_data is used, and
  // that data must exist before its header is read below.
  if (owner == nullptr || owner->xvec == nullptr ||
      owner->xvec->flavour != xof_target_elf_flavour || elf_section_data(sec) == nullptr)
    return false;
  return (elf_section_data(sec)->this_hdr.sh_flags & SHF_COMPRESSED) != 0;
}

// Always returns false, so a caller can return the result directly as its own failure. SEC needs
// an owner, because the default error handler aborts on a null %B argument.
xof_boolean _xof_refuse_compressed_section(asection *sec) {
  if (xof_section_is_zdebug(sec))
    _xof_error_handler("%B: section `%A' is compressed (a .zdebug section), which cannot be linked",
                       sec->owner, sec);
  else
    _xof_error_handler("%B: section `%A' is compressed (SHF_COMPRESSED), which cannot be linked",
                       sec->owner, sec);
  // Set after the report, so that nothing the handler does can leave another code behind.
  xof_set_error(xof_error_bad_value);
  return false;
}

// Drops the target's leading character, splits the rest into prefix, mangled name and version
// suffix, demangles only the middle and joins the parts again. With '_' as the leading character,
// "__Z3foov@@V1" leaves "_Z3foov" for the demangler; if that becomes "foo()", the result is
// "foo()@@V1".
char *xof_demangle(xof *abfd, const char *name, int options) {
  bool skip_lead = false;
  if (abfd != nullptr && abfd->xvec->symbol_leading_char != '\0' &&
      name[0] == abfd->xvec->symbol_leading_char) {
    ++name;
    skip_lead = true;
  }

  // Compiler-made prefixes such as "." and "$" and a version suffix "@..." are
  // kept as they are around the demangled text.
  size_t pre_len = strspn(name, ".$");
  const char *pre = name;
  const char *rest = name + pre_len;
  const char *suf = strchr(rest, '@');

  char *alloc = nullptr;
  if (suf != nullptr) {
    size_t len = suf - rest;
    // The demangler needs a terminated string and the caller's name must not be changed, so the
    // part before '@' is copied out.
    alloc = static_cast<char *>(malloc(len + 1));
    if (alloc == nullptr)
      return nullptr;
    memcpy(alloc, rest, len);
    alloc[len] = '\0';
    rest = alloc;
  }

  char *res = ostra::cplus_demangle(rest, options);
  // pre and suf point into the caller's name, not into this copy, so they stay usable below; rest
  // may not be read any more.
  free(alloc);

  // A name that does not demangle still loses its leading character, so "_main" comes back as
  // "main", with any prefix and suffix in place. Null is left for names that had no such
  // character.
  if (res == nullptr)
    return skip_lead ? copy_string(name) : nullptr;
  // With nothing to put around the text, the demangler's own heap block goes to the caller.
  if (pre_len == 0 && suf == nullptr)
    return res;

  size_t res_len = strlen(res);
  size_t suf_len = suf != nullptr ? strlen(suf) : 0;
  // For ".", "foo()" and "@V1" this is 1 + 5 + 3 + 1 = 10 bytes, the last one for the terminator.
  auto final = static_cast<char *>(malloc(pre_len + res_len + suf_len + 1));
  if (final != nullptr) {
    memcpy(final, pre, pre_len);
    memcpy(final + pre_len, res, res_len);
    if (suf_len != 0)
      memcpy(final + pre_len + res_len, suf, suf_len);
    final[pre_len + res_len + suf_len] = '\0';
  }
  // Freed whether or not the joined string could be allocated.
  free(res);
  return final;
}

xof_vma xof_emul_get_maxpagesize(const char *emul) { return get_page_size(emul, page_size::max); }

void xof_emul_set_maxpagesize(const char *emul, xof_vma size) {
  set_page_size(emul, page_size::max, size);
}

xof_vma xof_emul_get_commonpagesize(const char *emul) {
  return get_page_size(emul, page_size::common);
}

void xof_emul_set_commonpagesize(const char *emul, xof_vma size) {
  set_page_size(emul, page_size::common, size);
}

void xof_fprintf_vma(xof *abfd, void *stream, xof_vma value) {
  FILE *file = static_cast<FILE *>(stream);
  // The width is fixed at 16 or 8 digits. The mask drops the upper half, so a sign-extended
  // 0xffffffff80000000 prints as 80000000 for a 32-bit object.
  if (prints_64_bits(abfd))
    fprintf(file, "%016" PRIx64, value);
  else
    fprintf(file, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
}

// BUF must have room for 17 bytes for a 64-bit object and 9 otherwise, terminator included.
void xof_sprintf_vma(xof *abfd, char *buf, xof_vma value) {
  if (prints_64_bits(abfd))
    sprintf(buf, "%016" PRIx64, value);
  else
    sprintf(buf, "%08lx", static_cast<unsigned long>(value & 0xffffffff));
}

xof_vma xof_scan_vma(const char *string, const char **end, int base) {
  char *stop;
  // strtoull rules apply: base 0 goes by a 0x or 0 prefix, an overflowing number gives the largest
  // value, and text without digits gives 0 with the end left at STRING, which is how a caller can
  // tell it from a real 0.
  xof_vma value = strtoull(string, &stop, base);
  if (end != nullptr)
    *end = stop;
  return value;
}

// Answers -1 when there is no ELF back end to ask; unlike xof_get_sign_extend_vma, it sets no
// error code then.
int xof_get_arch_size(xof *abfd) {
  const elf_backend_data *bed = elf_backend(abfd->xvec);
  if (bed != nullptr && bed->s != nullptr)
    return bed->s->arch_size;
  return -1;
}

// Answers 1 or 0, or -1 with wrong_format set when it cannot tell. An ELF back end states the
// answer itself; other formats are recognized by target name.
int xof_get_sign_extend_vma(xof *abfd) {
  const elf_backend_data *bed = elf_backend(abfd->xvec);
  if (bed != nullptr)
    return bed->sign_extend_vma;

  const char *name = abfd->xvec->name;
  static const char *const sign_extended[] = {
      "pe-i386",
      "pei-i386",
      "pe-x86-64",
      "pei-x86-64",
      "pe-arm-wince-little",
      "pei-arm-wince-little",
  };
  for (const char *candidate : sign_extended)
    if (strcmp(name, candidate) == 0)
      return 1;
  // sizeof counts the terminator, so 10 - 1 = 9 characters are compared and any name that begins
  // this way matches, while the list above needs the whole name.
  if (strncmp(name, "coff-go32", sizeof "coff-go32" - 1) == 0)
    return 1;
  if (strncmp(name, "mach-o", sizeof "mach-o" - 1) == 0)
    return 0;
  xof_set_error(xof_error_wrong_format);
  return -1;
}

long xof_get_reloc_upper_bound(xof *abfd, asection *asect) {
  // Only an object's relocations can be asked for; the check comes before the vector's slot is
  // called.
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  return abfd->xvec->_get_reloc_upper_bound(abfd, asect);
}

long xof_canonicalize_reloc(xof *abfd, asection *asect, arelent **location, asymbol **symbols) {
  if (abfd->format != xof_object) {
    xof_set_error(xof_error_invalid_operation);
    return -1;
  }
  return abfd->xvec->_xof_canonicalize_reloc(abfd, asect, location, symbols);
}

void xof_set_reloc(xof *, asection *asect, arelent **location, unsigned int count) {
  // An absent side record already reads as a null array, so storing null makes no record. When a
  // record exists, null must still be stored to replace the earlier array.
  if (location != nullptr || asect->extra != nullptr) {
    xof_section_extra *extra = xof_section_extra_of(asect);
    if (extra != nullptr)
      extra->orelocation = location;
  }
  asect->reloc_count = count;
}

xof_byte *xof_get_relocated_section_contents(xof *abfd, xof_link_info *link_info,
                                             xof_link_order *link_order, xof_byte *data,
                                             xof_boolean relocatable, asymbol **symbols) {
  xof *owner = abfd;
  // The input section may be of another format than the output, so its owner's vector does the
  // work, while the output object is still passed as the first argument.
  if (link_order->type == xof_indirect_link_order)
    owner = link_order->u.indirect.section->owner;
  return owner->xvec->_xof_get_relocated_section_contents(abfd, link_info, link_order, data,
                                                          relocatable, symbols);
}

xof_boolean xof_record_phdr(xof *abfd, unsigned long type, xof_boolean flags_valid, flagword flags,
                            xof_boolean at_valid, xof_vma at, xof_boolean includes_filehdr,
                            xof_boolean includes_phdrs, unsigned int count, asection **secs) {
  // Other formats have nowhere to keep the request, which counts as success.
  if (abfd->xvec->flavour != xof_target_elf_flavour)
    return true;
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (tdata == nullptr) {
    xof_set_error(xof_error_invalid_operation);
    return false;
  }

  // The record ends in room for `count` section pointers (at least one).
  xof_size_type size = offsetof(elf_segment_map, sections) +
                       static_cast<xof_size_type>(count == 0 ? 1 : count) * sizeof(asection *);
  // The block belongs to the object's pool. It comes zeroed, so its next pointer is null and ends
  // the list it is appended to.
  auto m = static_cast<elf_segment_map *>(xof_zalloc(abfd, size));
  if (m == nullptr)
    return false;

  m->p_type = type;
  m->p_flags = flags;
  m->p_paddr = at;
  m->p_flags_valid = flags_valid;
  m->p_paddr_valid = at_valid;
  m->includes_filehdr = includes_filehdr;
  m->includes_phdrs = includes_phdrs;
  m->count = count;
  // With a count of 0, secs is not read and may be null.
  if (count > 0)
    memcpy(m->sections, secs, count * sizeof(asection *));

  // Walking the address of each link lets an empty list and a filled one be handled alike.
  // Appending at the end keeps the segments in the order of the calls.
  elf_segment_map **tail = &tdata->segment_map;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = m;
  return true;
}

// The small-data settings live in the format data of ELF (and ECOFF, which this
// system does not read) objects.
void xof_set_gp_size(xof *abfd, unsigned int i) {
  if (abfd->format != xof_object)
    return;
  if (elf_obj_tdata *tdata = elf_data(abfd))
    tdata->gp_size = i;
}

unsigned int xof_get_gp_size(xof *abfd) {
  if (abfd->format != xof_object)
    return 0;
  elf_obj_tdata *tdata = elf_data(abfd);
  return tdata != nullptr ? tdata->gp_size : 0;
}

xof_vma _xof_get_gp_value(xof *abfd) {
  // Unlike xof_get_gp_size, this accepts a null object, while the setter below aborts on one.
  if (abfd == nullptr || abfd->format != xof_object)
    return 0;
  elf_obj_tdata *tdata = elf_data(abfd);
  return tdata != nullptr ? tdata->gp : 0;
}

void _xof_set_gp_value(xof *abfd, xof_vma v) {
  if (abfd == nullptr)
    xof_abort();
  if (abfd->format != xof_object)
    return;
  if (elf_obj_tdata *tdata = elf_data(abfd))
    tdata->gp = v;
}

xof_boolean xof_alt_mach_code(xof *abfd, int alternative) {
  const elf_backend_data *bed = elf_backend(abfd->xvec);
  elf_obj_tdata *tdata = elf_data(abfd);
  if (bed == nullptr || tdata == nullptr)
    return false;

  int code;
  switch (alternative) {
  case 0:
    code = bed->elf_machine_code;
    break;
  case 1:
    code = bed->elf_machine_alt1;
    break;
  case 2:
    code = bed->elf_machine_alt2;
    break;
  default:
    return false;
  }
  // A code of 0 in the table means the back end has no such alternative; the header is then left
  // as it was. The main code is exempt from this test.
  if (alternative != 0 && code == 0)
    return false;
  // Only the header in memory changes, so this must come before the header is written out, and
  // elf_header must already exist.
  tdata->elf_header->e_machine = code;
  return true;
}
