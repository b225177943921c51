// Input files: opened in statement order, recognised, fed to the link hash
// table through their target, read as scripts when no format claims them, and
// groups of archives searched again until they resolve nothing new.
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/kngram.h"
#include "kn/knlang-layout.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/lbasename.h"
#include "libostra/xmalloc.h"
#include "xof/archive.h"
#include "xof/format.h"
#include "xof/xof-queries.h"

// Opens the link's inputs and feeds them to the link hash table. open_input_xofs walks the
// statement tree and hands each real input to load_symbols, which tests the file as archive, then
// object, and otherwise parses it as a script. Statements from such a script gather in a temporary
// list and are spliced in where the running walk can still reach them. An entry's loaded flag
// keeps an object or archive from being read twice, and a group pass clears it for archives that
// must be searched again.
excluded_lib *excluded_libs = nullptr;
// Tested whenever an open_input_xofs walk ends, nested walks included.
xof_boolean missing_file = false;

// ---- Statements of files found by name

lang_input_statement_type *lookup_name(const char *name) {
  lang_statement_union *search = input_file_chain.head;
  // local_sym_name, not filename: a library search replaces the filename.
  for (; search != nullptr; search = search->input_statement.next_real_file) {
    const char *local = search->input_statement.local_sym_name;
    if (local != nullptr && strcmp(local, name) == 0)
      break;
  }
  lang_input_statement_type *entry;
  if (search != nullptr)
    entry = &search->input_statement;
  else
    entry = new_afile(name, lang_input_file_is_search_file_enum, default_target, false);

  // An entry already read, or one that stands for no real file, is returned untouched; any other
  // is read at once, ahead of its turn in the statement walk.
  if (entry->loaded || !entry->real)
    return entry;
  // With no list to receive statements, a file that no format claims ends in the "not recognized"
  // error instead of being parsed as a script.
  if (!load_symbols(entry, nullptr))
    return nullptr;
  return entry;
}

// ---- Joining the link

void section_already_linked(xof *abfd, asection *sec, void *data) {
  // The statement that knlang_add_file passed through xof_map_over_sections.
  auto *entry = static_cast<lang_input_statement_type *>(data);
  if (entry->just_syms_flag) {
    abfd->xvec->_xof_link_just_syms(sec, &link_info);
    return;
  }
  // Shared objects bring no sections of their own into the output.
  if ((abfd->flags & OBJ_DYNAMIC_OBJECT) == 0)
    abfd->xvec->_section_already_linked(abfd, sec, &link_info);
}

void knlang_add_file(lang_input_statement_type *entry) {
  xof *abfd = entry->the_xof;
  lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(entry), &entry->next);

  // The library's own list of inputs takes each object once, never the output.
  if (abfd->link_next != nullptr || link_info.input_xofs_tail == &abfd->link_next)
    info_assert("knlang", __LINE__);
  if (abfd == link_info.output_xof)
    info_assert("knlang", __LINE__);
  *link_info.input_xofs_tail = abfd;
  // The tail holds the address of the last object's link_next. That is why the duplicate test
  // above has two halves: the last object's link_next is still null, so only the tail comparison
  // catches it.
  link_info.input_xofs_tail = &abfd->link_next;

  // Leads from the open file back to its statement.
  abfd->usrdata = entry;
  xof_set_gp_size(abfd, static_cast<unsigned int>(g_switch_value));
  xof_map_over_sections(abfd, section_already_linked, entry);
}

// Gives an archive member a statement of its own, so that it joins file_chain as a named object
// does. It enters neither the statement tree nor input_file_chain, and the zeroing leaves real
// false.
lang_input_statement_type *new_archive_member_statement(xof *member) {
  auto *input =
      static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
  memset(input, 0, sizeof *input);
  input->header.type = lang_input_statement_enum;
  // The names are shared with the member, not copied, so they must outlive the statement.
  input->filename = member->filename;
  input->local_sym_name = member->filename;
  input->the_xof = member;
  knlang_add_file(input);
  return input;
}

// ---- --exclude-libs

void add_excluded_libs(const char *list) {
  // "libc.a,libm:ALL" gives three entries; each is pushed at the head, so the list reads ALL,
  // libm, libc.a.
  const char *p = list;
  for (;;) {
    const char *end = strpbrk(p, ",:");
    if (end == nullptr)
      end = p + strlen(p);
    auto *entry = static_cast<excluded_lib *>(xmalloc(sizeof(excluded_lib)));
    size_t len = static_cast<size_t>(end - p);
    entry->name = static_cast<char *>(xmalloc(len + 1));
    memcpy(entry->name, p, len);
    entry->name[len] = '\0';
    entry->next = excluded_libs;
    excluded_libs = entry;
    if (*end == '\0')
      break;
    p = end + 1;
  }
}

namespace {

// Names are compared with the archive's base name, with or without ".a": "libfoo" matches libfoo
// and libfoo.a but not libfoobar.a. Indexing filename at len is in bounds because strncmp has
// already matched that many characters.
void check_excluded_libs(xof *abfd) {
  const char *filename = lbasename(abfd->filename);
  for (excluded_lib *lib = excluded_libs; lib != nullptr; lib = lib->next) {
    size_t len = strlen(lib->name);
    if (strcmp(lib->name, "ALL") == 0 ||
        (strncmp(lib->name, filename, len) == 0 &&
         (filename[len] == '\0' || strcmp(filename + len, ".a") == 0))) {
      abfd->no_export = true;
      return;
    }
  }
}

// A file no format claims, read as a script at the place of its statement.
void read_as_script(lang_input_statement_type *entry, lang_statement_list_type *place) {
  // The file was opened for the format tests; its text is opened afresh by name below.
  xof_close(entry->the_xof);
  entry->the_xof = nullptr;

  knfile_open_command_file(entry->filename);
  // Statements the parser makes now land in the caller's list, until the matching pop.
  push_stat_ptr(place);
  xof_boolean save_sysrooted = knlang_sysrooted_script;
  xof_boolean save_for_regular = add_DT_NEEDED_for_regular;
  xof_boolean save_for_dynamic = add_DT_NEEDED_for_dynamic;
  xof_boolean save_whole_archive = whole_archive;
  // While the script is parsed, its inputs inherit the settings of the statement that named it;
  // the saved values return afterwards for the rest of the command line or outer script.
  knlang_sysrooted_script = entry->sysrooted;
  add_DT_NEEDED_for_regular = entry->add_DT_NEEDED_for_regular;
  add_DT_NEEDED_for_dynamic = entry->add_DT_NEEDED_for_dynamic;
  whole_archive = entry->whole_archive;

  knfile_assumed_script = true;
  parser_input = input_script;
  // The script's inputs take the -Bdynamic/-Bstatic of the file that named it.
  config.dynamic_link = entry->dynamic;
  yyparse();
  knfile_assumed_script = false;

  knlang_sysrooted_script = save_sysrooted;
  add_DT_NEEDED_for_regular = save_for_regular;
  add_DT_NEEDED_for_dynamic = save_for_dynamic;
  whole_archive = save_whole_archive;
  pop_stat_ptr();
}

// Adds every member, whether or not anything refers to it. One failing member leaves the whole
// archive marked as not loaded.
xof_boolean load_whole_archive(lang_input_statement_type *entry) {
  xof_boolean loaded = true;
  for (xof *member = xof_openr_next_archived_file(entry->the_xof, nullptr); member != nullptr;
       member = xof_openr_next_archived_file(entry->the_xof, member)) {
    if (!xof_check_format(member, xof_object)) {
      einfo("%F%B: member %B in archive is not an object\n", entry->the_xof, member);
      loaded = false;
    }
    // Members of a thin archive do not know it: they take its --exclude-libs mark.
    if (entry->the_xof->is_thin_archive && entry->the_xof->no_export)
      member->no_export = true;
    if (!link_info.callbacks->add_archive_element(&link_info, member, "--whole-archive"))
      kn_abort("knlang", __LINE__, "load_symbols");
    if (!member->xvec->_xof_link_add_symbols(member, &link_info)) {
      einfo("%F%B: could not read symbols: %E\n", member);
      loaded = false;
    }
  }
  entry->loaded = loaded;
  return loaded;
}

} // namespace

// A true result does not prove that loaded is set: a file that could not be opened, one taken by
// the emulation and one read as a script also return true.
xof_boolean load_symbols(lang_input_statement_type *entry, lang_statement_list_type *place) {
  if (entry->loaded)
    return true;

  knfile_open_file(entry);
  if (entry->the_xof == nullptr)
    return true; // reported; the link stops once every input was tried

  const char **matching = nullptr;
  if (!xof_check_format(entry->the_xof, xof_archive) &&
      !xof_check_format_matches(entry->the_xof, xof_object, &matching)) {
    // Saved before the emulation hook runs, since later library calls may replace the error.
    xof_error_type err = xof_get_error();
    if (knemul_unrecognized_file(entry)) {
      free(matching);
      return true;
    }
    if (err == xof_error_file_ambiguously_recognized) {
      einfo("%B: file not recognized: %E\n", entry->the_xof);
      einfo("%B: matching formats:", entry->the_xof);
      for (const char **p = matching; p != nullptr && *p != nullptr; p++)
        einfo(" %s", *p);
      free(matching);
      einfo("%F\n");
    } else if (err != xof_error_file_not_recognized || place == nullptr) {
      // Script parsing is left for files that simply matched no format, and only if the caller
      // gave a list.
      einfo("%F%B: file not recognized: %E\n", entry->the_xof);
    }
    free(matching);
    read_as_script(entry, place);
    return true;
  }
  free(matching);

  if (knemul_recognized_file(entry))
    return true;

  switch (entry->the_xof->format) {
  case xof_object:
    knlang_add_file(entry);
    if (trace_files || trace_file_tries)
      info_msg("%I\n", entry);
    break;
  case xof_archive:
    // Must come before the members are loaded, because those of a thin archive copy the mark.
    check_excluded_libs(entry->the_xof);
    if (entry->whole_archive)
      return load_whole_archive(entry);
    break;
  default:
    break;
  }

  if (entry->the_xof->xvec->_xof_link_add_symbols(entry->the_xof, &link_info))
    entry->loaded = true;
  else
    einfo("%F%B: could not read symbols: %E\n", entry->the_xof);
  return entry->loaded;
}

// ---- Opening every input in statement order

namespace {

// A wild statement naming one file, not a pattern or an archive:member pair.
bool names_one_file(const char *name) {
  // With ':' as separator, "crt0.o" passes, while "*.o" and "libc.a:printf.o" do not.
  return name != nullptr && strpbrk(name, "?*[") == nullptr &&
         strchr(name, link_info.path_separator) == nullptr;
}

void open_input_statement(lang_statement_union *s, xof_boolean force) {
  lang_input_statement_type *entry = &s->input_statement;
  if (!entry->real)
    return;
  // The target statement met last in the walk applies.
  entry->target = current_target;

  // A group pass searches its archives again.
  if (force && entry->loaded && !entry->whole_archive && entry->the_xof != nullptr &&
      entry->the_xof->format == xof_archive)
    entry->loaded = false;

  lang_statement_list_type add;
  lang_list_init(&add);
  // Kept so that a moved tail after loading reveals that the script created output sections.
  lang_statement_union **os_tail = lang_output_section_statement.tail;
  if (!load_symbols(entry, &add))
    config.make_executable = false;
  if (add.head == nullptr)
    return;

  if (lang_output_section_statement.tail != os_tail) {
    einfo("%P: warning: %s contains output sections; did you forget -T?\n", entry->filename);
    *stat_ptr->tail = add.head;
    stat_ptr->tail = add.tail;
  } else {
    // The script's statements are walked next.
    *add.tail = s->header.next;
    // If B followed s and the script gave X and Y, the order is now s, X, Y, B. The old successor
    // had to be stored in Y's link first, as this line overwrites it.
    s->header.next = add.head;
  }
}

} // namespace

// force is true within a group and is passed down to everything nested there.
void open_input_xofs(lang_statement_union *s, xof_boolean force) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_constructors_statement_enum:
      open_input_xofs(constructor_list.head, force);
      break;
    case lang_output_section_statement_enum:
      open_input_xofs(s->output_section_statement.children.head, force);
      break;
    case lang_wild_statement_enum:
      // A file named outright in a section pattern is an input too, even if no input statement
      // lists it.
      if (names_one_file(s->wild_statement.filename))
        lookup_name(s->wild_statement.filename);
      open_input_xofs(s->wild_statement.children.head, force);
      break;
    case lang_group_statement_enum: {
      // Passes end when one of them leaves the undefined list as it was.
      xof_link_hash_entry *undefs;
      do {
        // A pass that pulls in a member with a new undefined symbol moves this tail, so another
        // pass follows; a group is searched at least once.
        undefs = link_info.hash->undefs_tail;
        open_input_xofs(s->group_statement.children.head, true);
      } while (undefs != link_info.hash->undefs_tail);
      break;
    }
    case lang_target_statement_enum:
      current_target = s->target_statement.target;
      break;
    case lang_input_statement_enum:
      open_input_statement(s, force);
      break;
    default:
      break;
    }
  }
  if (missing_file)
    einfo("%F");
}

// Discards its message, for use where a printf-style error handler is expected.
void ignore_xof_errors(const char *, ...) {}
