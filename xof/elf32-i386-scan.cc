// The i386 relocation scan and TLS transition decision: while an input is
// added, count the GOT and PLT entries and dynamic relocations each symbol
// may need and record its GOT kind; garbage collection undoes the counts
// of discarded sections through the sweep hook.
#include <cstring>

#include "elf/i386.h"
#include "xof/elf32-i386.h"
#include "xof/libxof.h"

using namespace elf_i386_got;

namespace {

unsigned int rel_type(const Elf_Internal_Rela *rel) {
  return static_cast<unsigned int>(rel->r_info & 0xff);
}
unsigned long rel_sym(const Elf_Internal_Rela *rel) {
  return static_cast<unsigned long>(ELF32_R_SYM(rel->r_info));
}

xof_size_type symbol_count(const Elf_Internal_Shdr *symtab_hdr) {
  return symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
}

bool tls_gd_or_desc(unsigned int r_type) {
  return r_type == R_386_TLS_GD || r_type == R_386_TLS_GOTDESC || r_type == R_386_TLS_DESC_CALL;
}

// The section's contents for the check: those already held, else read once
// into the file's pool and kept for the later passes.
const xof_byte *section_contents(xof *abfd, asection *sec) {
  xof_elf_section_data *esd = elf_section_data(sec);
  if (esd->this_hdr.contents != nullptr)
    return esd->this_hdr.contents;
  if ((sec->flags & SECT_CONTENTS_PRESENT) == 0)
    return nullptr;
  xof_size_type size = xof_section_input_size(sec);
  auto *buf = static_cast<xof_byte *>(xof_alloc(abfd, size != 0 ? size : 1));
  if (buf == nullptr || !xof_get_section_contents(abfd, sec, buf, 0, size))
    return nullptr;
  esd->this_hdr.contents = buf;
  return buf;
}

// Whether the relocation after a GD or LD access is the call of ___tls_get_addr.
bool calls_tls_get_addr(Elf_Internal_Shdr *symtab_hdr, elf_link_hash_entry **sym_hashes,
                        const Elf_Internal_Rela *next) {
  unsigned long r_symndx = rel_sym(next);
  if (r_symndx < symtab_hdr->sh_info || r_symndx >= symbol_count(symtab_hdr) ||
      sym_hashes == nullptr)
    return false;
  elf_link_hash_entry *h = sym_hashes[r_symndx - symtab_hdr->sh_info];
  if (h == nullptr || elf_root(h)->root.string == nullptr)
    return false;
  unsigned int type = rel_type(next);
  if (type != R_386_PC32 && type != R_386_PLT32)
    return false;
  return strncmp(elf_root(h)->root.string, "___tls_get_addr", 15) == 0;
}

// The register form's ModRM byte: a 32-bit displacement off a register other than %esp.
bool reg_disp32(xof_byte b) { return (b & 0xf8) == 0x80 && (b & 7) != 4; }

bool check_tls_transition(xof *abfd, asection *sec, const xof_byte *contents,
                          Elf_Internal_Shdr *symtab_hdr, elf_link_hash_entry **sym_hashes,
                          unsigned int r_type, const Elf_Internal_Rela *rel,
                          const Elf_Internal_Rela *relend) {
  if (contents == nullptr) {
    contents = section_contents(abfd, sec);
    if (contents == nullptr)
      return false;
  }
  xof_size_type size = xof_section_input_size(sec);
  xof_vma o = rel->r_offset;
  switch (r_type) {
  case R_386_TLS_GD:
  case R_386_TLS_LDM:
    if (o < 2 || rel + 1 >= relend)
      return false;
    if (r_type == R_386_TLS_GD) {
      if (o + 10 > size)
        return false;
      xof_byte b = contents[o - 1];
      bool sib = o >= 3 && contents[o - 3] == 0x8d && contents[o - 2] == 0x04 &&
                 (b & 0xc7) == 0x05 && b != 0x20;
      bool reg = contents[o - 2] == 0x8d && reg_disp32(b) && contents[o + 9] == 0x90;
      if (!sib && !reg)
        return false;
    } else {
      if (o + 9 > size || contents[o - 2] != 0x8d || !reg_disp32(contents[o - 1]))
        return false;
    }
    if (contents[o + 4] != 0xe8)
      return false;
    return calls_tls_get_addr(symtab_hdr, sym_hashes, rel + 1);

  case R_386_TLS_IE:
    if (o < 1 || o + 4 > size)
      return false;
    if (contents[o - 1] == 0xa1)
      return true;
    return o >= 2 && (contents[o - 2] == 0x8b || contents[o - 2] == 0x03) &&
           (contents[o - 1] & 0xc7) == 0x05;

  case R_386_TLS_GOTIE:
  case R_386_TLS_IE_32:
    if (o < 2 || o + 4 > size)
      return false;
    return (contents[o - 1] & 0xc0) == 0x80 && (contents[o - 1] & 7) != 4 &&
           (contents[o - 2] == 0x8b || contents[o - 2] == 0x2b || contents[o - 2] == 0x03);

  case R_386_TLS_GOTDESC:
    if (o < 2 || o + 4 > size)
      return false;
    return contents[o - 2] == 0x8d && (contents[o - 1] & 0xc7) == 0x83;

  case R_386_TLS_DESC_CALL:
    return o <= size && size - o >= 2 && contents[o] == 0xff && contents[o + 1] == 0x10;

  default:
    xof_abort();
  }
}

const char *tls_symbol_name(xof_link_info *info, xof *abfd, Elf_Internal_Shdr *symtab_hdr,
                            elf_link_hash_entry *h, unsigned long r_symndx) {
  if (h != nullptr)
    return elf_root(h)->root.string;
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return "*unknown*";
  Elf_Internal_Sym *isym = xof_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
  if (isym == nullptr)
    return "*unknown*";
  return xof_elf_sym_name(abfd, symtab_hdr, isym, nullptr);
}

} // namespace

xof_boolean elf_i386_tls_transition(xof_link_info *info, xof *abfd, asection *sec,
                                    const xof_byte *contents, Elf_Internal_Shdr *symtab_hdr,
                                    elf_link_hash_entry **sym_hashes, unsigned int *r_type,
                                    int tls_type, const Elf_Internal_Rela *rel,
                                    const Elf_Internal_Rela *relend, elf_link_hash_entry *h,
                                    unsigned long r_symndx) {
  unsigned int from_type = *r_type;
  unsigned int to_type = from_type;
  bool check = true;

  switch (from_type) {
  case R_386_TLS_GD:
  case R_386_TLS_GOTDESC:
  case R_386_TLS_DESC_CALL:
  case R_386_TLS_IE_32:
  case R_386_TLS_IE:
  case R_386_TLS_GOTIE:
    if (info->executable) {
      if (h == nullptr)
        to_type = R_386_TLS_LE_32;
      else if (from_type != R_386_TLS_IE && from_type != R_386_TLS_GOTIE)
        to_type = R_386_TLS_IE_32;
    }
    if (contents != nullptr) {
      unsigned int new_to_type = to_type;
      if (info->executable && h != nullptr && h->dynindx == -1 &&
          ie_p(static_cast<unsigned char>(tls_type)))
        new_to_type = R_386_TLS_LE_32;
      if (tls_gd_or_desc(to_type)) {
        if (tls_type == elf_i386_got::GOT_KIND_TLS_IE_POS)
          new_to_type = R_386_TLS_GOTIE;
        else if (ie_p(static_cast<unsigned char>(tls_type)))
          new_to_type = R_386_TLS_IE_32;
      }
      // Only a transition first made now needs its sequence checked again.
      check = new_to_type != to_type && from_type == to_type;
      to_type = new_to_type;
    }
    break;
  case R_386_TLS_LDM:
    if (info->executable)
      to_type = R_386_TLS_LE_32;
    break;
  default:
    return true;
  }

  if (from_type == to_type)
    return true;

  if (check &&
      !check_tls_transition(abfd, sec, contents, symtab_hdr, sym_hashes, from_type, rel, relend)) {
    const char *name = tls_symbol_name(info, abfd, symtab_hdr, h, r_symndx);
    _xof_error_handler("%B: TLS transition from %s to %s against `%s' at 0x%lx in section `%A' "
                       "failed",
                       abfd, sec, elf_i386_rtype_to_howto(abfd, from_type)->name,
                       elf_i386_rtype_to_howto(abfd, to_type)->name, name,
                       static_cast<unsigned long>(rel->r_offset & 0xffffffff));
    xof_set_error(xof_error_bad_value);
    return false;
  }

  *r_type = to_type;
  return true;
}

namespace {

elf_link_hash_entry *global_entry(xof *abfd, const Elf_Internal_Shdr *symtab_hdr,
                                  unsigned long r_symndx) {
  elf_link_hash_entry **sym_hashes = elf_sym_hashes(abfd);
  if (sym_hashes == nullptr)
    return nullptr;
  elf_link_hash_entry *h = sym_hashes[r_symndx - symtab_hdr->sh_info];
  return h != nullptr ? elf_follow_links(h) : nullptr;
}

struct scan_state {
  xof *abfd;
  xof_link_info *info;
  asection *sec;
  elf_i386_link_hash_table *htab;
  Elf_Internal_Shdr *symtab_hdr;
  asection *sreloc = nullptr;
  const Elf_Internal_Rela *relocs = nullptr, *rel_end = nullptr;
  signed char loads_got_register = -1; // unknown until an IFUNC call asks
};

xof *ensure_dynobj(scan_state &st) {
  if (st.htab->dynobj == nullptr)
    st.htab->dynobj = st.abfd;
  return st.htab->dynobj;
}

bool ensure_got(scan_state &st) {
  if (st.htab->sgot != nullptr)
    return true;
  return _xof_elf_create_got_section(ensure_dynobj(st), st.info);
}

bool binds_symbolically(const xof_link_info *info, const elf_link_hash_entry *h) {
  return !h->unique_global && (info->symbolic || (info->dynamic && !h->dynamic));
}

// GOT counts, descriptor offsets and GOT kinds of a file's local symbols in one zeroed block.
bool ensure_local_arrays(xof *abfd, const Elf_Internal_Shdr *symtab_hdr) {
  elf_obj_tdata *tdata = elf_tdata(abfd);
  if (tdata->local_got.refcounts != nullptr)
    return true;
  xof_size_type n = symtab_hdr->sh_info;
  auto *block = static_cast<xof_byte *>(xof_zalloc(abfd, n * 17));
  if (block == nullptr)
    return false;
  auto *x = static_cast<elf_i386_obj_tdata *>(tdata);
  tdata->local_got.refcounts = reinterpret_cast<xof_signed_vma *>(block);
  x->local_tlsdesc_gotent = reinterpret_cast<xof_vma *>(block + 8 * n);
  x->local_got_tls_type = reinterpret_cast<char *>(block + 16 * n);
  return true;
}

// Two initial-exec forms combine into two slots; a GD or descriptor access
// yields to an initial-exec one.
bool merge_got_kind(xof *abfd, const char *name, unsigned char old_kind, unsigned char new_kind,
                    unsigned char *stored) {
  unsigned char kind;
  if (ie_p(old_kind) && ie_p(new_kind))
    kind = old_kind | new_kind;
  else if (old_kind == new_kind)
    return true;
  else if (old_kind == elf_i386_got::GOT_KIND_UNKNOWN)
    kind = new_kind;
  else if (gd_any_p(old_kind) && ie_p(new_kind))
    kind = new_kind;
  else if (ie_p(old_kind) && gd_any_p(new_kind))
    kind = old_kind;
  else if (gd_any_p(old_kind) && gd_any_p(new_kind))
    kind = old_kind | new_kind;
  else {
    _xof_error_handler("%B: `%s' accessed both as normal and thread local symbol", abfd, name);
    return false;
  }
  if (kind != old_kind)
    *stored = kind;
  return true;
}

// Code that calls through the PLT of a shared output first loads the GOT
// address into %ebx, which takes an R_386_GOTPC in the same section.
bool section_loads_got_register(scan_state &st) {
  if (st.loads_got_register < 0) {
    st.loads_got_register = 0;
    for (const Elf_Internal_Rela *rel = st.relocs; rel < st.rel_end; rel++)
      if (rel_type(rel) == R_386_GOTPC) {
        st.loads_got_register = 1;
        break;
      }
  }
  return st.loads_got_register != 0;
}

// A call of a symbol that is, or may still be defined as, an IFUNC: a later
// input can define a symbol that is undefined so far, comes from a shared
// library or has a weak definition.
void scan_call(scan_state &st, unsigned int r_type, elf_link_hash_entry *h) {
  if ((r_type == R_386_PC32 || r_type == R_386_PLT32) && st.info->shared &&
      (h->type == STT_GNU_IFUNC || !h->def_regular ||
       elf_link_kind(h) == xof_link_hash_defweak) &&
      !section_loads_got_register(st))
    elf_i386_note_call_without_got_register(st.htab, h, st.sec);
}

bool scan_ifunc(scan_state &st, unsigned int r_type, elf_link_hash_entry *h) {
  // A position-independent program takes its IFUNC's PLT entry as the
  // function's address, which code holding another module's GOT register (a
  // library, a callback through a pointer) calls: the entry must not load
  // through the register.
  if (st.info->shared && st.info->executable &&
      (r_type == R_386_32 || r_type == R_386_GOT32 || r_type == R_386_GOTOFF))
    elf_i386_note_call_without_got_register(st.htab, h, st.sec);
  h->ref_regular = 1;
  h->needs_plt = 1;
  h->plt.refcount += 1;
  ensure_dynobj(st);
  auto *eh = static_cast<elf_i386_link_hash_entry *>(h);
  switch (r_type) {
  case R_386_32:
    h->non_got_ref = 1;
    h->pointer_equality_needed = 1;
    if (st.info->shared) {
      st.sreloc =
          _xof_elf_create_ifunc_dyn_reloc(st.abfd, st.info, st.sec, st.sreloc, &eh->dyn_relocs);
      if (st.sreloc == nullptr)
        return false;
    }
    return true;
  case R_386_PC32:
    h->non_got_ref = 1;
    return true;
  case R_386_PLT32:
    return true;
  case R_386_GOT32:
    // A local IFUNC's entry starts its count below zero.
    if (h->got.refcount < 0)
      h->got.refcount = 0;
    // Its GOT entry is an ordinary one: loaded through the GOT.
    eh->tls_type = elf_i386_got::GOT_KIND_NORMAL;
    h->got.refcount += 1;
    return ensure_got(st);
  case R_386_GOTOFF:
    // The PLT entry's distance from the GOT: no GOT entry, whose record in
    // a library would have the loader run the resolver too early.
    return ensure_got(st);
  default:
    _xof_error_handler("%B: relocation %s against STT_GNU_IFUNC symbol `%s' isn't handled by %s",
                       st.abfd, elf_i386_rtype_to_howto(st.abfd, r_type)->name,
                       elf_root(h)->root.string != nullptr ? elf_root(h)->root.string : "*local*",
                       "elf_i386_check_relocs");
    xof_set_error(xof_error_bad_value);
    return false;
  }
}

bool count_dynamic_reloc(scan_state &st, unsigned int r_type, elf_link_hash_entry *h,
                         const Elf_Internal_Sym *isym) {
  xof_link_info *info = st.info;
  if ((st.sec->flags & SECT_ALLOCATE) == 0)
    return true;
  bool pcrel = r_type == R_386_PC32;
  bool needed;
  if (info->shared)
    needed =
        !pcrel || (h != nullptr && (!binds_symbolically(info, h) ||
                                    elf_link_kind(h) == xof_link_hash_defweak || !h->def_regular));
  else
    needed = h != nullptr && (elf_link_kind(h) == xof_link_hash_defweak || !h->def_regular);
  if (!needed)
    return true;

  if (st.sreloc == nullptr) {
    st.sreloc = _xof_elf_make_dynamic_reloc_section(st.sec, ensure_dynobj(st), 2, st.abfd, false);
    if (st.sreloc == nullptr)
      return false;
  }

  elf_dyn_relocs **head;
  if (h != nullptr) {
    head = &static_cast<elf_i386_link_hash_entry *>(h)->dyn_relocs;
  } else {
    asection *s = xof_section_from_elf_index(st.abfd, isym->st_shndx);
    if (s == nullptr)
      s = st.sec;
    xof_elf_section_extra *extra = xof_elf_section_extra_of(s);
    if (extra == nullptr)
      return false;
    head = reinterpret_cast<elf_dyn_relocs **>(&extra->local_dynrel);
  }
  elf_dyn_relocs *p = *head;
  if (p == nullptr || p->sec != st.sec) {
    p = static_cast<elf_dyn_relocs *>(xof_alloc(st.htab->dynobj, sizeof(elf_dyn_relocs)));
    if (p == nullptr)
      return false;
    p->next = *head;
    p->sec = st.sec;
    p->count = 0;
    p->pc_count = 0;
    *head = p;
  }
  p->count += 1;
  if (pcrel)
    p->pc_count += 1;
  return true;
}

bool scan_one(scan_state &st, const Elf_Internal_Rela *rel, const Elf_Internal_Rela *rel_end) {
  xof *abfd = st.abfd;
  xof_link_info *info = st.info;
  elf_i386_link_hash_table *htab = st.htab;
  Elf_Internal_Shdr *symtab_hdr = st.symtab_hdr;
  unsigned long r_symndx = rel_sym(rel);
  unsigned int r_type = rel_type(rel);

  if (r_symndx >= symbol_count(symtab_hdr)) {
    _xof_error_handler("%B: bad symbol index: %d", abfd, static_cast<int>(r_symndx));
    return false;
  }

  Elf_Internal_Sym isym = {};
  elf_link_hash_entry *h = nullptr;
  if (r_symndx < symtab_hdr->sh_info) {
    Elf_Internal_Sym *cached = xof_sym_from_r_symndx(&htab->sym_cache, abfd, r_symndx);
    if (cached == nullptr)
      return false;
    isym = *cached;
    // A local IFUNC gets an entry of its own, so that it can have PLT and GOT
    // slots; a relocation that writes nothing needs neither.
    if (ELF_ST_TYPE(isym.st_info) == STT_GNU_IFUNC && r_type != R_386_NONE) {
      h = elf_i386_get_local_sym_hash(htab, abfd, rel, true);
      if (h == nullptr)
        return false;
      h->type = STT_GNU_IFUNC;
      h->ref_regular = 1;
      h->def_regular = 1;
      h->forced_local = 1;
      elf_link_kind(h) = xof_link_hash_defined;
      // Sizing asks whether garbage collection swept the function's section.
      elf_root(h)->u.def.section = xof_section_from_elf_index(abfd, isym.st_shndx);
      elf_root(h)->u.def.value = isym.st_value;
    }
  } else {
    h = global_entry(abfd, symtab_hdr, r_symndx);
    // A damaged file can name a symbol past its first global that has no
    // entry. It is none of the file's locals, whose tables end at the first
    // global: the relocation is left to the final link, which reports it.
    if (h == nullptr)
      return true;
  }

  if (h != nullptr) {
    switch (r_type) {
    case R_386_32:
    case R_386_PC32:
    case R_386_GOT32:
    case R_386_PLT32:
    case R_386_GOTOFF:
      if (!_xof_elf_create_ifunc_sections(ensure_dynobj(st), info))
        return false;
      break;
    default:
      break;
    }
    scan_call(st, r_type, h);
    // A relocation that writes nothing needs no PLT entry.
    if (h->type == STT_GNU_IFUNC && h->def_regular && r_type != R_386_NONE)
      return scan_ifunc(st, r_type, h);
  }

  unsigned int orig_type = r_type;
  if (!elf_i386_tls_transition(info, abfd, st.sec, nullptr, symtab_hdr, elf_sym_hashes(abfd),
                               &r_type, elf_i386_got::GOT_KIND_UNKNOWN, rel, rel_end, h, r_symndx))
    return false;

  switch (r_type) {
  case R_386_TLS_LDM:
    htab->tls_ldm_got.refcount += 1;
    return ensure_got(st);

  case R_386_PLT32:
    if (h != nullptr) {
      h->needs_plt = 1;
      h->plt.refcount += 1;
    }
    return true;

  case R_386_TLS_IE_32:
  case R_386_TLS_IE:
  case R_386_TLS_GOTIE:
    // A shared object using initial exec can only be loaded with the program.
    if (!info->executable)
      info->flags |= DF_STATIC_TLS;
    [[fallthrough]];
  case R_386_GOT32:
  case R_386_TLS_GD:
  case R_386_TLS_GOTDESC:
  case R_386_TLS_DESC_CALL: {
    unsigned char kind;
    switch (r_type) {
    case R_386_GOT32:
      kind = elf_i386_got::GOT_KIND_NORMAL;
      break;
    case R_386_TLS_GD:
      kind = elf_i386_got::GOT_KIND_TLS_GD;
      break;
    case R_386_TLS_GOTDESC:
    case R_386_TLS_DESC_CALL:
      kind = elf_i386_got::GOT_KIND_TLS_GDESC;
      break;
    case R_386_TLS_IE_32:
      kind = orig_type == R_386_TLS_IE_32 ? elf_i386_got::GOT_KIND_TLS_IE_NEG
                                          : elf_i386_got::GOT_KIND_TLS_IE;
      break;
    default:
      kind = elf_i386_got::GOT_KIND_TLS_IE_POS;
      break;
    }
    unsigned char *stored;
    if (h != nullptr) {
      h->got.refcount += 1;
      stored = &static_cast<elf_i386_link_hash_entry *>(h)->tls_type;
    } else {
      if (!ensure_local_arrays(abfd, symtab_hdr))
        return false;
      elf_tdata(abfd)->local_got.refcounts[r_symndx] += 1;
      stored = reinterpret_cast<unsigned char *>(
          &static_cast<elf_i386_obj_tdata *>(elf_tdata(abfd))->local_got_tls_type[r_symndx]);
    }
    const char *name = h != nullptr ? elf_root(h)->root.string
                                    : xof_elf_sym_name(abfd, symtab_hdr, &isym, nullptr);
    if (!merge_got_kind(abfd, name, *stored, kind, stored))
      return false;
    if (!ensure_got(st))
      return false;
    // The field of R_386_TLS_IE holds the absolute slot address, which a
    // shared object or a PIE has to relocate.
    if (r_type != R_386_TLS_IE || !info->shared)
      return true;
    return count_dynamic_reloc(st, r_type, h, &isym);
  }

  case R_386_GOTOFF:
  case R_386_GOTPC:
    return ensure_got(st);

  case R_386_TLS_LE_32:
  case R_386_TLS_LE:
    if (info->executable)
      return true;
    info->flags |= DF_STATIC_TLS;
    return count_dynamic_reloc(st, r_type, h, &isym);

  case R_386_32:
  case R_386_PC32:
    if (h != nullptr && !info->executable && r_type == R_386_32)
      // Should a later input define the symbol as an IFUNC, the final link
      // writes this field's relocation as one against the IFUNC.
      h->non_got_ref = 1;
    if (h != nullptr && info->executable) {
      // A function whose address is taken may need a PLT entry as its address.
      h->non_got_ref = 1;
      h->plt.refcount += 1;
      if (r_type != R_386_PC32)
        h->pointer_equality_needed = 1;
    }
    return count_dynamic_reloc(st, r_type, h, &isym);

  case R_386_GNU_VTINHERIT:
    return xof_elf_gc_record_vtinherit(st.info, abfd, st.sec, h, rel->r_offset);

  case R_386_GNU_VTENTRY:
    if (h == nullptr) {
      XOF_FAIL();
      return true;
    }
    return xof_elf_gc_record_vtentry(st.info, abfd, st.sec, h, rel->r_offset);

  default:
    return true;
  }
}

void decrement(xof_signed_vma &count) {
  if (count > 0)
    count -= 1;
}

} // namespace

xof_boolean elf_i386_check_relocs(xof *abfd, xof_link_info *info, asection *sec,
                                  const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return true;
  if (elf_tdata(abfd)->object_id != I386_ELF_DATA)
    XOF_FAIL();
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;

  scan_state st = {abfd, info, sec, htab, &elf_tdata(abfd)->symtab_hdr};
  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  st.relocs = relocs;
  st.rel_end = rel_end;
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++)
    if (!scan_one(st, rel, rel_end))
      return false;
  return true;
}

asection *elf_i386_gc_mark_hook(asection *sec, xof_link_info *info, Elf_Internal_Rela *rel,
                                elf_link_hash_entry *h, Elf_Internal_Sym *sym) {
  if (h != nullptr) {
    unsigned int r_type = rel_type(rel);
    if (r_type == R_386_GNU_VTINHERIT || r_type == R_386_GNU_VTENTRY)
      return nullptr;
  }
  return _xof_elf_gc_mark_hook(sec, info, rel, h, sym);
}

xof_boolean elf_i386_gc_sweep_hook(xof *abfd, xof_link_info *info, asection *sec,
                                   const Elf_Internal_Rela *relocs) {
  if (info->relocatable)
    return true;
  elf_i386_link_hash_table *htab = elf_i386_hash_table(info);
  if (htab == nullptr)
    return false;

  if (xof_elf_section_extra *extra = elf_section_data(sec)->extra; extra != nullptr)
    extra->local_dynrel = nullptr;

  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  xof_signed_vma *local_counts = elf_tdata(abfd)->local_got.refcounts;
  xof_size_type nsyms = symbol_count(symtab_hdr);
  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    unsigned long r_symndx = rel_sym(rel);
    unsigned int r_type = rel_type(rel);
    if (r_symndx >= nsyms)
      continue;

    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= symtab_hdr->sh_info) {
      h = global_entry(abfd, symtab_hdr, r_symndx);
      // As in the scan: a symbol past the first global without an entry is
      // none of the file's locals.
      if (h == nullptr)
        continue;
      if (h != nullptr) {
        auto *eh = static_cast<elf_i386_link_hash_entry *>(h);
        for (elf_dyn_relocs **pp = &eh->dyn_relocs; *pp != nullptr; pp = &(*pp)->next)
          if ((*pp)->sec == sec) {
            *pp = (*pp)->next;
            break;
          }
      }
    }

    if (!elf_i386_tls_transition(info, abfd, sec, nullptr, symtab_hdr, elf_sym_hashes(abfd),
                                 &r_type, elf_i386_got::GOT_KIND_UNKNOWN, rel, rel_end, h,
                                 r_symndx))
      return false;

    switch (r_type) {
    case R_386_TLS_LDM:
      decrement(htab->tls_ldm_got.refcount);
      break;
    case R_386_TLS_GD:
    case R_386_TLS_GOTDESC:
    case R_386_TLS_DESC_CALL:
    case R_386_TLS_IE_32:
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
    case R_386_GOT32:
      if (h != nullptr)
        decrement(h->got.refcount);
      else if (local_counts != nullptr)
        decrement(local_counts[r_symndx]);
      break;
    case R_386_32:
    case R_386_PC32:
      if (info->shared)
        break;
      [[fallthrough]];
    case R_386_PLT32:
      if (h != nullptr)
        decrement(h->plt.refcount);
      break;
    default:
      break;
    }
  }
  return true;
}
