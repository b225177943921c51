// Printing a COFF symbol with its native entry, aux entries and lines.
#include <cstdio>

#include "xof/libcoff.h"
#include "xof/libxof.h"
#include "xof/syms.h"
#include "xof/xof-queries.h"

namespace {

// Class 111 also carries a function's aux record in the flavour that uses it.
constexpr int c_function_aux_class = 111;

long entry_index(const combined_entry_type *root, const combined_entry_type *entry) {
  return static_cast<long>(entry - root);
}

void print_aux(xof *abfd, FILE *file, combined_entry_type *root, combined_entry_type *combined,
               combined_entry_type *auxp) {
  const internal_syment &sym = combined->u.syment;
  const internal_auxent &aux = auxp->u.auxent;
  long tagndx = auxp->fix_tag ? entry_index(root, aux.x_sym.x_tagndx.p)
                              : static_cast<long>(aux.x_sym.x_tagndx.l);
  switch (sym.n_sclass) {
  case C_FILE:
    fprintf(file, "File ");
    return;
  case C_STAT:
    if (sym.n_type == 0) {
      fprintf(file, "AUX scnlen 0x%lx nreloc %d nlnno %d",
              static_cast<unsigned long>(aux.x_scn.x_scnlen), aux.x_scn.x_nreloc,
              aux.x_scn.x_nlinno);
      if (aux.x_scn.x_checksum != 0 || aux.x_scn.x_associated != 0 || aux.x_scn.x_comdat != 0)
        fprintf(file, " checksum 0x%lx assoc %d comdat %d",
                static_cast<unsigned long>(aux.x_scn.x_checksum), aux.x_scn.x_associated,
                aux.x_scn.x_comdat);
      return;
    }
    [[fallthrough]];
  case C_EXT:
  case c_function_aux_class:
    if (coff_is_function_type(abfd, sym.n_type)) {
      long next = auxp->fix_end ? entry_index(root, aux.x_sym.x_fcnary.x_fcn.x_endndx.p)
                                : static_cast<long>(aux.x_sym.x_fcnary.x_fcn.x_endndx.l);
      fprintf(file, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tagndx,
              static_cast<unsigned long>(aux.x_sym.x_misc.x_fsize),
              static_cast<long>(aux.x_sym.x_fcnary.x_fcn.x_lnnoptr), next);
      return;
    }
    [[fallthrough]];
  default:
    fprintf(file, "AUX lnno %d size 0x%x tagndx %ld", aux.x_sym.x_misc.x_lnsz.x_lnno,
            aux.x_sym.x_misc.x_lnsz.x_size, tagndx);
    if (auxp->fix_end)
      fprintf(file, " endndx %ld", entry_index(root, aux.x_sym.x_fcnary.x_fcn.x_endndx.p));
    return;
  }
}

void print_native_symbol(xof *abfd, FILE *file, coff_symbol_type *csym) {
  combined_entry_type *combined = csym->native;
  combined_entry_type *root = coff_data(abfd)->raw_syments;
  const internal_syment &sym = combined->u.syment;
  fprintf(file, "[%3ld]", entry_index(root, combined));
  fprintf(file, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x", sym.n_scnum, sym.n_flags,
          sym.n_type, sym.n_sclass, sym.n_numaux);
  xof_vma val = combined->fix_value
                    ? static_cast<xof_vma>(entry_index(
                          root, reinterpret_cast<const combined_entry_type *>(sym.n_value)))
                    : sym.n_value;
  xof_fprintf_vma(abfd, file, val);
  fprintf(file, " %s", csym->name);

  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  // Aux entries a damaged count claims past the end of the table are not there.
  long left =
      static_cast<long>(coff_data(abfd)->raw_syment_count) - entry_index(root, combined) - 1;
  unsigned int numaux = left < sym.n_numaux ? static_cast<unsigned int>(left) : sym.n_numaux;
  for (unsigned int aux = 0; aux < numaux; aux++) {
    combined_entry_type *auxp = combined + aux + 1;
    fprintf(file, "\n");
    if (bed->_xof_coff_print_aux != nullptr &&
        bed->_xof_coff_print_aux(abfd, file, root, combined, auxp, aux))
      continue;
    print_aux(abfd, file, root, combined, auxp);
  }

  const alent *l = csym->lineno;
  if (l != nullptr) {
    fprintf(file, "\n%s :", l->u.sym->name);
    for (l++; l->line_number != 0; l++) {
      fprintf(file, "\n%4d : ", l->line_number);
      xof_fprintf_vma(abfd, file, l->u.offset + csym->section->vma);
    }
  }
}

} // namespace

void coff_print_symbol(xof *abfd, void *filep, asymbol *symbol, xof_print_symbol_type how) {
  auto file = static_cast<FILE *>(filep);
  coff_symbol_type *csym = coff_symbol_from(abfd, symbol);
  bool native = csym != nullptr && csym->native != nullptr;
  bool lines = csym != nullptr && csym->lineno != nullptr;
  switch (how) {
  case xof_print_symbol_name:
    fprintf(file, "%s", symbol->name);
    break;
  case xof_print_symbol_more:
    fprintf(file, "coff %s %s", native ? "n" : "g", lines ? "l" : " ");
    break;
  case xof_print_symbol_all:
    if (native) {
      print_native_symbol(abfd, file, csym);
    } else {
      xof_print_symbol_vandf(abfd, file, symbol);
      fprintf(file, " %-5s %s %s %s", symbol->section->name, native ? "n" : "g", lines ? "l" : " ",
              symbol->name);
    }
    break;
  }
}

xof_boolean coff_print_aux(xof *, FILE *, combined_entry_type *, combined_entry_type *,
                           combined_entry_type *, unsigned int) {
  return false;
}
