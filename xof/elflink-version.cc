// Symbol versions of a dynamic output: the version-script node of every
// symbol it defines, the symbols the script hides or --export-dynamic
// exports, and the contents of .gnu.version_d and .gnu.version_r.
#include <cstdlib>
#include <cstring>
#include <string>

#include "elf/external.h"
#include "libostra/lbasename.h"
#include "xof/elf-hash.h"
#include "xof/elfcode.h"
#include "xof/elflink.h"
#include "xof/libxof.h"

namespace {

// Reads the link state through elf_root because the entry's own type field holds the STT_ symbol
// type. Commons and undefined symbols count as not defined.
bool is_defined(const elf_link_hash_entry *h) {
  xof_link_hash_type k = elf_root(h)->type;
  return k == xof_link_hash_defined || k == xof_link_hash_defweak;
}

// A warning entry stands in front of the real symbol, whose flags and version the callbacks below
// need. A single step is taken.
elf_link_hash_entry *follow_warning(elf_link_hash_entry *h) {
  return elf_link_kind(h) == xof_link_hash_warning ? elf_link_next(h) : h;
}

// The output's own name in its version definitions when there is no soname.
const char *output_base_name(xof *output) {
  return output->filename != nullptr ? lbasename(output->filename) : "";
}

// Enters a version name as an absolute symbol of the dynamic object and
// makes it dynamic; null on failure.
elf_link_hash_entry *define_version_symbol(xof_link_info *info, const char *name,
                                           xof_elf_version_tree *node) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  xof_link_hash_entry *bh = nullptr;
  if (!_xof_generic_link_add_one_symbol(info, htab->dynobj, name, SYM_GLOBAL, xof_abs_section_ptr,
                                        0, nullptr, true, bed->collect, &bh))
    return nullptr;
  auto *h = static_cast<elf_link_hash_entry *>(bh);
  // The entry is marked as an ELF symbol defined by this link, so later passes treat it like a
  // definition from a regular object.
  h->non_elf = 0;
  h->def_regular = 1;
  h->type = STT_OBJECT;
  // A non-null node also makes _xof_elf_link_assign_sym_version leave this entry alone, since it
  // returns early once vertree is set.
  h->verinfo.vertree = node;
  // This puts the name in .dynstr and fills h->dynstr_index, which the .gnu.version_d writer then
  // reuses as the node's name.
  if (!xof_elf_link_record_dynamic_symbol(info, h))
    return nullptr;
  return h;
}

} // namespace

// ---------------------------------------------------------------------------
// Assigning versions

void _xof_elf_mark_script_versions(xof_link_info *info, xof_elf_version_tree *verdefs) {
  // For a script entry foo in node V1, looks up foo@V1 and then foo@@V1, and sets symver when a
  // regular object defines either. _xof_elf_check_undefined_versions reads that mark, so this has
  // to run before it.
  elf_link_hash_table *htab = elf_hash_table(info);
  for (xof_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (xof_elf_version_expr *d = t->globals.list; d != nullptr; d = d->next) {
      // A wildcard gives no single name to look up, and an entry already marked needs no second
      // search.
      if (!d->literal || d->symver)
        continue;
      std::string name = std::string(d->pattern) + "@" + t->name;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      // An entry that is merely referenced as foo@V1 does not settle the matter; the default
      // spelling may still be the defined one.
      if (h == nullptr || !is_defined(h)) {
        name = std::string(d->pattern) + "@@" + t->name;
        h = elf_link_hash_lookup(htab, name.c_str(), false, false, false);
      }
      // A definition that came from a shared library does not satisfy the script of this output.
      if (h != nullptr && is_defined(h) && !h->def_dynamic)
        d->symver = 1;
    }
}

// Hash table callback that picks the node for one symbol. A version written in the name, as in
// foo@V1, comes first; otherwise the script's patterns decide. False stops the walk.
xof_boolean _xof_elf_link_assign_sym_version(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  xof_link_info *info = eif->info;
  h = follow_warning(h);
  if (!_xof_elf_fix_symbol_flags(h, eif))
    return false;
  // Symbols the output does not define get no node here, and a node chosen earlier is kept, so a
  // second visit changes nothing.
  if (!h->def_regular || h->verinfo.vertree != nullptr)
    return true;
  const elf_backend_data *bed = get_elf_backend_data(info->output_xof);

  // The flag was computed from the same '@' test when the entry was created, so plain names skip
  // the scan.
  const char *at = h->name_has_version ? strchr(h->root.string, '@') : nullptr;
  if (at != nullptr) {
    // One '@' makes a non-default version and two make the default: foo@V1 leaves hidden true,
    // foo@@V1 clears it, and ver points at V1 in both cases.
    bool hidden = true;
    const char *ver = at + 1;
    if (*ver == '@') {
      hidden = false;
      ver++;
    }
    // With nothing after the '@' there is no node to find. Returning here also keeps the name from
    // the pattern lookup at the end.
    if (*ver == '\0') {
      if (hidden)
        h->hidden = 1;
      return true;
    }

    xof_elf_version_tree *t = eif->verdefs;
    while (t != nullptr && strcmp(t->name, ver) != 0)
      t = t->next;
    if (t != nullptr) {
      // Script patterns are written without versions, so foo@@V1 has to be matched as foo, the
      // three characters before the '@'.
      std::string bare(h->root.string, static_cast<size_t>(at - h->root.string));
      h->verinfo.vertree = t;
      // Keeps a node without patterns from being written as VER_FLG_WEAK.
      t->used = 1;
      bool global =
          t->globals.list != nullptr && t->match(&t->globals, nullptr, bare.c_str()) != nullptr;
      // A global match beats a local one. The symbol is hidden only if it is in the dynamic table
      // now and --export-dynamic does not ask for it to stay; it keeps its node either way.
      if (!global && t->locals.list != nullptr &&
          t->match(&t->locals, nullptr, bare.c_str()) != nullptr && h->dynindx != -1 &&
          !info->export_dynamic)
        bed->elf_backend_hide_symbol(info, h, true);
    } else if (info->executable) {
      // A symbol outside the dynamic table has no version entry to fill, so no node is made for
      // it.
      if (h->dynindx == -1)
        return true;
      // A version the script does not name becomes a node of its own.
      auto *node = static_cast<xof_elf_version_tree *>(
          xof_zalloc(info->output_xof, sizeof(xof_elf_version_tree)));
      if (node == nullptr) {
        eif->failed = true;
        return false;
      }
      // The name is not copied: it points into the symbol's own string, which must live as long as
      // the node.
      node->name = ver;
      // All ones means "not yet in .dynstr"; the definition writer tests for this before it uses a
      // dependency's name.
      node->name_indx = ~0u;
      node->used = 1;
      // The new number is one past the existing nodes. After nodes 1 and 2 the count runs from 1
      // to 3; after a lone node numbered 0 it starts at 0 and gives 1.
      unsigned int vernum = 1;
      if (eif->verdefs != nullptr && eif->verdefs->vernum == 0)
        vernum = 0;
      // The walk ends on the last next pointer, or on eif->verdefs itself when the list is empty.
      // In that case the head changes, and the new list is reachable through eif.
      xof_elf_version_tree **pp = &eif->verdefs;
      for (; *pp != nullptr; pp = &(*pp)->next)
        vernum++;
      node->vernum = vernum;
      // May be null when there was no script. The versioned path above copes with that, because it
      // calls match only for a node with patterns and this one has none.
      node->match = eif->verdefs != nullptr ? eif->verdefs->match : nullptr;
      *pp = node;
      h->verinfo.vertree = node;
    } else {
      // A shared library has to define its versions in the script, so an unknown one fails the
      // link instead of creating a node.
      _xof_error_handler("%B: version node not found for symbol %s", info->output_xof,
                         h->root.string);
      xof_set_error(xof_error_bad_value);
      eif->failed = true;
      return false;
    }
    if (hidden)
      h->hidden = 1;
  }

  // Versioned names have received a node or returned by now, so this lookup sees plain names. If
  // no pattern matches, vertree stays null.
  if (h->verinfo.vertree == nullptr && eif->verdefs != nullptr) {
    xof_boolean hide = false;
    xof_elf_version_tree *t = xof_find_version_for_sym(eif->verdefs, h->root.string, &hide);
    h->verinfo.vertree = t;
    if (t != nullptr && hide)
      bed->elf_backend_hide_symbol(info, h, true);
  }
  return true;
}

// Hash table callback that adds a symbol to the dynamic table if --export-dynamic or its own
// dynamic flag asks for it and the script does not hide it.
xof_boolean _xof_elf_export_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  xof_link_info *info = eif->info;
  if (!info->export_dynamic && !h->dynamic)
    return true;
  // The entry an alias points to is in the table itself and is handled under its own name.
  if (elf_link_kind(h) == xof_link_hash_indirect)
    return true;
  h = follow_warning(h);
  // Skips symbols that are already dynamic and those that no regular object defines or references.
  if (h->dynindx != -1 || !(h->def_regular || h->ref_regular))
    return true;
  xof_boolean hide = false;
  // Without version nodes everything that got this far is exported. With them, a symbol that
  // matches no node stays out, just like one matched as local.
  if (eif->verdefs == nullptr ||
      (xof_find_version_for_sym(eif->verdefs, h->root.string, &hide) != nullptr && !hide)) {
    if (!xof_elf_link_record_dynamic_symbol(info, h)) {
      eif->failed = true;
      return false;
    }
  }
  return true;
}

xof_boolean _xof_elf_check_undefined_versions(xof_link_info *info, xof_elf_version_tree *verdefs) {
  if (info->allow_undefined_version)
    return true;
  bool ok = true;
  for (xof_elf_version_tree *t = verdefs; t != nullptr; t = t->next)
    for (xof_elf_version_expr *d = t->globals.list; d != nullptr; d = d->next)
      if (d->literal && !d->symver && !d->script) {
        _xof_error_handler("%s: undefined version: %s", d->pattern, t->name);
        ok = false;
      }
  if (!ok)
    xof_set_error(xof_error_bad_value);
  return ok;
}

// ---------------------------------------------------------------------------
// .gnu.version_d

xof_boolean _xof_elf_size_version_definitions(xof *output, xof_link_info *info, const char *soname,
                                              xof_size_type soname_indx,
                                              xof_elf_version_tree *verdefs) {
  elf_link_hash_table *htab = elf_hash_table(info);
  asection *s = xof_get_section_by_name(htab->dynobj, ".gnu.version_d");
  if (s == nullptr)
    return true;
  // A head node numbered 0 is the anonymous version: its patterns apply, but it gets no definition
  // record.
  xof_elf_version_tree *first = verdefs;
  if (first != nullptr && first->vernum == 0)
    first = first->next;
  if (first == nullptr && !info->create_default_symver) {
    s->flags |= SECT_DROP_FROM_OUTPUT;
    return true;
  }

  const xof_size_type def_size = sizeof(Elf_External_Verdef);
  const xof_size_type aux_size = sizeof(Elf_External_Verdaux);
  // Must count exactly what is written below. With ELF's 20-byte Verdef and 8-byte Verdaux, a base
  // record plus two nodes, the second depending on the first, takes 28 + 28 + 36 = 92 bytes and
  // gives cdefs 3.
  xof_size_type size = def_size + aux_size;
  unsigned int cdefs = 1;
  if (info->create_default_symver) {
    // The default version adds a header but no name record, because it shares the base
    // definition's.
    size += def_size;
    cdefs++;
  }
  for (xof_elf_version_tree *t = first; t != nullptr; t = t->next) {
    if (t->vernum == 0)
      continue;
    size += def_size + aux_size;
    for (xof_elf_version_deps *n = t->deps; n != nullptr; n = n->next)
      size += aux_size;
    cdefs++;
  }
  auto *contents = static_cast<xof_byte *>(xof_zalloc(output, size));
  if (contents == nullptr)
    return false;
  s->contents = contents;
  s->size = size;

  // The base definition names the output.
  const char *name;
  xof_size_type indx;
  name = soname != nullptr ? soname : output_base_name(output);
  // A soname already in .dynstr gains a reference instead of a second entry.
  if (soname != nullptr && soname_indx != ~xof_size_type(0)) {
    indx = soname_indx;
    _xof_elf_strtab_addref(htab->dynstr, indx);
  } else {
    indx = _xof_elf_strtab_add(htab->dynstr, name, true);
    if (indx == ~xof_size_type(0))
      return false;
  }
  Elf_Internal_Verdef def = {};
  def.vd_version = VER_DEF_CURRENT;
  def.vd_flags = VER_FLG_BASE;
  def.vd_ndx = 1;
  def.vd_cnt = 1;
  def.vd_hash = xof_elf_hash(name);
  // Offsets count from the start of this record. Alone, its name is at 20 and the next record at
  // 28. With a default version the second header comes in between, so the name is at 40 and the
  // next record at 20.
  def.vd_aux = static_cast<uint32_t>(info->create_default_symver ? 2 * def_size : def_size);
  def.vd_next = static_cast<uint32_t>(info->create_default_symver ? def_size : def_size + aux_size);
  xof_byte *p = contents;
  _xof_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
  p += def_size;

  if (info->create_default_symver) {
    if (define_version_symbol(info, name, nullptr) == nullptr)
      return false;
    // Version, count and hash carry over from the base record. Index 2 is now taken, which moves
    // the script's nodes up by one.
    def.vd_flags = 0;
    def.vd_ndx = 2;
    def.vd_aux = static_cast<uint32_t>(def_size);
    def.vd_next = static_cast<uint32_t>(first != nullptr ? def_size + aux_size : 0);
    _xof_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
    p += def_size;
  }
  Elf_Internal_Verdaux aux = {};
  aux.vda_name = static_cast<uint32_t>(indx);
  aux.vda_next = 0;
  _xof_elf_swap_verdaux_out(output, &aux, reinterpret_cast<Elf_External_Verdaux *>(p));
  p += aux_size;

  // Skips the same nodes as the sizing loop, so that p ends at contents + size.
  for (xof_elf_version_tree *t = first; t != nullptr; t = t->next) {
    if (t->vernum == 0)
      continue;
    elf_link_hash_entry *h = define_version_symbol(info, t->name, t);
    if (h == nullptr)
      return false;
    unsigned int cdeps = 0;
    for (xof_elf_version_deps *n = t->deps; n != nullptr; n = n->next)
      cdeps++;
    def.vd_version = VER_DEF_CURRENT;
    def.vd_flags = 0;
    // A node with no patterns that no symbol name asked for is a bare version name, so it is
    // marked weak.
    if (t->globals.list == nullptr && t->locals.list == nullptr && !t->used)
      def.vd_flags |= VER_FLG_WEAK;
    // Index 1 belongs to the base definition, so node 1 gets index 2, or 3 when a default version
    // holds 2.
    def.vd_ndx = static_cast<uint16_t>(t->vernum + (info->create_default_symver ? 2 : 1));
    def.vd_cnt = static_cast<uint16_t>(cdeps + 1);
    def.vd_hash = xof_elf_hash(t->name);
    def.vd_aux = static_cast<uint32_t>(def_size);
    def.vd_next = 0;
    if (t->next != nullptr) {
      // Zero in vd_next ends the chain for a reader of the section, so an anonymous node is
      // accepted at the head of the list and not further on.
      XOF_ASSERT(t->next->vernum != 0);
      if (t->next->vernum != 0)
        def.vd_next = static_cast<uint32_t>(def_size + aux_size * (cdeps + 1));
    }
    _xof_elf_swap_verdef_out(output, &def, reinterpret_cast<Elf_External_Verdef *>(p));
    p += def_size;

    // The node's own name, then the nodes it depends on.
    _xof_elf_strtab_addref(htab->dynstr, h->dynstr_index);
    // Later nodes find the name through this field, so a dependency has to come earlier in the
    // list than the node that needs it.
    t->name_indx = h->dynstr_index;
    aux.vda_name = h->dynstr_index;
    aux.vda_next = static_cast<uint32_t>(cdeps != 0 ? aux_size : 0);
    _xof_elf_swap_verdaux_out(output, &aux, reinterpret_cast<Elf_External_Verdaux *>(p));
    p += aux_size;
    for (xof_elf_version_deps *n = t->deps; n != nullptr; n = n->next) {
      xof_elf_version_tree *need = n->version_needed;
      // A dependency on a node not written yet has no name index.
      if (need == nullptr || need->name_indx == ~0u) {
        aux.vda_name = 0;
      } else {
        aux.vda_name = need->name_indx;
        _xof_elf_strtab_addref(htab->dynstr, need->name_indx);
      }
      aux.vda_next = static_cast<uint32_t>(n->next != nullptr ? aux_size : 0);
      _xof_elf_swap_verdaux_out(output, &aux, reinterpret_cast<Elf_External_Verdaux *>(p));
      p += aux_size;
    }
  }

  if (!_xof_elf_add_dynamic_entry(info, DT_VERDEF, 0) ||
      !_xof_elf_add_dynamic_entry(info, DT_VERDEFNUM, cdefs))
    return false;
  // _xof_elf_size_version_needs continues its numbering from this count, so definitions must be
  // sized first.
  elf_tdata(output)->cverdefs = cdefs;
  return true;
}

// ---------------------------------------------------------------------------
// .gnu.version_r

xof_boolean _xof_elf_link_find_version_dependencies(elf_link_hash_entry *h, void *data) {
  auto *rinfo = static_cast<elf_find_verdep_info *>(data);
  h = follow_warning(h);
  // A version is needed only for a dynamic symbol that a shared library defines, no regular object
  // overrides, and the library itself versions.
  if (!h->def_dynamic || h->def_regular || h->dynindx == -1 || h->verinfo.verdef == nullptr)
    return true;
  Elf_Internal_Verdef *vd = h->verinfo.verdef;
  xof *output = rinfo->info->output_xof;
  elf_obj_tdata *otd = elf_tdata(output);

  // There is one Verneed per library, and under it one Vernaux per version used.
  Elf_Internal_Verneed *t = otd->verref;
  for (; t != nullptr; t = t->vn_nextref)
    if (t->vn_xof == vd->vd_xof)
      break;
  if (t != nullptr)
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      if (a->vna_nodename == vd->vd_nodename)
        return true;
  if (t == nullptr) {
    t = static_cast<Elf_Internal_Verneed *>(xof_zalloc(output, sizeof(Elf_Internal_Verneed)));
    if (t == nullptr) {
      rinfo->failed = true;
      return false;
    }
    t->vn_xof = vd->vd_xof;
    // New records go to the front, so libraries appear in the reverse order of first use; versions
    // within a library do too.
    t->vn_nextref = otd->verref;
    otd->verref = t;
  }
  auto *a = static_cast<Elf_Internal_Vernaux *>(xof_zalloc(output, sizeof(Elf_Internal_Vernaux)));
  if (a == nullptr) {
    rinfo->failed = true;
    return false;
  }
  a->vna_nodename = vd->vd_nodename;
  a->vna_flags = vd->vd_flags;
  // Needed versions are numbered after the output's own definitions. With three definitions vers
  // starts at 3, so the first need gets vna_other 4. With none it starts at 1 and gives 2, because
  // 0 and 1 are reserved for local and global symbols.
  vd->vd_exp_refno = rinfo->vers++;
  a->vna_other = static_cast<uint16_t>(vd->vd_exp_refno + 1);
  a->vna_nextptr = t->vn_auxptr;
  t->vn_auxptr = a;
  return true;
}

xof_boolean _xof_elf_size_version_needs(xof *output, xof_link_info *info) {
  return _xof_elf_size_version_needs(output, info, _xof_elf_dynamic_entries(elf_hash_table(info)));
}

xof_boolean _xof_elf_size_version_needs(xof *output, xof_link_info *info,
                                        const std::vector<elf_link_hash_entry *> &entries) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_obj_tdata *otd = elf_tdata(output);
  asection *s = xof_get_section_by_name(htab->dynobj, ".gnu.version_r");
  if (s == nullptr)
    return true;

  // Only dynamic symbols need a version: the walk over the others would find nothing.
  elf_find_verdep_info sinfo = {info, otd->cverdefs != 0 ? otd->cverdefs : 1, false};
  // The callback also returns false to stop the walk, so the failed flag is what tells an error
  // from a normal end.
  for (elf_link_hash_entry *h : entries)
    if (!_xof_elf_link_find_version_dependencies(h, &sinfo))
      break;
  if (sinfo.failed)
    return false;
  if (otd->verref == nullptr) {
    s->flags |= SECT_DROP_FROM_OUTPUT;
    return true;
  }

  const xof_size_type need_size = sizeof(Elf_External_Verneed);
  const xof_size_type aux_size = sizeof(Elf_External_Vernaux);
  xof_size_type size = 0;
  unsigned int crefs = 0;
  // With ELF's 16-byte Verneed and Vernaux, a library that supplies two versions takes 16 + 32 =
  // 48 bytes.
  for (Elf_Internal_Verneed *t = otd->verref; t != nullptr; t = t->vn_nextref) {
    crefs++;
    size += need_size;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      size += aux_size;
  }
  auto *contents = static_cast<xof_byte *>(xof_zalloc(output, size));
  if (contents == nullptr)
    return false;
  s->contents = contents;
  s->size = size;

  xof_byte *p = contents;
  for (Elf_Internal_Verneed *t = otd->verref; t != nullptr; t = t->vn_nextref) {
    unsigned int caux = 0;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr)
      caux++;
    t->vn_version = VER_NEED_CURRENT;
    t->vn_cnt = static_cast<uint16_t>(caux);
    // The recorded dynamic name is preferred, since the run-time linker matches this string
    // against the libraries it loads; the file's base name is the fallback.
    const char *file = elf_tdata(t->vn_xof)->dt_name;
    if (file == nullptr)
      file = lbasename(t->vn_xof->filename);
    xof_size_type indx = _xof_elf_strtab_add(htab->dynstr, file, false);
    if (indx == ~xof_size_type(0))
      return false;
    t->vn_file = static_cast<uint32_t>(indx);
    t->vn_aux = static_cast<uint32_t>(need_size);
    // Relative to this record, past its own Vernaux entries: 48 for a library with two versions, 0
    // for the last library.
    t->vn_next = static_cast<uint32_t>(t->vn_nextref != nullptr ? need_size + aux_size * caux : 0);
    _xof_elf_swap_verneed_out(output, t, reinterpret_cast<Elf_External_Verneed *>(p));
    p += need_size;
    for (Elf_Internal_Vernaux *a = t->vn_auxptr; a != nullptr; a = a->vna_nextptr) {
      a->vna_hash = xof_elf_hash(a->vna_nodename);
      indx = _xof_elf_strtab_add(htab->dynstr, a->vna_nodename, false);
      if (indx == ~xof_size_type(0))
        return false;
      a->vna_name = static_cast<uint32_t>(indx);
      a->vna_next = static_cast<uint32_t>(a->vna_nextptr != nullptr ? aux_size : 0);
      _xof_elf_swap_vernaux_out(output, a, reinterpret_cast<Elf_External_Vernaux *>(p));
      p += aux_size;
    }
  }

  if (!_xof_elf_add_dynamic_entry(info, DT_VERNEED, 0) ||
      !_xof_elf_add_dynamic_entry(info, DT_VERNEEDNUM, crefs))
    return false;
  otd->cverrefs = crefs;
  return true;
}
