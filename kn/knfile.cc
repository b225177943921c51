// Finding input files: names opened as given or searched for in the library
// directories, -l libraries under their archive names, and the refusal of
// candidates that do not suit the link so that a later directory can win.
#include "kn/knfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knlang-layout.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/kntokens.h"
#include "kngram.hh"
#include "libostra/concat.h"
#include "libostra/filename_cmp.h"
#include "libostra/lrealpath.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"
#include "libostra/xstrdup.h"
#include "xof/archive.h"
#include "xof/format.h"

search_arch_type *search_arch_head = nullptr;
FILE *saved_script_handle = nullptr;
FILE *previous_script_handle = nullptr;
const char *knfile_input_filename = nullptr;

namespace {

search_arch_type **search_arch_tail_ptr = &search_arch_head;
const char slash[] = "/";

bool is_absolute_path(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

bool is_dir_separator(char c) { return c == '/' || c == '\\'; }

// While a search is only looked at, candidates are not opened: the first name
// that leads to a file is noted and the search goes on as if it failed.
bool probing = false;
char *probe_found = nullptr;

// Reports a candidate that does not suit the link and drops it.
xof_boolean refuse(const char *attempt, lang_input_statement_type *entry) {
  if (command_line.warn_search_mismatch)
    einfo("%P: skipping incompatible %s when searching for %s\n", attempt, entry->local_sym_name);
  xof_close(entry->the_xof);
  entry->the_xof = nullptr;
  return false;
}

// The OUTPUT_FORMAT name that applies under -EB/-EL.
const char *chosen_format(const char *arg1, const char *arg2, const char *arg3) {
  switch (command_line.endian) {
  case ENDIAN_BIG:
    return arg2 != nullptr ? arg2 : arg1;
  case ENDIAN_LITTLE:
    return arg3 != nullptr ? arg3 : arg1;
  default:
    return arg1;
  }
}

// Whether a text file found while searching names, by OUTPUT_FORMAT, another
// output format than this link's. Reads every token of the file.
bool knfile_script_is_for_another_output(const char *attempt) {
  FILE *saved_handle = saved_script_handle;
  FILE *saved_previous = previous_script_handle;
  const char *saved_name = knfile_input_filename;

  knfile_open_command_file(attempt);
  FILE *script = saved_script_handle;
  knfile_assumed_script = true;
  parser_input = input_selected;
  knlex_both();

  bool skip = false;
  int token = yylex();
  while (token != 0) {
    switch (token) {
    case OUTPUT_FORMAT: {
      // A broken form is ignored from the token that breaks it on.
      if ((token = yylex()) != '(' || (token = yylex()) != NAME)
        continue;
      char *arg1 = yylval.name;
      char *arg2 = nullptr;
      char *arg3 = nullptr;
      token = yylex();
      if (token == ',') {
        if ((token = yylex()) != NAME) {
          free(arg1);
          continue;
        }
        arg2 = yylval.name;
        if ((token = yylex()) != ',' || (token = yylex()) != NAME) {
          free(arg1);
          free(arg2);
          continue;
        }
        arg3 = yylval.name;
        token = yylex();
      }
      if (token == ')' && strcmp(chosen_format(arg1, arg2, arg3), lang_get_output_target()) != 0)
        skip = true;
      free(arg1);
      free(arg2);
      free(arg3);
      break;
    }
    case NAME:
    case LNAME:
    case VERS_IDENTIFIER:
    case VERS_TAG:
      free(yylval.name);
      break;
    case INT:
      free(yylval.bigint.str);
      break;
    default:
      break;
    }
    token = yylex();
  }
  knlex_popstate();
  knfile_assumed_script = false;
  fclose(script);

  saved_script_handle = saved_handle;
  previous_script_handle = saved_previous;
  knfile_input_filename = saved_name;
  return skip;
}

} // namespace

// ---- Library-name variants and the sysroot

void knfile_add_arch(const char *in_name) {
  char *name = xstrdup(in_name);
  auto *arch = static_cast<search_arch_type *>(xmalloc(sizeof(search_arch_type)));
  knfile_output_machine_name = in_name;
  arch->name = name;
  arch->next = nullptr;
  for (char *p = name; *p != '\0'; p++)
    *p = TOLOWER(*p);
  *search_arch_tail_ptr = arch;
  search_arch_tail_ptr = &arch->next;
}

xof_boolean is_sysrooted_pathname(const char *name, xof_boolean notsame) {
  if (kn_canon_sysroot == nullptr)
    return false;
  char *realname = lrealpath(name);
  if (realname == nullptr)
    return false;
  size_t len = strlen(realname);
  size_t rootlen = static_cast<size_t>(kn_canon_sysroot_len);
  bool result = false;
  if ((!notsame && len == rootlen) || (len > rootlen && is_dir_separator(realname[rootlen]))) {
    realname[rootlen] = '\0';
    result = filename_cmp(kn_canon_sysroot, realname) == 0;
  }
  free(realname);
  return result;
}

// ---- Opening input files

xof_boolean knfile_try_open_xof(const char *attempt, lang_input_statement_type *entry) {
  if (probing) {
    struct stat st;
    if (probe_found == nullptr && stat(attempt, &st) == 0)
      probe_found = xstrdup(attempt);
    return false;
  }
  entry->the_xof = xof_openr(attempt, entry->target);
  if (trace_file_tries)
    info_msg(entry->the_xof == nullptr ? "attempt to open %s failed\n"
                                       : "attempt to open %s succeeded\n",
             attempt);
  if (entry->the_xof == nullptr) {
    if (xof_get_error() == xof_error_invalid_target)
      einfo("%F%P: invalid XOF target `%s'\n", entry->target);
    return false;
  }
  knlang_check_opened_input(attempt);

  // A file named plainly while shared libraries are allowed is taken unseen.
  if (!entry->search_dirs_flag && entry->dynamic)
    return true;

  xof *check = entry->the_xof;
  if (xof_check_format(entry->the_xof, xof_archive)) {
    check = xof_openr_next_archived_file(entry->the_xof, nullptr);
    if (check == nullptr)
      return true; // an empty archive
  }

  if (!xof_check_format(check, xof_object)) {
    if (check == entry->the_xof && entry->search_dirs_flag &&
        xof_get_error() == xof_error_file_not_recognized && !knemul_unrecognized_file(entry) &&
        knfile_script_is_for_another_output(attempt))
      return refuse(attempt, entry);
    // Read as a script when loaded, or rejected then.
    return true;
  }

  if (!entry->dynamic && (entry->the_xof->flags & OBJ_DYNAMIC_OBJECT) != 0)
    einfo("%F%P: attempted static link of dynamic object `%s'\n", attempt);

  if (entry->search_dirs_flag &&
      xof_arch_get_compatible(check, link_info.output_xof,
                              command_line.accept_unknown_input_arch) == nullptr &&
      !(check != entry->the_xof && check->xvec->flavour == xof_target_xcoff_flavour &&
        link_info.output_xof->xvec->flavour == xof_target_xcoff_flavour))
    return refuse(attempt, entry);

  return true;
}

xof_boolean knfile_open_file_search(const char *arch, lang_input_statement_type *entry,
                                    const char *lib, const char *suffix) {
  if (!entry->is_archive) {
    if (entry->sysrooted && is_absolute_path(entry->filename)) {
      char *name = concat(kn_sysroot, entry->filename, static_cast<const char *>(nullptr));
      if (knfile_try_open_xof(name, entry)) {
        entry->filename = name;
        return true;
      }
      free(name);
    } else if (knfile_try_open_xof(entry->filename, entry)) {
      entry->sysrooted =
          is_absolute_path(entry->filename) && is_sysrooted_pathname(entry->filename, true);
      return true;
    }
    // An absolute name is never looked for in the library directories.
    if (is_absolute_path(entry->filename))
      return false;
  }

  for (search_dirs_type *search = search_head; search != nullptr; search = search->next) {
    if (entry->dynamic && !link_info.relocatable &&
        knemul_open_dynamic_archive(arch, search, entry)) {
      entry->sysrooted = search->sysrooted;
      return true;
    }
    char *candidate = entry->is_archive ? concat(search->name, slash, lib, entry->filename, arch,
                                                 suffix, static_cast<const char *>(nullptr))
                                        : concat(search->name, slash, entry->filename,
                                                 static_cast<const char *>(nullptr));
    if (knfile_try_open_xof(candidate, entry)) {
      entry->filename = candidate;
      entry->sysrooted = search->sysrooted;
      return true;
    }
    free(candidate);
  }
  return false;
}

char *knfile_first_candidate(const lang_input_statement_type *entry) {
  lang_input_statement_type probe = *entry;
  probing = true;
  for (search_arch_type *arch = search_arch_head; arch != nullptr && probe_found == nullptr;
       arch = arch->next)
    knfile_open_file_search(arch->name, &probe, "lib", ".a");
  probing = false;
  char *found = probe_found;
  probe_found = nullptr;
  return found;
}

void knfile_open_file(lang_input_statement_type *entry) {
  if (entry->the_xof != nullptr)
    return;

  bool found = false;
  if (!entry->search_dirs_flag) {
    found = knfile_try_open_xof(entry->filename, entry);
    if (!found) {
      if (strcmp(entry->filename, entry->local_sym_name) != 0)
        einfo("%P: cannot find %s (%s): %E\n", entry->filename, entry->local_sym_name);
      else
        einfo("%P: cannot find %s: %E\n", entry->local_sym_name);
    }
  } else {
    for (search_arch_type *arch = search_arch_head; arch != nullptr && !found; arch = arch->next) {
      found = knfile_open_file_search(arch->name, entry, "lib", ".a") ||
              knemul_find_potential_libraries(arch->name, entry) != 0;
    }
    if (found)
      entry->search_dirs_flag = false;
    else if (entry->sysrooted && *kn_sysroot != '\0' && is_absolute_path(entry->local_sym_name))
      einfo("%P: cannot find %s inside %s\n", entry->local_sym_name, kn_sysroot);
    else
      einfo("%P: cannot find %s\n", entry->local_sym_name);
  }
  if (!found) {
    entry->missing_file = true;
    missing_file = true;
  }
}
