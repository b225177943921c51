// VxWorks support for the ELF back ends that have a VxWorks table.
#include "xof/elf-vxworks.h"

#include <cstring>
#include <initializer_list>

#include "elf/common.h"
#include "xof/libxof.h"


// Adapts generic ELF linking and writing to VxWorks through functions for back ends to call. One
// name test picks out the two GOT-table symbols, which are weakened as input is read and made
// global again on output if still undefined weak. Dynamic-section setup creates the
// .rel(a).plt.unloaded section, and the final header pass finds it by name and fills its links.
// The TLS functions also form a pair: one reserves zero-valued dynamic entries, the other fills
// them from the output sections.
xof_boolean elf_vxworks_gott_symbol_p(xof *abfd, const char *name) {
  char leading = abfd->xvec->symbol_leading_char;
  // With a leading character of '_', "___GOTT_BASE__" matches and "__GOTT_BASE__" does not, as one
  // character is consumed before the comparison. An empty name returns false here.
  if (leading != 0 && *name++ != leading)
    return false;
  return strcmp(name, "__GOTT_BASE__") == 0 || strcmp(name, "__GOTT_INDEX__") == 0;
}

// Shared libraries and shared links take the GOT-table symbols weakly: the
// kernel supplies them to every module.
xof_boolean elf_vxworks_add_symbol_hook(xof *abfd, xof_link_info *info, Elf_Internal_Sym *sym,
                                        const char **namep, flagword *flagsp, asection **,
                                        xof_vma *) {
  if ((info->shared || (abfd->flags & OBJ_DYNAMIC_OBJECT) != 0) &&
      elf_vxworks_gott_symbol_p(abfd, *namep)) {
    // Only the binding changes; the symbol's type is carried over. The generic flags get the same
    // weakness so that both views of the symbol agree.
    sym->st_info = ELF_ST_INFO(STB_WEAK, ELF_ST_TYPE(sym->st_info));
    *flagsp |= SYM_WEAK;
  }
  return true;
}

int elf_vxworks_link_output_symbol_hook(xof_link_info *, const char *, Elf_Internal_Sym *sym,
                                        asection *, elf_link_hash_entry *h) {
  // The kind is tested before u.undef is read, because that union member has meaning only for an
  // undefined symbol.
  if (h != nullptr && elf_link_kind(h) == xof_link_hash_undefweak &&
      elf_vxworks_gott_symbol_p(elf_root(h)->u.undef.axof, elf_root(h)->root.string))
    sym->st_info = ELF_ST_INFO(STB_GLOBAL, ELF_ST_TYPE(sym->st_info));
  return 1;
}

xof_boolean elf_vxworks_create_dynamic_sections(xof *dynobj, xof_link_info *info,
                                                asection **srelplt2_out) {
  const elf_backend_data *bed = get_elf_backend_data(dynobj);
  // A shared link leaves *SRELPLT2_OUT untouched, so a caller that reads it afterwards must have
  // set it beforehand.
  if (!info->shared) {
    const char *name = bed->default_use_rela_p ? ".rela.plt.unloaded" : ".rel.plt.unloaded";
    asection *s = xof_make_section_with_flags(dynobj, name,
                                              SECT_CONTENTS_PRESENT | SECT_BUFFERED_CONTENTS |
                                                  SECT_NOT_WRITABLE | SECT_MADE_BY_LINKER);
    if (s == nullptr)
      return false;
    s->alignment_power = bed->s->log_file_align;
    *srelplt2_out = s;
  }

  elf_link_hash_table *htab = elf_hash_table(info);
  // The loader initialises the GOT slot table through this symbol.
  if (elf_link_hash_entry *h = htab->hgot; h != nullptr) {
    h->indx = -2;
    // Visibility and forced_local are reset before the symbol is recorded, so that a hidden or
    // localised GOT symbol can still become dynamic.
    h->other &= ~ELF_ST_VISIBILITY(-1);
    h->forced_local = 0;
    if (!xof_elf_link_record_dynamic_symbol(info, h))
      return false;
  }
  if (elf_link_hash_entry *h = htab->hplt; h != nullptr) {
    h->indx = -2;
    h->type = STT_FUNC;
  }
  return true;
}

namespace {

// A symbol only shared libraries define, whose section reaches the output.
bool defined_only_dynamically(const elf_link_hash_entry *h) {
  if (h == nullptr || !h->def_dynamic || h->def_regular)
    return false;
  // The kind must be checked before u.def.section is followed; other kinds do not use that union
  // member.
  xof_link_hash_type kind = elf_root(h)->type;
  return (kind == xof_link_hash_defined || kind == xof_link_hash_defweak) &&
         elf_root(h)->u.def.section->output_section != nullptr;
}

// Replaces the symbol part of R_INFO and keeps the type. In the 32-bit packing, 0x503 with symbol
// 9 becomes 0x903.
xof_vma with_symbol(const elf_backend_data *bed, xof_vma r_info, xof_vma sym) {
  if (bed->s->arch_size == 32)
    return ELF32_R_INFO(sym, ELF32_R_TYPE(r_info));
  return ELF64_R_INFO(sym, ELF64_R_TYPE(r_info));
}

} // namespace

// Relocations kept in an executable or a shared library refer to the output
// section of a shared-library symbol's definition, not to the symbol.
xof_boolean elf_vxworks_emit_relocs(xof *output_xof, asection *input_section,
                                    Elf_Internal_Shdr *input_rel_hdr,
                                    Elf_Internal_Rela *internal_relocs,
                                    elf_link_hash_entry **rel_hash) {
  const elf_backend_data *bed = get_elf_backend_data(output_xof);
  // The entry size is a divisor below, so a header with none skips the rewriting.
  if ((output_xof->flags & (OBJ_EXECUTABLE | OBJ_DYNAMIC_OBJECT)) != 0 &&
      input_rel_hdr->sh_entsize != 0) {
    xof_size_type groups = input_rel_hdr->sh_size / input_rel_hdr->sh_entsize;
    // One relocation in the file may be several internal ones, while REL_HASH has one entry per
    // file relocation; hence the two different strides.
    unsigned int per_group = bed->s->int_rels_per_ext_rel;
    Elf_Internal_Rela *irela = internal_relocs;
    for (xof_size_type i = 0; i < groups; i++, irela += per_group) {
      elf_link_hash_entry *h = rel_hash[i];
      if (!defined_only_dynamically(h))
        continue;
      asection *sec = elf_root(h)->u.def.section;
      for (unsigned int j = 0; j < per_group; j++) {
        irela[j].r_info =
            with_symbol(bed, irela[j].r_info,
                        static_cast<xof_vma>(xof_section_target_index(sec->output_section)));
        // The addend takes over the symbol's place in the output section: addend 4, value 0x20 and
        // output offset 0x100 give 0x124.
        irela[j].r_addend += elf_root(h)->u.def.value + sec->output_offset;
      }
      // The relocation no longer refers to the symbol, so the entry is cleared before the generic
      // writer receives the array.
      rel_hash[i] = nullptr;
    }
  }
  return _xof_elf_link_output_relocs(output_xof, input_section, input_rel_hdr, internal_relocs,
                                     rel_hash);
}

void elf_vxworks_final_write_processing(xof *abfd, xof_boolean) {
  asection *unloaded = xof_get_section_by_name(abfd, ".rel.plt.unloaded");
  if (unloaded == nullptr)
    unloaded = xof_get_section_by_name(abfd, ".rela.plt.unloaded");
  if (unloaded == nullptr)
    return;
  Elf_Internal_Shdr &hdr = elf_section_data(unloaded)->this_hdr;
  // _xof_elf_write_object_contents runs the back end's final hook after sections are numbered and
  // before headers are written, so indices are known and these links still reach the file.
  hdr.sh_link = elf_tdata(abfd)->symtab_section;
  if (asection *plt = xof_get_section_by_name(abfd, ".plt"); plt != nullptr)
    hdr.sh_info = static_cast<unsigned int>(elf_section_data(plt)->this_idx);
}

xof_boolean elf_vxworks_add_dynamic_entries(xof *output_xof, xof_link_info *info) {
  if (xof_get_section_by_name(output_xof, ".tls_data") != nullptr) {
    // The zeros only reserve room; elf_vxworks_finish_dynamic_entry supplies the values from the
    // laid-out sections.
    for (xof_vma tag :
         {DT_VX_WRS_TLS_DATA_START, DT_VX_WRS_TLS_DATA_SIZE, DT_VX_WRS_TLS_DATA_ALIGN})
      if (!_xof_elf_add_dynamic_entry(info, tag, 0))
        return false;
  }
  if (xof_get_section_by_name(output_xof, ".tls_vars") != nullptr) {
    for (xof_vma tag : {DT_VX_WRS_TLS_VARS_START, DT_VX_WRS_TLS_VARS_SIZE})
      if (!_xof_elf_add_dynamic_entry(info, tag, 0))
        return false;
  }
  return true;
}

xof_boolean elf_vxworks_finish_dynamic_entry(xof *output_xof, Elf_Internal_Dyn *dyn) {
  // False means the tag is not handled here. The VxWorks tags fit in 32 bits, so a tag with higher
  // bits set cannot be one.
  if ((dyn->d_tag >> 32) != 0)
    return false;
  const char *name;
  switch (dyn->d_tag) {
  case DT_VX_WRS_TLS_DATA_START:
  case DT_VX_WRS_TLS_DATA_SIZE:
  case DT_VX_WRS_TLS_DATA_ALIGN:
    name = ".tls_data";
    break;
  case DT_VX_WRS_TLS_VARS_START:
  case DT_VX_WRS_TLS_VARS_SIZE:
    name = ".tls_vars";
    break;
  default:
    return false;
  }
  asection *sec = xof_get_section_by_name(output_xof, name);
  if (sec == nullptr) {
    XOF_ASSERT(sec != nullptr);
    return true;
  }
  switch (dyn->d_tag) {
  case DT_VX_WRS_TLS_DATA_START:
  case DT_VX_WRS_TLS_VARS_START:
    dyn->d_un.d_ptr = sec->vma;
    break;
  case DT_VX_WRS_TLS_DATA_SIZE:
  case DT_VX_WRS_TLS_VARS_SIZE:
    dyn->d_un.d_val = sec->size;
    break;
  default:
    // Only the alignment tag is left here. It is stored in bytes, so an alignment power of 3 gives
    // 8.
    dyn->d_un.d_val = static_cast<xof_vma>(1) << sec->alignment_power;
    break;
  }
  return true;
}
