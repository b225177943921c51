// The x86-64 back end at the end of the final link: PLT entries from their
// templates, the .got.plt slots and GOT entries with their dynamic
// relocations, copy relocations, and the dynamic sections' last values.
#include <cstring>

#include "elf/x86-64.h"
#include "xof/elf-plt-relocs.h"
#include "xof/elflink-final.h"
#include "xof/elf64-x86-64-reloc.h"

// pushq GOT+8(%rip); jmpq *GOT+16(%rip); nopl 0(%rax)
const xof_byte elf64_x86_64_plt0_entry[PLT_ENTRY_SIZE] = {
    0xff, 0x35, 0x08, 0x00, 0x00, 0x00, 0xff, 0x25, 0x10, 0x00, 0x00, 0x00, 0x0f, 0x1f, 0x40, 0x00};

// jmpq *slot(%rip); pushq index; jmpq entry 0
const xof_byte elf64_x86_64_plt_entry[PLT_ENTRY_SIZE] = {
    0xff, 0x25, 0x00, 0x00, 0x00, 0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0xe9, 0x00, 0x00, 0x00, 0x00};

namespace {

constexpr xof_vma ones = ~static_cast<xof_vma>(0);

// Bytes [OFFSET, OFFSET + WIDTH) of S's contents exist; an assertion report
// and a failed link otherwise.
bool room(asection *s, xof_vma offset, xof_vma width) {
  if (s->contents != nullptr && offset <= s->size && width <= s->size - offset)
    return true;
  XOF_FAIL();
  xof_set_error(xof_error_bad_value);
  return false;
}

void put32(xof *output, xof_vma v, xof_byte *p) { output->xvec->xof_putx32(v, p); }

void set_entsize(asection *sec, unsigned int entsize) {
  asection *os = sec->output_section;
  if (os != nullptr && !xof_is_abs_section(os) && elf_section_data(os) != nullptr)
    elf_section_data(os)->this_hdr.sh_entsize = entsize;
}

bool ifunc_defined(const elf_link_hash_entry *h) {
  return h->type == STT_GNU_IFUNC && h->def_regular;
}

// The address a program takes for its own IFUNC H: its PLT entry.
xof_vma canonical_ifunc_address(elf64_x86_64_link_hash_table *htab, const elf_link_hash_entry *h) {
  asection *plt = htab->splt != nullptr ? htab->splt : htab->iplt;
  if (plt == nullptr)
    xof_abort();
  return x86_64_section_address(plt) + h->plt.offset;
}

// The PLT entry of H, its .got.plt slot and its PLT relocation.
bool finish_plt_entry(xof *output, xof_link_info *info, elf64_x86_64_link_hash_table *htab,
                      elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  asection *plt, *gotplt, *relplt;
  if (htab->splt != nullptr) {
    plt = htab->splt;
    gotplt = htab->sgotplt;
    relplt = htab->srelplt;
  } else {
    plt = htab->iplt;
    gotplt = htab->igotplt;
    relplt = htab->irelplt;
  }
  if (plt == nullptr || gotplt == nullptr || relplt == nullptr ||
      (h->dynindx == -1 && !((h->forced_local || info->executable) && ifunc_defined(h))))
    xof_abort();

  xof_vma p = h->plt.offset;
  xof_vma plt_index, got_offset;
  if (plt == htab->splt) {
    plt_index = p / PLT_ENTRY_SIZE - 1;
    got_offset = (plt_index + 3) * 8;
  } else {
    plt_index = p / PLT_ENTRY_SIZE;
    got_offset = plt_index * 8;
  }
  const elf_size_info *es = get_elf_backend_data(output)->s;
  if (!room(plt, p, PLT_ENTRY_SIZE) || !room(gotplt, got_offset, 8) ||
      !room(relplt, plt_index * es->sizeof_rela, es->sizeof_rela))
    return false;

  xof_vma plt_addr = x86_64_section_address(plt);
  xof_vma gotplt_addr = x86_64_section_address(gotplt);
  xof_byte *entry = plt->contents + p;
  memcpy(entry, elf64_x86_64_plt_entry, PLT_ENTRY_SIZE);
  put32(output, gotplt_addr + got_offset - (plt_addr + p + 6), entry + 2);
  if (plt == htab->splt) {
    put32(output, plt_index, entry + 7);
    put32(output, -(p + PLT_ENTRY_SIZE), entry + 12);
  }
  // Lazy binding starts at the entry's push.
  output->xvec->xof_putx64(plt_addr + p + 6, gotplt->contents + got_offset);

  Elf_Internal_Rela rela = {};
  rela.r_offset = gotplt_addr + got_offset;
  if (h->dynindx == -1 ||
      (ifunc_defined(h) && (info->executable || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT))) {
    rela.r_info = ELF64_R_INFO(0, R_X86_64_IRELATIVE);
    rela.r_addend = static_cast<xof_signed_vma>(x86_64_definition_address(h));
  } else {
    rela.r_info = ELF64_R_INFO(static_cast<xof_vma>(h->dynindx), R_X86_64_JUMP_SLOT);
    rela.r_addend = 0;
  }
  es->swap_reloca_out(output, &rela, relplt->contents + plt_index * es->sizeof_rela);

  if (ifunc_defined(h) && info->executable && info->shared && sym != nullptr) {
    // Libraries see the program's IFUNC at the address the program uses.
    sym->st_info = ELF_ST_INFO(ELF_ST_BIND(sym->st_info), STT_FUNC);
    sym->st_value = plt_addr + p;
    sym->st_shndx = _xof_elf_section_from_xof_section(output, plt->output_section);
  }
  if (!h->def_regular && sym != nullptr) {
    // Defined by a shared library: the entry is the function's address
    // only where pointers to it are compared.
    sym->st_shndx = SHN_UNDEF;
    if (!h->pointer_equality_needed)
      sym->st_value = 0;
  }
  return true;
}

// A GOT entry that resolves locally needs the address of a definition in the
// output; without one the link fails, saying which symbol it was.
bool no_local_definition(xof *output, const elf_link_hash_entry *h) {
  _xof_error_handler("%B: GOT entry of `%s' can not be filled: the symbol is not defined in the "
                     "output",
                     output, elf_root(h)->root.string);
  xof_set_error(xof_error_bad_value);
  return false;
}

// A position-independent program's GOT slot for its own IFUNC H holds the PLT
// entry, the address its code and data take.
bool fill_pie_ifunc_slot(xof *output, elf64_x86_64_link_hash_table *htab,
                         elf_link_hash_entry *h) {
  xof_vma off = h->got.offset & ~static_cast<xof_vma>(1);
  xof_vma address = canonical_ifunc_address(htab, h);
  Elf_Internal_Rela rela = {};
  rela.r_offset = x86_64_section_address(htab->sgot) + off;
  rela.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
  rela.r_addend = static_cast<xof_signed_vma>(address);
  if (!x86_64_put_word(output, htab->sgot, off, address) ||
      !elf64_x86_64_append_rela(output, htab->srelgot, &rela))
    return false;
  h->got.offset |= 1;
  return true;
}

// An ordinary GOT entry of H still to be filled; *DONE when nothing more
// is to be done for H.
bool finish_got_entry(xof *output, xof_link_info *info, elf64_x86_64_link_hash_table *htab,
                      elf_link_hash_entry *h, bool *done) {
  asection *sgot = htab->sgot;
  if (sgot == nullptr || htab->srelgot == nullptr)
    xof_abort();
  xof_vma off = h->got.offset & ~static_cast<xof_vma>(1);
  Elf_Internal_Rela rela = {};
  rela.r_offset = x86_64_section_address(sgot) + off;

  bool glob_dat = false;
  if (ifunc_defined(h)) {
    if (info->shared && info->executable) {
      // A position-independent program's slot holds the PLT entry, the
      // address its code and data take; usually filled while relocating.
      *done = true;
      return (h->got.offset & 1) != 0 || fill_pie_ifunc_slot(output, htab, h);
    } else if (info->shared) {
      glob_dat = true;
    } else {
      if (!h->pointer_equality_needed)
        xof_abort();
      *done = true;
      return x86_64_put_word(output, sgot, off, canonical_ifunc_address(htab, h));
    }
  } else if (info->shared && _xof_elf_symbol_refs_local_p(h, info, false)) {
    if (!h->def_regular)
      return no_local_definition(output, h);
    // Relocating fills the slot, save where the definition was discarded:
    // its references are reported, or lie in sections that pretend.
    XOF_ASSERT((h->got.offset & 1) != 0 || elf_definition_discarded(h));
    rela.r_info = ELF64_R_INFO(0, R_X86_64_RELATIVE);
    rela.r_addend = static_cast<xof_signed_vma>(x86_64_definition_address(h));
  } else {
    XOF_ASSERT((h->got.offset & 1) == 0);
    glob_dat = true;
  }
  if (glob_dat) {
    if (!x86_64_put_word(output, sgot, off, 0))
      return false;
    rela.r_info = ELF64_R_INFO(static_cast<xof_vma>(h->dynindx), R_X86_64_GLOB_DAT);
    rela.r_addend = 0;
  }
  return elf64_x86_64_append_rela(output, htab->srelgot, &rela);
}

struct local_finish {
  xof_link_info *info;
  bool failed;
};

} // namespace

bool elf64_x86_64_fill_local_ifunc_slots(xof *output, xof_link_info *info,
                                         elf64_x86_64_link_hash_table *htab) {
  if (htab->local_ifunc_slots_filled || !info->shared || !info->executable)
    return true;
  htab->local_ifunc_slots_filled = true;
  struct filling {
    xof *output;
    elf64_x86_64_link_hash_table *htab;
  } f = {output, htab};
  return _xof_x86_fill_local_ifunc_slots(
      htab->loc_hash_table,
      [](elf_link_hash_entry *h, void *data) {
        auto *fill = static_cast<filling *>(data);
        if (fill->htab->sgot == nullptr || fill->htab->srelgot == nullptr)
          xof_abort();
        return fill_pie_ifunc_slot(fill->output, fill->htab, h);
      },
      &f);
}

xof_boolean elf64_x86_64_finish_dynamic_symbol(xof *output_xof, xof_link_info *info,
                                               elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;
  auto *eh = static_cast<elf64_x86_64_link_hash_entry *>(h);

  if (h->plt.offset != ones && !finish_plt_entry(output_xof, info, htab, h, sym))
    return false;

  // TLS entries were written while relocating.
  if (h->got.offset != ones && !got_kind_gd_p(eh->tls_type) && eh->tls_type != GOT_KIND_TLS_IE &&
      !got_kind_gdesc_p(eh->tls_type)) {
    bool done = false;
    if (!finish_got_entry(output_xof, info, htab, h, &done))
      return false;
    if (done)
      return true;
  }

  if (h->needs_copy) {
    xof_link_hash_type kind = elf_link_kind(h);
    if (h->dynindx == -1 || (kind != xof_link_hash_defined && kind != xof_link_hash_defweak) ||
        htab->srelbss == nullptr)
      xof_abort();
    Elf_Internal_Rela rela = {};
    rela.r_offset = x86_64_definition_address(h);
    rela.r_info = ELF64_R_INFO(static_cast<xof_vma>(h->dynindx), R_X86_64_COPY);
    if (!elf64_x86_64_append_rela(output_xof, htab->srelbss, &rela))
      return false;
  }

  if (sym != nullptr && (strcmp(elf_root(h)->root.string, "_DYNAMIC") == 0 || h == htab->hgot))
    sym->st_shndx = SHN_ABS;
  return true;
}

int elf64_x86_64_finish_local_dynamic_symbol(void **slot, void *inf) {
  auto *lf = static_cast<local_finish *>(inf);
  auto *h = static_cast<elf_link_hash_entry *>(*slot);
  if (!elf64_x86_64_finish_dynamic_symbol(lf->info->output_xof, lf->info, h, nullptr)) {
    lf->failed = true;
    return 0;
  }
  return 1;
}

namespace {

// The records DT_JMPREL and DT_PLTRELSZ name, which DT_RELA and DT_RELASZ
// leave out.
struct plt_relocs_range {
  bool known = false;         // .rela.plt is in the output
  xof_vma start = 0;
  xof_size_type size = 0;
  bool others_follow = false; // other dynamic relocations may come after them
};

// An output section of their own (with the IFUNC ones) holds only PLT
// relocations and is taken whole; in one shared with the other dynamic
// relocations, .rela.plt's records are, and the others must all lie on
// one side of them.
bool find_plt_relocs_range(xof *output, elf64_x86_64_link_hash_table *htab,
                           plt_relocs_range *plt) {
  asection *s = htab->srelplt;
  if (s == nullptr || s->output_section == nullptr)
    return true;
  plt->known = true;
  plt_relocs_place place = elf_plt_relocs_place(s, htab->irelplt);
  if (place == plt_relocs_place::alone) {
    plt->start = s->output_section->vma;
    plt->size = s->output_section->size;
    plt->others_follow = plt->size != 0;
    return true;
  }
  if (place == plt_relocs_place::between && s->size != 0)
    return elf_plt_relocs_surrounded(output, s);
  plt->start = x86_64_section_address(s);
  plt->size = s->size;
  plt->others_follow = place == plt_relocs_place::first && s->size != 0;
  return true;
}

} // namespace

xof_boolean elf64_x86_64_finish_dynamic_sections(xof *output_xof, xof_link_info *info) {
  elf64_x86_64_link_hash_table *htab = elf64_x86_64_hash_table(info);
  if (htab == nullptr)
    return false;
  asection *sdyn =
      htab->dynobj != nullptr ? xof_get_section_by_name(htab->dynobj, ".dynamic") : nullptr;

  if (htab->dynamic_sections_created) {
    if (sdyn == nullptr || htab->sgot == nullptr)
      xof_abort();
    const elf_size_info *es = get_elf_backend_data(output_xof)->s;
    if (sdyn->size != 0 && sdyn->contents == nullptr) {
      XOF_FAIL();
      xof_set_error(xof_error_no_contents);
      return false;
    }
    plt_relocs_range plt;
    if (!find_plt_relocs_range(output_xof, htab, &plt))
      return false;
    for (xof_size_type at = 0; at + es->sizeof_dyn <= sdyn->size; at += es->sizeof_dyn) {
      Elf_Internal_Dyn dyn;
      es->swap_dyn_in(output_xof, sdyn->contents + at, &dyn);
      switch (dyn.d_tag) {
      case DT_PLTGOT:
        dyn.d_un.d_ptr = x86_64_got_base(htab);
        break;
      case DT_JMPREL:
        if (!plt.known)
          xof_abort();
        dyn.d_un.d_ptr = plt.start;
        break;
      case DT_PLTRELSZ:
        if (!plt.known)
          xof_abort();
        dyn.d_un.d_val = plt.size;
        break;
      case DT_RELASZ:
        if (plt.known)
          dyn.d_un.d_val -= plt.size;
        break;
      case DT_RELA:
        // Other dynamic relocations that follow the PLT ones start past them.
        if (plt.known && plt.others_follow && dyn.d_un.d_ptr == plt.start)
          dyn.d_un.d_ptr =
              elf_relocs_start_past_plt(output_xof, SHT_RELA, htab->srelplt, plt.start, plt.size);
        break;
      case DT_TLSDESC_PLT:
        if (htab->splt == nullptr)
          xof_abort();
        dyn.d_un.d_ptr = x86_64_section_address(htab->splt) + htab->tlsdesc_plt;
        break;
      case DT_TLSDESC_GOT:
        dyn.d_un.d_ptr = x86_64_section_address(htab->sgot) + htab->tlsdesc_got;
        break;
      default:
        continue;
      }
      es->swap_dyn_out(output_xof, &dyn, sdyn->contents + at);
    }

    asection *splt = htab->splt;
    if (splt != nullptr && splt->size > 0) {
      if (!room(splt, 0, PLT_ENTRY_SIZE))
        return false;
      xof_vma plt = x86_64_section_address(splt);
      xof_vma gotplt = x86_64_got_base(htab);
      memcpy(splt->contents, elf64_x86_64_plt0_entry, PLT_ENTRY_SIZE);
      put32(output_xof, gotplt + 8 - (plt + 6), splt->contents + 2);
      put32(output_xof, gotplt + 16 - (plt + 12), splt->contents + 8);
      set_entsize(splt, PLT_ENTRY_SIZE);

      if (htab->tlsdesc_plt != 0) {
        // The lazy descriptor trampoline jumps through its own .got word.
        xof_vma t = htab->tlsdesc_plt;
        if (!x86_64_put_word(output_xof, htab->sgot, htab->tlsdesc_got, 0) ||
            !room(splt, t, PLT_ENTRY_SIZE))
          return false;
        xof_vma got = x86_64_section_address(htab->sgot);
        memcpy(splt->contents + t, elf64_x86_64_plt0_entry, PLT_ENTRY_SIZE);
        put32(output_xof, gotplt + 8 - (plt + t + 6), splt->contents + t + 2);
        put32(output_xof, got + htab->tlsdesc_got - (plt + t + 12), splt->contents + t + 8);
      }
    }
  }

  if (asection *sgotplt = htab->sgotplt; sgotplt != nullptr) {
    if (sgotplt->size > 0) {
      if (!room(sgotplt, 0, 24))
        return false;
      xof_vma dynamic = sdyn != nullptr ? x86_64_section_address(sdyn) : 0;
      output_xof->xvec->xof_putx64(dynamic, sgotplt->contents);
      output_xof->xvec->xof_putx64(0, sgotplt->contents + 8);
      output_xof->xvec->xof_putx64(0, sgotplt->contents + 16);
    }
    set_entsize(sgotplt, 8);
  }
  if (htab->sgot != nullptr && htab->sgot->size > 0)
    set_entsize(htab->sgot, 8);

  local_finish lf = {info, false};
  htab_traverse(htab->loc_hash_table, elf64_x86_64_finish_local_dynamic_symbol, &lf);
  return !lf.failed;
}

elf_reloc_type_class elf64_x86_64_reloc_type_class(const Elf_Internal_Rela *rela) {
  switch (ELF64_R_TYPE(rela->r_info)) {
  case R_X86_64_RELATIVE:
    return reloc_class_relative;
  case R_X86_64_JUMP_SLOT:
    return reloc_class_plt;
  case R_X86_64_COPY:
    return reloc_class_copy;
  default:
    return reloc_class_normal;
  }
}

xof_vma elf64_x86_64_plt_sym_val(xof_vma i, const asection *plt, const arelent *) {
  return plt->vma + (i + 1) * PLT_ENTRY_SIZE;
}
