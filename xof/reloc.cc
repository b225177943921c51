// Relocation lookups, field sizes, the overflow test and the routines that put
// a relocated value into a field.
#include "xof/reloc.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>

namespace {

// The mask of the n low bits; shifts by 64 or more give all bits or none.
constexpr xof_vma ones(unsigned int n) { return n >= 64 ? ~xof_vma{0} : (xof_vma{1} << n) - 1; }
constexpr xof_vma shl(xof_vma v, unsigned int n) { return n >= 64 ? 0 : v << n; }
constexpr xof_vma shr(xof_vma v, unsigned int n) { return n >= 64 ? 0 : v >> n; }

// The constructor-table entry of a 32-bit address.
constexpr reloc_howto_type elf_ctor32_howto = {
    .type = 0,
    .rightshift = 0,
    .size = RSIZE_4_BYTES,
    .bitsize = 32,
    .pc_relative = false,
    .bitpos = 0,
    .complain_on_overflow = complain_overflow_dont,
    .special_function = nullptr,
    .name = "VRT32",
    .partial_inplace = false,
    .src_mask = 0xffffffff,
    .dst_mask = 0xffffffff,
    .pcrel_offset = true,
};

// The lookup slots hand out mutable pointers; nobody writes through them.
reloc_howto_type *slot_howto(const reloc_howto_type *howto) {
  return const_cast<reloc_howto_type *>(howto);
}

// A field of a little-endian target on a little-endian host is read and written as it lies:
// the target's readers and writers are not called for every field.
constexpr bool little_host = std::endian::native == std::endian::little;

template <typename T> xof_vma load(const xof_byte *location) {
  T v;
  memcpy(&v, location, sizeof v);
  return v;
}
template <typename T> void store(xof_byte *location, xof_vma x) {
  auto v = static_cast<T>(x);
  memcpy(location, &v, sizeof v);
}

xof_vma read_field(xof *abfd, const xof_byte *location, unsigned int size) {
  const xof_target *xvec = abfd->xvec;
  switch (size) {
  case 1:
    return location[0];
  case 2:
    return xvec->xof_getx16(location);
  case 4:
    if (little_host && xvec->xof_getx32 == xof_getl32)
      return load<uint32_t>(location);
    return xvec->xof_getx32(location);
  case 8:
    if (little_host && xvec->xof_getx64 == xof_getl64)
      return load<uint64_t>(location);
    return xvec->xof_getx64(location);
  default:
    xof_abort();
  }
}

void write_field(xof *abfd, xof_byte *location, unsigned int size, xof_vma x) {
  const xof_target *xvec = abfd->xvec;
  switch (size) {
  case 1:
    location[0] = static_cast<xof_byte>(x);
    break;
  case 2:
    xvec->xof_putx16(x, location);
    break;
  case 4:
    if (little_host && xvec->xof_putx32 == xof_putl32)
      store<uint32_t>(location, x);
    else
      xvec->xof_putx32(x, location);
    break;
  case 8:
    if (little_host && xvec->xof_putx64 == xof_putl64)
      store<uint64_t>(location, x);
    else
      xvec->xof_putx64(x, location);
    break;
  default:
    xof_abort();
  }
}

} // namespace

reloc_howto_type *xof_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code) {
  if (abfd->xvec->reloc_type_lookup == nullptr)
    return nullptr;
  return abfd->xvec->reloc_type_lookup(abfd, code);
}

reloc_howto_type *xof_reloc_name_lookup(xof *abfd, const char *reloc_name) {
  if (abfd->xvec->reloc_name_lookup == nullptr)
    return nullptr;
  return abfd->xvec->reloc_name_lookup(abfd, reloc_name);
}

const char *xof_get_reloc_code_name(xof_reloc_code_real_type code) {
  if (code > XOF_RELOC_UNUSED)
    return nullptr;
  return xof_reloc_code_real_names[code];
}

reloc_howto_type *xof_default_reloc_type_lookup(xof *abfd, xof_reloc_code_real_type code) {
  if (code != XOF_RELOC_CTOR) {
    XOF_FAIL();
    return nullptr;
  }
  switch (xof_arch_bits_per_address(abfd)) {
  case 32:
    return slot_howto(&elf_ctor32_howto);
  case 64:
    // No 64-bit constructor howto exists; the 32-bit one is the best answer.
    XOF_FAIL();
    return slot_howto(&elf_ctor32_howto);
  default:
    XOF_FAIL();
    return nullptr;
  }
}

unsigned int xof_get_reloc_size(const reloc_howto_type *howto) {
  switch (howto->size) {
  case RSIZE_1_BYTE:
    return 1;
  case RSIZE_2_BYTES:
  case -1: // two bytes, negated; applied only by the generic relocation
    return 2;
  case RSIZE_4_BYTES:
  case RSIZE_4_BYTES_NEGATED:
    return 4;
  case RSIZE_NO_FIELD:
    return 0;
  case RSIZE_8_BYTES:
    return 8;
  case RSIZE_16_BYTES:
    return 16;
  default:
    xof_abort();
  }
}

xof_reloc_status_type xof_check_overflow(complain_overflow how, unsigned int bitsize,
                                         unsigned int rightshift, unsigned int addrsize,
                                         xof_vma relocation) {
  xof_vma fieldmask = ones(bitsize);
  xof_vma signmask = ~fieldmask;
  xof_vma addrmask = ones(addrsize) | shl(fieldmask, rightshift);
  xof_vma a = shr(relocation & addrmask, rightshift);

  switch (how) {
  case complain_overflow_dont:
    return xof_reloc_ok;
  case complain_overflow_unsigned:
    return (a & signmask) != 0 ? xof_reloc_overflow : xof_reloc_ok;
  case complain_overflow_signed:
    signmask = ~(fieldmask >> 1);
    [[fallthrough]];
  case complain_overflow_bitfield: {
    // Values whose bits above the field are all ones fit too, so addresses may wrap.
    xof_vma ss = a & signmask;
    if (ss != 0 && ss != (shr(addrmask, rightshift) & signmask))
      return xof_reloc_overflow;
    return xof_reloc_ok;
  }
  }
  xof_abort();
}

xof_reloc_status_type _xof_relocate_contents(const reloc_howto_type *howto, xof *input_xof,
                                             xof_vma relocation, xof_byte *location) {
  if (howto->size < 0)
    relocation = -relocation;

  unsigned int size = xof_get_reloc_size(howto);
  xof_vma x = read_field(input_xof, location, size);

  xof_reloc_status_type flag = xof_reloc_ok;
  if (howto->complain_on_overflow != complain_overflow_dont) {
    xof_vma fieldmask = ones(howto->bitsize);
    xof_vma signmask = ~fieldmask;
    xof_vma addrmask =
        ones(xof_arch_bits_per_address(input_xof)) | shl(fieldmask, howto->rightshift);
    xof_vma a = shr(relocation & addrmask, howto->rightshift);
    xof_vma b = shr(x & howto->src_mask & addrmask, howto->bitpos);
    addrmask = shr(addrmask, howto->rightshift);

    switch (howto->complain_on_overflow) {
    case complain_overflow_signed:
      signmask = ~(fieldmask >> 1);
      [[fallthrough]];
    case complain_overflow_bitfield: {
      xof_vma ss = a & signmask;
      if (ss != 0 && ss != (addrmask & signmask))
        flag = xof_reloc_overflow;
      // The addend already in the field is signed when its top source bit is set.
      ss = shr((~howto->src_mask >> 1) & howto->src_mask, howto->bitpos);
      b = (b ^ ss) - ss;
      xof_vma sum = a + b;
      // Both inputs had one sign and the sum has the other.
      if ((~(a ^ b) & (a ^ sum) & signmask & addrmask) != 0)
        flag = xof_reloc_overflow;
      break;
    }
    case complain_overflow_unsigned: {
      xof_vma sum = (a + b) & addrmask;
      if (((a | b | sum) & signmask) != 0)
        flag = xof_reloc_overflow;
      break;
    }
    default:
      xof_abort();
    }
  }

  relocation = shl(shr(relocation, howto->rightshift), howto->bitpos);
  x = (x & ~howto->dst_mask) | (((x & howto->src_mask) + relocation) & howto->dst_mask);
  write_field(input_xof, location, size, x);
  return flag;
}

xof_reloc_status_type _xof_final_link_relocate(const reloc_howto_type *howto, xof *input_xof,
                                               asection *input_section, xof_byte *contents,
                                               xof_vma address, xof_vma value, xof_vma addend) {
  xof_size_type sz = xof_section_input_size(input_section);
  // Byte-addressed targets, nearly all of them, need no division per relocation.
  unsigned int octets = xof_octets_per_byte(input_xof);
  xof_size_type limit = octets == 1 ? sz : sz / octets;
  xof_size_type field = xof_get_reloc_size(howto);
  if (address > limit || field > limit - address)
    return xof_reloc_outofrange;

  xof_vma relocation = value + addend;
  if (howto->pc_relative) {
    const asection *os = input_section->output_section;
    relocation -= (os != nullptr ? os->vma : 0) + input_section->output_offset;
    if (howto->pcrel_offset)
      relocation -= address;
  }
  return _xof_relocate_contents(howto, input_xof, relocation, contents + address);
}

void _xof_clear_contents(const reloc_howto_type *howto, xof *input_xof, xof_byte *location) {
  unsigned int size = xof_get_reloc_size(howto);
  if (size == 0)
    return;
  xof_vma x = read_field(input_xof, location, size);
  write_field(input_xof, location, size, x & ~howto->dst_mask);
}

// A range or location list ends at its first pair of zeros, so a pair whose
// code was discarded must not read as zeros there: it gets 1, an empty range,
// and the entries after it stay in the list.
static bool ends_at_zero_pair(const asection *sec) {
  return sec->name != nullptr &&
         (strcmp(sec->name, ".debug_ranges") == 0 || strcmp(sec->name, ".debug_loc") == 0);
}

void _xof_clear_discarded_field(const reloc_howto_type *howto, xof *input_xof,
                                const asection *input_section, xof_byte *location) {
  _xof_clear_contents(howto, input_xof, location);
  unsigned int size = xof_get_reloc_size(howto);
  if (size == 0 || !ends_at_zero_pair(input_section))
    return;
  xof_vma x = read_field(input_xof, location, size);
  write_field(input_xof, location, size, x | (1 & howto->dst_mask));
}

namespace {

// One stand-in per row, made the first time a reader needs it.
std::map<const reloc_howto_type *, reloc_howto_type> &unknown_type_stand_ins() {
  static std::map<const reloc_howto_type *, reloc_howto_type> stand_ins;
  return stand_ins;
}

} // namespace

const reloc_howto_type *_xof_unknown_type_stand_in(const reloc_howto_type *row) {
  return &unknown_type_stand_ins().try_emplace(row, *row).first->second;
}

bool _xof_is_unknown_type_stand_in(const reloc_howto_type *howto) {
  for (const auto &entry : unknown_type_stand_ins())
    if (&entry.second == howto)
      return true;
  return false;
}
