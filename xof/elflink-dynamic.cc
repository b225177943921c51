// The ELF linker's services for the ELF emulation: sizing the dynamic
// sections before the output sections are sized (stack permissions, the
// .dynamic entries whose presence is known now, export, versions and the
// back end's adjustment of every dynamic symbol), the TLS set-up and the
// per-file settings. The .eh_frame/.stab pruning comes with its own module.
#include <utility>

#include "elf/common.h"
#include "xof/elf-link.h"
#include "xof/elf-xof.h"
#include "xof/elflink.h"
#include "xof/elfxx-target.h"
#include "xof/libxof.h"

namespace {

bool is_elf_object(const xof *abfd) {
  return abfd->xvec->flavour == xof_target_elf_flavour && abfd->format == xof_object &&
         abfd->tdata != nullptr;
}

} // namespace

asection *_xof_elf_tls_setup(xof *output, xof_link_info *info) {
  asection *tls = output->sections;
  while (tls != nullptr && (tls->flags & SECT_TLS_DATA) == 0)
    tls = tls->next;
  if (tls != nullptr) {
    unsigned int align = tls->alignment_power;
    for (asection *s = tls->next; s != nullptr && (s->flags & SECT_TLS_DATA) != 0; s = s->next)
      if (s->alignment_power > align)
        align = s->alignment_power;
    tls->alignment_power = align;
  }
  if (is_elf_hash_table(info->hash))
    static_cast<elf_link_hash_table *>(info->hash)->tls_sec = tls;
  return tls;
}

namespace {

constexpr unsigned int stack_rw = PF_R | PF_W;
constexpr unsigned int stack_rwx = PF_R | PF_W | PF_X;

// The output's stack permissions: the -z options, else what the inputs' notes ask.
void set_stack_flags(xof *output, xof_link_info *info) {
  elf_obj_tdata *otd = elf_tdata(output);
  if (info->execstack) {
    otd->stack_flags = stack_rwx;
    return;
  }
  if (info->noexecstack) {
    otd->stack_flags = stack_rw;
    return;
  }
  const elf_backend_data *bed = get_elf_backend_data(output);
  asection *notesec = nullptr;
  bool exec = false;
  for (xof *inp = info->input_xofs; inp != nullptr; inp = inp->link_next) {
    if ((inp->flags & (OBJ_DYNAMIC_OBJECT | OBJ_EXECUTABLE | OBJ_CREATED_BY_LINKER)) != 0)
      continue;
    // A file read for its symbols only brings no code that could ask for it.
    if (inp->sections == nullptr || inp->sections->sec_info_type == SECINFO_SYMBOLS_ONLY)
      continue;
    asection *s = xof_get_section_by_name(inp, ".note.GNU-stack");
    if (s != nullptr) {
      if ((s->flags & SECT_HOLDS_CODE) != 0)
        exec = true;
      notesec = s;
    } else if (bed->default_execstack) {
      exec = true;
    }
  }
  if (notesec == nullptr)
    return;
  otd->stack_flags = exec ? stack_rwx : stack_rw;
  if (exec && info->relocatable && notesec->output_section != nullptr &&
      !xof_is_abs_section(notesec->output_section))
    notesec->output_section->flags |= SECT_HOLDS_CODE;
}

// A string of .dynamic: its .dynstr index, or all ones on failure.
xof_size_type add_dynstr(elf_link_hash_table *htab, const char *str) {
  return _xof_elf_strtab_add(htab->dynstr, str, true);
}

bool add_string_entry(xof_link_info *info, xof_vma tag, const char *str,
                      xof_size_type *indx = nullptr) {
  xof_size_type i = add_dynstr(elf_hash_table(info), str);
  if (i == ~xof_size_type(0))
    return false;
  if (indx != nullptr)
    *indx = i;
  return _xof_elf_add_dynamic_entry(info, tag, i);
}

// The entries known before the symbols are adjusted: names and search paths.
bool add_name_entries(xof_link_info *info, const char *soname, const char *rpath,
                      const char *filter_shlib, const char *audit, const char *depaudit,
                      const char *const *auxiliary_filters, xof_size_type *soname_indx) {
  if (soname != nullptr && !add_string_entry(info, DT_SONAME, soname, soname_indx))
    return false;
  if (info->symbolic) {
    if (!_xof_elf_add_dynamic_entry(info, DT_SYMBOLIC, 0))
      return false;
    info->flags |= DF_SYMBOLIC;
  }
  if (rpath != nullptr) {
    xof_size_type indx;
    if (!add_string_entry(info, DT_RPATH, rpath, &indx))
      return false;
    if (info->new_dtags) {
      _xof_elf_strtab_addref(elf_hash_table(info)->dynstr, indx);
      if (!_xof_elf_add_dynamic_entry(info, DT_RUNPATH, indx))
        return false;
    }
  }
  if (filter_shlib != nullptr && !add_string_entry(info, DT_FILTER, filter_shlib))
    return false;
  if (auxiliary_filters != nullptr)
    for (const char *const *p = auxiliary_filters; *p != nullptr; p++)
      if (!add_string_entry(info, DT_AUXILIARY, *p))
        return false;
  if (audit != nullptr && !add_string_entry(info, DT_AUDIT, audit))
    return false;
  if (depaudit != nullptr && !add_string_entry(info, DT_DEPAUDIT, depaudit))
    return false;
  return true;
}

bool names_referenced_entry(elf_link_hash_table *htab, const char *name) {
  if (name == nullptr)
    return false;
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
  return h != nullptr && (h->ref_regular || h->def_regular);
}

bool has_input(xof *output, const char *name) {
  asection *s = xof_get_section_by_name(output, name);
  return s != nullptr && s->linker_has_input;
}

// The entries known once the symbols are adjusted, up to the string and symbol tables.
bool add_table_entries(xof *output, xof_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  if (names_referenced_entry(htab, info->init_function) &&
      !_xof_elf_add_dynamic_entry(info, DT_INIT, 0))
    return false;
  if (names_referenced_entry(htab, info->fini_function) &&
      !_xof_elf_add_dynamic_entry(info, DT_FINI, 0))
    return false;

  if (has_input(output, ".preinit_array")) {
    if (!info->executable) {
      for (xof *inp = info->input_xofs; inp != nullptr; inp = inp->link_next) {
        if (inp->xvec->flavour != xof_target_elf_flavour || elf_tdata(inp) == nullptr)
          continue;
        for (asection *s = inp->sections; s != nullptr; s = s->next)
          if (elf_section_data(s) != nullptr &&
              elf_section_data(s)->this_hdr.sh_type == SHT_PREINIT_ARRAY) {
            _xof_error_handler("%B: .preinit_array section is not allowed in DSO", inp);
            break;
          }
      }
      xof_set_error(xof_error_nonrepresentable_section);
      return false;
    }
    if (!_xof_elf_add_dynamic_entry(info, DT_PREINIT_ARRAY, 0) ||
        !_xof_elf_add_dynamic_entry(info, DT_PREINIT_ARRAYSZ, 0))
      return false;
  }
  if (has_input(output, ".init_array") && (!_xof_elf_add_dynamic_entry(info, DT_INIT_ARRAY, 0) ||
                                           !_xof_elf_add_dynamic_entry(info, DT_INIT_ARRAYSZ, 0)))
    return false;
  if (has_input(output, ".fini_array") && (!_xof_elf_add_dynamic_entry(info, DT_FINI_ARRAY, 0) ||
                                           !_xof_elf_add_dynamic_entry(info, DT_FINI_ARRAYSZ, 0)))
    return false;

  asection *dynstr = xof_get_section_by_name(htab->dynobj, ".dynstr");
  if (dynstr != nullptr && dynstr->output_section != nullptr &&
      !xof_is_abs_section(dynstr->output_section)) {
    const elf_backend_data *bed = get_elf_backend_data(output);
    if ((info->emit_hash && !_xof_elf_add_dynamic_entry(info, DT_HASH, 0)) ||
        (info->emit_gnu_hash && !_xof_elf_add_dynamic_entry(info, DT_GNU_HASH, 0)) ||
        !_xof_elf_add_dynamic_entry(info, DT_STRTAB, 0) ||
        !_xof_elf_add_dynamic_entry(info, DT_SYMTAB, 0) ||
        !_xof_elf_add_dynamic_entry(info, DT_STRSZ, _xof_elf_strtab_size(htab->dynstr)) ||
        !_xof_elf_add_dynamic_entry(info, DT_SYMENT, bed->s->sizeof_sym))
      return false;
  }
  return true;
}

bool traverse_ok(elf_link_hash_table *htab, xof_boolean (*visit)(elf_link_hash_entry *, void *),
                 elf_info_failed *eif) {
  elf_link_hash_traverse(htab, visit, eif);
  return !eif->failed;
}

} // namespace

xof_boolean xof_elf_size_dynamic_sections(xof *output, const char *soname, const char *rpath,
                                          const char *filter_shlib, const char *audit,
                                          const char *depaudit,
                                          const char *const *auxiliary_filters, xof_link_info *info,
                                          asection **sinterpptr, xof_elf_version_tree *verdefs) {
  *sinterpptr = nullptr;
  if (!is_elf_hash_table(info->hash))
    return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(output);

  set_stack_flags(output, info);

  // Entries made from now on start without GOT and PLT slots.
  htab->init_got_refcount = htab->init_got_offset;
  htab->init_plt_refcount = htab->init_plt_offset;

  if (info->relocatable && !_xof_elf_size_group_sections(info))
    return false;
  if (bed->elf_backend_always_size_sections != nullptr &&
      !bed->elf_backend_always_size_sections(output, info))
    return false;
  if (!_xof_elf_maybe_strip_eh_frame_hdr(info))
    return false;

  xof *dynobj = htab->dynobj;
  if (dynobj == nullptr)
    return true;

  xof_size_type soname_indx = ~xof_size_type(0);
  if (htab->dynamic_sections_created) {
    *sinterpptr = xof_get_section_by_name(dynobj, ".interp");
    XOF_ASSERT(*sinterpptr != nullptr || !info->executable);

    if (!add_name_entries(info, soname, rpath, filter_shlib, audit, depaudit, auxiliary_filters,
                          &soname_indx))
      return false;

    elf_info_failed eif = {info, verdefs, false};
    if ((info->export_dynamic || (info->executable && info->dynamic)) &&
        !traverse_ok(htab, _xof_elf_export_symbol, &eif))
      return false;

    _xof_elf_mark_script_versions(info, verdefs);
    if (!traverse_ok(htab, _xof_elf_link_assign_sym_version, &eif))
      return false;
    // Without a script, the nodes made for versioned definitions start the tree.
    verdefs = eif.verdefs;
    if (!info->allow_undefined_version && !_xof_elf_check_undefined_versions(info, verdefs))
      return false;

    if (!traverse_ok(htab, _xof_elf_adjust_dynamic_symbol, &eif))
      return false;
    if (!_xof_elf_join_dynamic_copies(info))
      return false;

    if (!add_table_entries(output, info))
      return false;
  }

  if (bed->elf_backend_size_dynamic_sections != nullptr &&
      !bed->elf_backend_size_dynamic_sections(output, info))
    return false;

  if (!htab->dynamic_sections_created)
    return true;

  if (!_xof_elf_size_version_definitions(output, info, soname, soname_indx, verdefs))
    return false;

  if (info->new_dtags) {
    if (info->flags != 0 && !_xof_elf_add_dynamic_entry(info, DT_FLAGS, info->flags))
      return false;
  } else if ((info->flags & DF_STATIC_TLS) != 0) {
    if (!_xof_elf_add_dynamic_entry(info, DT_FLAGS, info->flags))
      return false;
  } else if ((info->flags & DF_BIND_NOW) != 0) {
    if (!_xof_elf_add_dynamic_entry(info, DT_BIND_NOW, 0))
      return false;
  }

  if (info->flags_1 != 0) {
    // Only a loaded library can be kept, be initialised first or refuse dlopen.
    if (info->executable)
      info->flags_1 &= ~(DF_1_NODELETE | DF_1_INITFIRST | DF_1_NOOPEN);
    if (!_xof_elf_add_dynamic_entry(info, DT_FLAGS_1, info->flags_1))
      return false;
  }

  // Neither the version needs nor the numbering adds or drops a dynamic
  // symbol: the dynamic entries are found once for both, from those garbage
  // collection's sweep kept when they still tell.
  std::vector<elf_link_hash_entry *> entries = _xof_elf_take_dynamic_entries(htab);
  if (!_xof_elf_size_version_needs(output, info, entries))
    return false;

  asection *versym = xof_get_section_by_name(dynobj, ".gnu.version");
  unsigned long section_sym_count;
  elf_obj_tdata *otd = elf_tdata(output);
  if (versym != nullptr &&
      ((otd->cverdefs == 0 && otd->cverrefs == 0) ||
       _xof_elf_link_renumber_dynsyms(output, info, &section_sym_count, entries) == 0))
    versym->flags |= SECT_DROP_FROM_OUTPUT;
  // Sizing .dynsym walks for them again unless nothing has changed them.
  _xof_elf_keep_dynamic_entries(htab, std::move(entries));
  return true;
}

void xof_elf_set_dt_needed_name(xof *abfd, const char *name) {
  if (is_elf_object(abfd))
    elf_tdata(abfd)->dt_name = name;
}

void xof_elf_set_dyn_lib_class(xof *abfd, dynamic_lib_link_class lib_class) {
  if (is_elf_object(abfd))
    elf_tdata(abfd)->dyn_lib_class = lib_class;
}
