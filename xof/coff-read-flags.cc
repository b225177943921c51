// Section flags from a PE section header's characteristics, and the COMDAT
// record of a section that the symbol table names.
#include <cstring>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/pe-target.h"

namespace {

// A COMDAT section that the symbol table describes badly is rejected.
xof_boolean malformed_comdat(xof *abfd, const char *name, const char *what) {
  _xof_error_handler("%B: COMDAT section %s: %s", abfd, name, what);
  xof_set_error(xof_error_bad_value);
  return false;
}

bool is_section_symbol_entry(const internal_syment &isym) {
  return (isym.n_sclass == C_STAT || isym.n_sclass == C_EXT) && isym.n_type == 0 &&
         isym.n_value == 0;
}

// The duplicate policy of a section symbol's selection.
void apply_selection(unsigned char selection, flagword *sec_flags) {
  *sec_flags &= ~SECT_DUP_MASK;
  switch (selection) {
  case IMAGE_COMDAT_SELECT_NODUPLICATES:
  case IMAGE_COMDAT_SELECT_ASSOCIATIVE:
    *sec_flags &= ~SECT_COMDAT;
    break;
  case IMAGE_COMDAT_SELECT_SAME_SIZE:
    *sec_flags |= SECT_DUP_SAME_SIZE;
    break;
  case IMAGE_COMDAT_SELECT_EXACT_MATCH:
    *sec_flags |= SECT_DUP_EXACT_MATCH;
    break;
  default: // any one of them
    break;
  }
}

xof_boolean record_comdat(xof *abfd, asection *section, const xof_byte *esym,
                          const char *symname) {
  auto *info = static_cast<coff_comdat_info *>(xof_alloc(abfd, sizeof(coff_comdat_info)));
  auto *copy = static_cast<char *>(xof_alloc(abfd, strlen(symname) + 1));
  if (info == nullptr || copy == nullptr)
    _xof_abort("coffcode", __LINE__, "handle_COMDAT");
  strcpy(copy, symname);
  info->name = copy;
  info->symbol = (esym - static_cast<const xof_byte *>(coff_data(abfd)->external_syms)) / SYMESZ;
  coff_section_data(section)->comdat = info;
  return true;
}

// Walks the section's entries of the raw symbol table: the first is the
// section symbol with the selection, a later one (by the name after '$', or
// simply the next) names the COMDAT group.
xof_boolean handle_COMDAT(xof *abfd, flagword *sec_flags, const char *name, asection *section) {
  *sec_flags |= SECT_COMDAT;
  // Without symbols there is nothing that names the group.
  if (!_xof_coff_get_external_symbols(abfd) || coff_data(abfd)->external_syms == nullptr)
    return true;

  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  const auto *esym = static_cast<const xof_byte *>(coff_data(abfd)->external_syms);
  const xof_byte *esymend = esym + coff_data(abfd)->raw_syment_count * xof_size_type{SYMESZ};
  const char *dollar = strchr(name, '$');
  const char *target_name = dollar != nullptr ? dollar + 1 : nullptr;
  bool seen_section_symbol = false;

  for (; esym + SYMESZ <= esymend; esym += SYMESZ) {
    internal_syment isym{};
    bed->_xof_coff_swap_sym_in(abfd, const_cast<xof_byte *>(esym), &isym);
    const xof_byte *aux = esym + SYMESZ;
    const unsigned int numaux = isym.n_numaux;
    if (isym.n_scnum == xof_section_target_index(section)) {
      char buf[SYMNMLEN + 1];
      const char *symname = _xof_coff_internal_syment_name(abfd, &isym, buf);
      if (symname == nullptr)
        return malformed_comdat(abfd, name, "a symbol without a name");

      if (!seen_section_symbol) {
        if (!is_section_symbol_entry(isym))
          return malformed_comdat(abfd, name, "the first symbol is not its section symbol");
        if (isym.n_sclass == C_STAT && strcmp(name, symname) != 0)
          _xof_error_handler("%B: warning: COMDAT symbol '%s' does not match section name '%s'",
                             abfd, symname, name);
        if (numaux == 0 || aux + AUXESZ > esymend)
          return malformed_comdat(abfd, name, "its section symbol has no aux entry");
        internal_auxent aux_in{};
        bed->_xof_coff_swap_aux_in(abfd, const_cast<xof_byte *>(aux), isym.n_type, isym.n_sclass,
                                   0, isym.n_numaux, &aux_in);
        apply_selection(aux_in.x_scn.x_comdat, sec_flags);
        seen_section_symbol = true;
      } else if (target_name == nullptr ||
                 (symname[0] != '\0' && strcmp(symname + 1, target_name) == 0)) {
        return record_comdat(abfd, section, esym, symname);
      }
    }
    if (numaux > static_cast<xof_size_type>(esymend - aux) / SYMESZ)
      break;
    esym += numaux * SYMESZ;
  }
  return true;
}

bool names_debugging_section(const char *name) {
  return strncmp(name, ".debug", 6) == 0 || strncmp(name, ".gnu.linkonce.wi.", 17) == 0 ||
         strncmp(name, ".stab", 5) == 0 || strcmp(name, ".comment") == 0;
}

// The name of a characteristic this reader cannot honour, or null.
const char *unhandled_flag_name(uint32_t flag) {
  switch (flag) {
  case STYP_DSECT:
    return "STYP_DSECT";
  case STYP_GROUP:
    return "STYP_GROUP";
  case STYP_COPY:
    return "STYP_COPY";
  case IMAGE_SCN_LNK_OTHER:
    return "IMAGE_SCN_LNK_OTHER";
  case STYP_OVER:
    return "STYP_OVER";
  case IMAGE_SCN_MEM_NOT_CACHED:
    return "IMAGE_SCN_MEM_NOT_CACHED";
  default:
    return nullptr;
  }
}

} // namespace

xof_boolean styp_to_sec_flags(xof *abfd, void *hdr, const char *name, asection *section,
                              flagword *flags_ptr) {
  const auto *scn = static_cast<const internal_scnhdr *>(hdr);
  uint32_t styp_flags = static_cast<uint32_t>(scn->s_flags);
  flagword sec_flags = SECT_NOT_WRITABLE;
  xof_boolean result = true;

  if ((styp_flags & IMAGE_SCN_MEM_READ) == 0)
    sec_flags |= SECT_NO_READ_ACCESS;

  while (styp_flags != 0) {
    const uint32_t flag = styp_flags & -styp_flags;
    styp_flags &= ~flag;
    if (const char *unhandled = unhandled_flag_name(flag)) {
      _xof_error_handler("%B (%s): Section flag %s (0x%x) ignored", abfd, name, unhandled, flag);
      result = false;
      continue;
    }
    switch (flag) {
    case STYP_NOLOAD:
      sec_flags |= SECT_NOLOAD;
      break;
    case IMAGE_SCN_CNT_CODE:
      sec_flags |= SECT_HOLDS_CODE | SECT_ALLOCATE | SECT_LOADABLE;
      break;
    case IMAGE_SCN_CNT_INITIALIZED_DATA:
      sec_flags |= SECT_HOLDS_DATA | SECT_ALLOCATE | SECT_LOADABLE;
      break;
    case IMAGE_SCN_CNT_UNINITIALIZED_DATA:
      sec_flags |= SECT_ALLOCATE;
      break;
    case IMAGE_SCN_LNK_INFO:
      sec_flags |= SECT_DEBUG_INFO;
      break;
    case IMAGE_SCN_LNK_REMOVE:
      sec_flags |= SECT_DROP_FROM_OUTPUT;
      break;
    case IMAGE_SCN_LNK_COMDAT:
      if (!handle_COMDAT(abfd, &sec_flags, name, section))
        result = false;
      break;
    case IMAGE_SCN_MEM_DISCARDABLE:
      if (names_debugging_section(name))
        sec_flags |= SECT_DEBUG_INFO;
      break;
    case IMAGE_SCN_MEM_NOT_PAGED:
      _xof_error_handler("%B: Warning: Ignoring section flag IMAGE_SCN_MEM_NOT_PAGED in section %s",
                         abfd, name);
      break;
    case IMAGE_SCN_MEM_SHARED:
      sec_flags |= SECT_SHARED_MEMORY;
      break;
    case IMAGE_SCN_MEM_EXECUTE:
      sec_flags |= SECT_HOLDS_CODE;
      break;
    case IMAGE_SCN_MEM_READ:
      sec_flags &= ~SECT_NO_READ_ACCESS;
      break;
    case IMAGE_SCN_MEM_WRITE:
      sec_flags &= ~SECT_NOT_WRITABLE;
      break;
    default:
      break;
    }
  }

  if (strncmp(name, ".gnu.linkonce", 13) == 0)
    sec_flags |= SECT_COMDAT | SECT_DUP_ANY;
  *flags_ptr = sec_flags;
  return result;
}
