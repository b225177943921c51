// Stand-ins for the PE readers while they are built: recognition answers
// "wrong format", so nothing else here can be reached.
#include "xof/pe-target.h"

#define PENDING _xof_coff_slot_not_built("reading PE images")

asymbol *coff_make_empty_symbol(xof *) { PENDING; }
int coff_sizeof_headers(xof *, xof_link_info *) { PENDING; }
asection *coff_section_from_xof_index(xof *, int) { PENDING; }
coff_symbol_type *coff_symbol_from(xof *, asymbol *) { PENDING; }
pei_section_tdata *pei_section_data_make(xof *, asection *) { PENDING; }
void coff_swap_filehdr_in(xof *, void *, void *) { PENDING; }
xof_boolean styp_to_sec_flags(xof *, void *, const char *, asection *, flagword *) { PENDING; }
void coff_set_alignment_hook(xof *, asection *, void *) { PENDING; }
xof_boolean xof_coff_set_long_section_names_allowed(xof *, int) { PENDING; }
xof_boolean coff_i386_is_local_label_name(xof *, const char *) { PENDING; }
xof_boolean coff_amd64_is_local_label_name(xof *, const char *) { PENDING; }

template <class B> unsigned int peigen<B>::only_swap_filehdr_out(xof *, void *, void *) { PENDING; }
template <class B> void peigen<B>::swap_aouthdr_in(xof *, void *, void *) { PENDING; }
template <class B> unsigned int peigen<B>::swap_aouthdr_out(xof *, void *, void *) { PENDING; }
template <class B> unsigned int peigen<B>::swap_scnhdr_out(xof *, void *, void *) { PENDING; }
template <class B> void peigen<B>::swap_sym_in(xof *, void *, void *) { PENDING; }
template <class B> unsigned int peigen<B>::swap_sym_out(xof *, void *, void *) { PENDING; }
template <class B> void peigen<B>::swap_aux_in(xof *, void *, int, int, int, int, void *) {
  PENDING;
}
template <class B> unsigned int peigen<B>::swap_aux_out(xof *, void *, int, int, int, int, void *) {
  PENDING;
}
template <class B> void peigen<B>::swap_lineno_in(xof *, void *, void *) { PENDING; }
template <class B> unsigned int peigen<B>::swap_lineno_out(xof *, void *, void *) { PENDING; }
template <class B> void peigen<B>::get_symbol_info(xof *, asymbol *, symbol_info *) { PENDING; }
template <class B> xof_boolean peigen<B>::copy_private_xof_data_common(xof *, xof *) { PENDING; }
template <class B>
xof_boolean peigen<B>::copy_private_section_data(xof *, asection *, xof *, asection *) {
  PENDING;
}
template <class B> xof_boolean pe_xof_copy_private_xof_data(xof *, xof *) { PENDING; }
template <class B> xof_boolean coff_bad_format_hook(xof *, void *) { PENDING; }
template <class B> xof_boolean coff_set_arch_mach_hook(xof *, void *) { PENDING; }
template <class B> void coff_swap_scnhdr_in(xof *, void *, void *) { PENDING; }
template <class B> const xof_target *pe_xof_object_p(xof *) {
  xof_set_error(xof_error_wrong_format);
  return nullptr;
}
template <class B> xof_boolean pe_mkobject(xof *) { PENDING; }
template <class B> void *pe_mkobject_hook(xof *, void *, void *) { PENDING; }

#define INSTANTIATE(B)                                                                             \
  template struct peigen<B>;                                                                       \
  template xof_boolean pe_xof_copy_private_xof_data<B>(xof *, xof *);                              \
  template xof_boolean coff_bad_format_hook<B>(xof *, void *);                                     \
  template xof_boolean coff_set_arch_mach_hook<B>(xof *, void *);                                  \
  template void coff_swap_scnhdr_in<B>(xof *, void *, void *);                                     \
  template const xof_target *pe_xof_object_p<B>(xof *);                                            \
  template xof_boolean pe_mkobject<B>(xof *);                                                      \
  template void *pe_mkobject_hook<B>(xof *, void *, void *);
INSTANTIATE(pe_i386_build)
INSTANTIATE(pe_x86_64_build)
