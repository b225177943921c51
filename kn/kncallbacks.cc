// The link callbacks: every report of the object-file library reaches the user
// here, through the message printer.
#include "kn/kncallbacks.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/kncref.h"
#include "kn/knctor.h"
#include "kn/knlang-layout.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "xof/xof-queries.h"

namespace {

// ---------------------------------------------------------------------------

// Whether NOCROSSREFS lists exist; the script grammar fills them.
bool have_nocrossrefs() { return nocrossref_list != nullptr; }

// ---------------------------------------------------------------------------

bool map_header_printed = false;

// Makes the member an input file before anything is printed, since the trace line needs the
// statement this returns. The map line is written only while a map file is open.
xof_boolean add_archive_element(xof_link_info *, xof *member, const char *name) {
  lang_input_statement_type *input = new_archive_member_statement(member);
  if (config.map_file != nullptr)
    minfo_archive_member(member, name);
  if (trace_files || trace_file_tries)
    info_msg("%I\n", input);
  return true;
}

// A definition in a section that /DISCARD/ drops is no definition at all.
bool is_discarded(asection *sec) {
  // The last test spares symbols that were absolute from the start: nothing dropped them, even if
  // their output section is the absolute one. No section, or one with no output section yet,
  // counts as kept.
  return sec != nullptr && sec->output_section != nullptr &&
         xof_is_abs_section(sec->output_section) && !xof_is_abs_section(sec);
}

xof_boolean multiple_definition(xof_link_info *, const char *name, xof *oxof, asection *osec,
                                xof_vma oval, xof *nxof, asection *nsec, xof_vma nval) {
  // One discarded side is enough to drop the report, because then at most one of the two
  // definitions is left.
  if (is_discarded(osec) || is_discarded(nsec))
    return true;
  einfo("%X%C: multiple definition of `%T'\n", nxof, nsec, nval, name);
  if (oxof != nullptr)
    einfo("%D: first defined here\n", oxof, osec, oval);
  // Going from 0 back to -1 turns --relax off and also keeps this message from being printed again
  // at the next duplicate.
  if (command_line.disable_target_specific_optimizations == 0) {
    einfo("%P: Disabling relaxation: it will not work with multiple definitions\n");
    command_line.disable_target_specific_optimizations = -1;
  }
  return true;
}

// An indirect symbol counts as a definition too, so a common symbol that meets one is reported as
// overridden by it.
bool is_definition(xof_link_hash_type type) {
  return type == xof_link_hash_defined || type == xof_link_hash_defweak ||
         type == xof_link_hash_indirect;
}

// Picks a pair of messages by comparing the old symbol (otype, osize) with the new one. The first
// message names the new object and the second the old one, so the wording takes the new object's
// side. With an old common of 8 bytes and a new one of 4, the new object is told "overridden by
// larger common" and the old one "larger common is here".
xof_boolean multiple_common(xof_link_info *, const char *name, xof *oxof, xof_link_hash_type otype,
                            xof_vma osize, xof *nxof, xof_link_hash_type ntype, xof_vma nsize) {
  if (!config.warn_common)
    return true;
  const char *first, *second;
  if (is_definition(ntype)) {
    if (otype != xof_link_hash_common) {
      info_assert("knmain", __LINE__);
      return true;
    }
    first = "%B: warning: definition of `%T' overriding common\n";
    second = "%B: warning: common is here\n";
  } else if (is_definition(otype)) {
    if (ntype != xof_link_hash_common) {
      info_assert("knmain", __LINE__);
      return true;
    }
    first = "%B: warning: common of `%T' overridden by definition\n";
    second = "%B: warning: defined here\n";
  } else if (otype == xof_link_hash_common && ntype == xof_link_hash_common) {
    if (osize > nsize) {
      first = "%B: warning: common of `%T' overridden by larger common\n";
      second = "%B: warning: larger common is here\n";
    } else if (nsize > osize) {
      first = "%B: warning: common of `%T' overriding smaller common\n";
      second = "%B: warning: smaller common is here\n";
    } else {
      first = "%B: warning: multiple common of `%T'\n";
      second = "%B: warning: previous common is here\n";
    }
  } else {
    info_assert("knmain", __LINE__);
    return true;
  }
  einfo(first, nxof, name);
  if (oxof != nullptr)
    einfo(second, oxof);
  return true;
}

xof_boolean add_to_set(xof_link_info *, xof_link_hash_entry *h, xof_reloc_code_real_type reloc,
                       xof *axof, asection *section, xof_vma value) {
  if (config.warn_constructors)
    einfo("%P: warning: global constructor %s used\n", h->root.string);
  // Comes after the warning, so that constructors can be warned about even when no sets are built.
  if (!config.build_constructors)
    return true;
  knctor_add_set_entry(h, reloc, nullptr, section, value);
  // A set symbol met for the first time becomes undefined, with axof as the object that refers to
  // it, so that it does not stay in the new state.
  if (h->type == xof_link_hash_new) {
    h->type = xof_link_hash_undefined;
    h->u.undef.axof = axof;
  }
  return true;
}

bool knows_ctor_reloc(xof *axof) {
  return axof->xvec->reloc_type_lookup != nullptr &&
         axof->xvec->reloc_type_lookup(axof, XOF_RELOC_CTOR) != nullptr;
}

xof_boolean constructor_callback(xof_link_info *info, xof_boolean constructor, const char *name,
                                 xof *axof, asection *section, xof_vma value) {
  if (config.warn_constructors)
    einfo("%P: warning: global constructor %s used\n", name);
  if (!config.build_constructors)
    return true;
  // In a relocatable link the output format itself must know the constructor relocation. In a
  // final link it is enough that either the output or the input format knows it.
  if (!knows_ctor_reloc(info->output_xof) && (info->relocatable || !knows_ctor_reloc(axof)))
    einfo("%P%F: XOF backend error: XOF_RELOC_CTOR unsupported\n");

  char leading = axof->xvec->symbol_leading_char;
  const char *list = constructor ? "__CTOR_LIST__" : "__DTOR_LIST__";
  // Two bytes more than the list name: one for the leading character and one for the final zero.
  // "__CTOR_LIST__" has 13 characters, so 15 bytes are taken, which just fits "___CTOR_LIST__" on
  // a format that puts an underscore before its symbols.
  char *set_name = static_cast<char *>(xmalloc(strlen(list) + 2));
  char *s = set_name;
  if (leading != '\0')
    *s++ = leading;
  strcpy(s, list);
  // The lookup creates the entry when it is new and has to copy the name, as the buffer is freed
  // on the next line.
  xof_link_hash_entry *h = xof_link_hash_lookup(info->hash, set_name, true, true, true);
  free(set_name);
  if (h == nullptr)
    einfo("%P%F: xof_link_hash_lookup failed: %E\n");
  if (h->type == xof_link_hash_new) {
    h->type = xof_link_hash_undefined;
    h->u.undef.axof = axof;
  }
  knctor_add_set_entry(h, XOF_RELOC_CTOR, name, section, value);
  return true;
}

// The first relocation of AXOF against SYMBOL: its section and address.
bool find_reloc_against(xof *axof, const char *symbol, asection **where, xof_vma *address) {
  for (asection *sec = axof->sections; sec != nullptr; sec = sec->next) {
    long relsize = xof_get_reloc_upper_bound(axof, sec);
    // A negative bound is a failure and zero means there are no relocations. The code relies on %F
    // not returning, as a negative size would otherwise reach xmalloc.
    if (relsize < 0)
      einfo("%B%F: could not read relocs: %E\n", axof);
    if (relsize == 0)
      continue;
    auto **relpp = static_cast<arelent **>(xmalloc(relsize));
    // Relocations are tied to the symbols in axof->outsymbols, so warning_callback has to read the
    // symbols before it calls this function.
    long relcount = xof_canonicalize_reloc(axof, sec, relpp, axof->outsymbols);
    if (relcount < 0)
      einfo("%B%F: could not read relocs: %E\n", axof);
    for (long i = 0; i < relcount; i++) {
      arelent *q = relpp[i];
      if (q->sym_ptr_ptr != nullptr && *q->sym_ptr_ptr != nullptr &&
          strcmp((*q->sym_ptr_ptr)->name, symbol) == 0) {
        *where = sec;
        *address = q->address;
        free(relpp);
        return true;
      }
    }
    free(relpp);
  }
  return false;
}

// Places the warning as exactly as the arguments allow: at the given section and address, else at
// the first relocation in axof against the symbol, else at the object as a whole, else under the
// linker's own name.
xof_boolean warning_callback(xof_link_info *, const char *warning, const char *symbol, xof *axof,
                             asection *section, xof_vma address) {
  if (!config.warn_multiple_gp && strcmp(warning, "using multiple gp values") == 0)
    return true;
  if (section != nullptr) {
    einfo("%C: %s%s\n", axof, section, address, "warning: ", warning);
  } else if (axof != nullptr && symbol != nullptr) {
    if (!xof_generic_link_read_symbols(axof))
      einfo("%B%F: could not read symbols: %E\n", axof);
    // Both are filled only when find_reloc_against returns true, so the else branch must not read
    // them.
    asection *where;
    xof_vma at;
    if (find_reloc_against(axof, symbol, &where, &at))
      einfo("%C: %s%s\n", axof, where, at, "warning: ", warning);
    else
      einfo("%B: %s%s\n", axof, "warning: ", warning);
  } else if (axof != nullptr) {
    einfo("%B: %s%s\n", axof, "warning: ", warning);
  } else {
    einfo("%P: %s%s\n", "warning: ", warning);
  }
  return true;
}

char *last_undefined_name;
// Repeats of last_undefined_name since its first report, which itself counts as 0. Only an
// unbroken row is counted: another name in between starts again at 0.
int undefined_count;
xof_hash_table *warned_undefined;

xof_boolean undefined_symbol(xof_link_info *, const char *name, xof *axof, asection *section,
                             xof_vma address, xof_boolean error) {
  if (config.warn_once) {
    if (warned_undefined == nullptr) {
      warned_undefined = static_cast<xof_hash_table *>(xmalloc(sizeof(xof_hash_table)));
      if (!xof_hash_table_init(warned_undefined, xof_hash_newfunc, sizeof(xof_hash_entry)))
        einfo("%F%P: xof_hash_table_init failed: %E\n");
    }
    // A name gets past this test only once, so with warn_once the repeat counting below stays at 0
    // and the line about more references is not reached.
    if (xof_hash_lookup(warned_undefined, name, false, false) != nullptr)
      return true;
    if (xof_hash_lookup(warned_undefined, name, true, true) == nullptr)
      einfo("%F%P: xof_hash_lookup failed: %E\n");
  }

  if (last_undefined_name != nullptr && strcmp(name, last_undefined_name) == 0) {
    undefined_count++;
  } else {
    free(last_undefined_name);
    last_undefined_name = xstrdup(name);
    undefined_count = 0;
  }

  // Five reports of one name in a row, then one line saying more follow.
  constexpr int MAX_ERRORS_IN_A_ROW = 5;
  // Counts 0 to 4 print a full report, count 5 prints the closing line, and from 6 on nothing more
  // is written for this name.
  if (undefined_count < MAX_ERRORS_IN_A_ROW) {
    if (section != nullptr) {
      if (error)
        einfo("%X%C: undefined reference to `%T'\n", axof, section, address, name);
      else
        einfo("%C: warning: undefined reference to `%T'\n", axof, section, address, name);
    } else if (error) {
      einfo("%X%B: undefined reference to `%T'\n", axof, name);
    } else {
      einfo("%B: warning: undefined reference to `%T'\n", axof, name);
    }
  } else if (undefined_count == MAX_ERRORS_IN_A_ROW) {
    if (section != nullptr) {
      if (error)
        einfo("%X%D: more undefined references to `%T' follow\n", axof, section, address, name);
      else
        einfo("%D: warning: more undefined references to `%T' follow\n", axof, section, address,
              name);
    } else if (error) {
      einfo("%X%B: more undefined references to `%T' follow\n", axof, name);
    } else {
      einfo("%B: warning: more undefined references to `%T' follow\n", axof, name);
    }
  } else if (error) {
    // Prints no text, but the silent repeats are still marked as errors in the same way as the
    // printed ones.
    einfo("%X");
  }
  return true;
}

xof_boolean reloc_overflow(xof_link_info *info, xof_link_hash_entry *entry, const char *name,
                           const char *reloc_name, xof_vma addend, xof *axof, asection *section,
                           xof_vma address) {
  // The state in which the cut-off leaves the limit. A limit of 2 gives two full reports; the
  // third call finds 0, prints the line about omitted overflows and leaves -1, which silences the
  // calls after it. A limit below -1 passes both tests and so sets no cut-off.
  if (overflow_cutoff_limit == -1)
    return true;
  // Each report is one message, so that it is written whole.
  if (overflow_cutoff_limit >= 0 && overflow_cutoff_limit-- == 0) {
    einfo("%X%C: additional relocation overflows omitted from the output\n", axof, section,
          address);
    return true;
  }
  // Large enough for the plus sign, 16 hex digits and the final zero. An addend of 16 is shown as
  // "+10", and an addend of zero leaves the string empty.
  char plus[24] = "";
  if (addend != 0)
    snprintf(plus, sizeof plus, "+%" PRIx64, static_cast<uint64_t>(addend));

  // The message should name the symbol that really holds the type and section, not an alias of it.
  // Without an entry, only the name passed in can be reported.
  if (entry != nullptr)
    entry = xof_link_follow_aliases(info->hash, entry);
  if (entry == nullptr) {
    einfo("%X%C: relocation truncated to fit: %s against `%T'%s\n", axof, section, address,
          reloc_name, name, plus);
    return true;
  }
  const char *defined_in =
      "%X%C: relocation truncated to fit: %s against symbol `%T' defined in %A section in %B%s\n";
  switch (entry->type) {
  case xof_link_hash_undefined:
  case xof_link_hash_undefweak:
    einfo("%X%C: relocation truncated to fit: %s against undefined symbol `%T'%s\n", axof, section,
          address, reloc_name, entry->root.string, plus);
    break;
  case xof_link_hash_defined:
  case xof_link_hash_defweak: {
    asection *sec = entry->u.def.section;
    // The absolute section is not owned by an input object, so the output file is named in place
    // of sec->owner.
    einfo(defined_in, axof, section, address, reloc_name, entry->root.string, sec,
          xof_is_abs_section(sec) ? info->output_xof : sec->owner, plus);
    break;
  }
  case xof_link_hash_common: { // left unallocated by --no-define-common
    asection *sec = entry->u.c.p->section;
    einfo(defined_in, axof, section, address, reloc_name, entry->root.string, sec, sec->owner,
          plus);
    break;
  }
  default:
    kn_abort("knmain", __LINE__, __func__);
  }
  return true;
}

xof_boolean reloc_dangerous(xof_link_info *, const char *message, xof *axof, asection *section,
                            xof_vma address) {
  einfo("%X%C: dangerous relocation: %s\n", axof, section, address, message);
  return true;
}

xof_boolean unattached_reloc(xof_link_info *, const char *name, xof *axof, asection *section,
                             xof_vma address) {
  einfo("%X%C: reloc refers to symbol `%T' which is not being output\n", axof, section, address,
        name);
  return true;
}

xof_boolean notice(xof_link_info *info, const char *name, xof *axof, asection *section,
                   xof_vma value) {
  // A null name is no symbol but an event in the loading of an as-needed library, with the action
  // code carried in value. The cross-reference table needs it to take back what an unused library
  // added.
  if (name == nullptr) {
    if (command_line.cref || have_nocrossrefs())
      return handle_asneeded_cref(axof, static_cast<int>(value));
    return true;
  }
  // With notice_all set, symbols arrive that nobody asked to trace, so only names in notice_hash
  // are printed. With it clear, whatever arrives is printed without a lookup.
  if (!info->notice_all || (info->notice_hash != nullptr &&
                            xof_hash_lookup(info->notice_hash, name, false, false) != nullptr)) {
    if (xof_is_und_section(section))
      einfo("%B: reference to %s\n", axof, name);
    else
      einfo("%B: definition of %s\n", axof, name);
  }
  // Kept outside the trace test, so that the table also records symbols that are not traced.
  if (command_line.cref || have_nocrossrefs())
    add_cref(name, axof, section, value);
  return true;
}

} // namespace

void minfo_archive_member(xof *member, const char *name) {
  // Looks the symbol up without creating it, so that writing the map cannot add symbols to the
  // link.
  xof_link_hash_entry *h = link_info.hash != nullptr
                               ? xof_link_hash_lookup(link_info.hash, name, false, false, true)
                               : nullptr;
  // The object that made the member necessary: the one that refers to an undefined symbol, or the
  // one that holds the definition or common. For other symbol types it stays null and the line
  // shows the symbol alone.
  xof *from = nullptr;
  if (h != nullptr) {
    switch (h->type) {
    case xof_link_hash_undefined:
    case xof_link_hash_undefweak:
      from = h->u.undef.axof;
      break;
    case xof_link_hash_defined:
    case xof_link_hash_defweak:
      from = h->u.def.section->owner;
      break;
    case xof_link_hash_common:
      from = h->u.c.p->section->owner;
      break;
    default:
      break;
    }
  }

  if (!map_header_printed) {
    minfo("Archive member included because of file (symbol)\n\n");
    map_header_printed = true;
  }
  size_t len;
  if (member->my_archive != nullptr) {
    minfo("%s(%s)", member->my_archive->filename, member->filename);
    len = strlen(member->my_archive->filename) + strlen(member->filename) + 2;
  } else {
    minfo("%s", member->filename);
    len = strlen(member->filename);
  }
  // Keeps the second column at 30 with at least two spaces before it. "libx.a(foo.o)" counts 6 + 5
  // + 2 = 13 and gets 17 spaces; a name of 29 or more characters ends its line, and the next one
  // starts with 30 spaces.
  if (len >= 29) {
    print_nl();
    len = 0;
  }
  while (len < 30) {
    print_space();
    len++;
  }
  if (from != nullptr)
    minfo("%B ", from);
  if (h != nullptr)
    minfo("(%T)\n", h->root.string);
  else
    minfo("(%s)\n", name);
}

const xof_link_callbacks link_callbacks = {
    .add_archive_element = add_archive_element,
    .multiple_definition = multiple_definition,
    .multiple_common = multiple_common,
    .add_to_set = add_to_set,
    .constructor = constructor_callback,
    .warning = warning_callback,
    .undefined_symbol = undefined_symbol,
    .reloc_overflow = reloc_overflow,
    .reloc_dangerous = reloc_dangerous,
    .unattached_reloc = unattached_reloc,
    .notice = notice,
    .einfo = einfo,
    .info = info_msg,
    .minfo = minfo,
    .override_segment_assignment = knlang_override_segment_assignment,
};
