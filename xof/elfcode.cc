// Class-independent converters of the symbol-version records.
#include "xof/elfcode.h"

// Converts the symbol-version records between their file bytes and internal structs, one field at
// a time through the header accessors of the file's target vector, so both byte orders work. Both
// ELF classes share these layouts, which is why the functions are not templates. Each one handles
// a single record: offsets to further records are copied as plain numbers, and following them and
// checking their range is up to the caller. The reading functions set only the fields they name,
// leaving anything else in the destination as it was.
void _xof_elf_swap_verdef_in(xof *abfd, const Elf_External_Verdef *src, Elf_Internal_Verdef *dst) {
  dst->vd_version = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vd_version));
  dst->vd_flags = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vd_flags));
  dst->vd_ndx = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vd_ndx));
  dst->vd_cnt = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vd_cnt));
  dst->vd_hash = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vd_hash));
  dst->vd_aux = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vd_aux));
  dst->vd_next = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vd_next));
}

// The target vector decides the byte order: a vd_cnt of 2 is stored as 02 00 in a little-endian
// file and 00 02 in a big-endian one.
void _xof_elf_swap_verdef_out(xof *abfd, const Elf_Internal_Verdef *src, Elf_External_Verdef *dst) {
  elf_h_put_16(abfd, src->vd_version, dst->vd_version);
  elf_h_put_16(abfd, src->vd_flags, dst->vd_flags);
  elf_h_put_16(abfd, src->vd_ndx, dst->vd_ndx);
  elf_h_put_16(abfd, src->vd_cnt, dst->vd_cnt);
  elf_h_put_32(abfd, src->vd_hash, dst->vd_hash);
  elf_h_put_32(abfd, src->vd_aux, dst->vd_aux);
  elf_h_put_32(abfd, src->vd_next, dst->vd_next);
}

// vda_name is an offset into a string table, not a pointer; the text is not looked up here.
void _xof_elf_swap_verdaux_in(xof *abfd, const Elf_External_Verdaux *src,
                              Elf_Internal_Verdaux *dst) {
  dst->vda_name = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vda_name));
  dst->vda_next = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vda_next));
}

// vda_next is written as given, so the caller must have laid out the chain and set 0 in its last
// record.
void _xof_elf_swap_verdaux_out(xof *abfd, const Elf_Internal_Verdaux *src,
                               Elf_External_Verdaux *dst) {
  elf_h_put_32(abfd, src->vda_name, dst->vda_name);
  elf_h_put_32(abfd, src->vda_next, dst->vda_next);
}

// vn_cnt and the vn_aux and vn_next offsets are taken from the file unchecked against each other,
// so a walk over the records needs its own bounds.
void _xof_elf_swap_verneed_in(xof *abfd, const Elf_External_Verneed *src,
                              Elf_Internal_Verneed *dst) {
  dst->vn_version = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vn_version));
  dst->vn_cnt = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vn_cnt));
  dst->vn_file = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vn_file));
  dst->vn_aux = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vn_aux));
  dst->vn_next = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vn_next));
}

// Writes the fixed-size record alone; its vernaux entries each need a call of
// _xof_elf_swap_vernaux_out.
void _xof_elf_swap_verneed_out(xof *abfd, const Elf_Internal_Verneed *src,
                               Elf_External_Verneed *dst) {
  elf_h_put_16(abfd, src->vn_version, dst->vn_version);
  elf_h_put_16(abfd, src->vn_cnt, dst->vn_cnt);
  elf_h_put_32(abfd, src->vn_file, dst->vn_file);
  elf_h_put_32(abfd, src->vn_aux, dst->vn_aux);
  elf_h_put_32(abfd, src->vn_next, dst->vn_next);
}

// vna_other carries the version number that versym entries use to refer to this record.
void _xof_elf_swap_vernaux_in(xof *abfd, const Elf_External_Vernaux *src,
                              Elf_Internal_Vernaux *dst) {
  dst->vna_hash = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vna_hash));
  dst->vna_flags = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vna_flags));
  dst->vna_other = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vna_other));
  dst->vna_name = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vna_name));
  dst->vna_next = static_cast<std::uint32_t>(elf_h_get_32(abfd, src->vna_next));
}

// vna_hash is copied, not computed, so it must already match the name that vna_name refers to.
void _xof_elf_swap_vernaux_out(xof *abfd, const Elf_Internal_Vernaux *src,
                               Elf_External_Vernaux *dst) {
  elf_h_put_32(abfd, src->vna_hash, dst->vna_hash);
  elf_h_put_16(abfd, src->vna_flags, dst->vna_flags);
  elf_h_put_16(abfd, src->vna_other, dst->vna_other);
  elf_h_put_32(abfd, src->vna_name, dst->vna_name);
  elf_h_put_32(abfd, src->vna_next, dst->vna_next);
}

// Keeps all 16 bits, including the hidden flag 0x8000: a stored 0x8002 stays 0x8002 and means
// version 2, hidden. The symbol reader puts this value into the symbol's version unmasked.
void _xof_elf_swap_versym_in(xof *abfd, const Elf_External_Versym *src, Elf_Internal_Versym *dst) {
  dst->vs_vers = static_cast<std::uint16_t>(elf_h_get_16(abfd, src->vs_vers));
}

// The hidden flag must already be part of vs_vers, as nothing is added here.
void _xof_elf_swap_versym_out(xof *abfd, const Elf_Internal_Versym *src, Elf_External_Versym *dst) {
  elf_h_put_16(abfd, src->vs_vers, dst->vs_vers);
}
