// The library directory list and the opening of script files, which are looked
// for as named, then in the library directories and the scripts directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/concat.h"
#include "libostra/make-relative-prefix.h"
#include "libostra/xmalloc.h"
#include "libostra/xstrdup.h"

search_dirs_type *search_head = nullptr;
xof_architecture knfile_output_architecture = xof_arch_unknown;
unsigned long knfile_output_machine = 0;
const char *knfile_output_machine_name = nullptr;

namespace {

search_dirs_type **search_tail_ptr = &search_head;

// The built-in scripts directory once found.
search_dirs_type script_search_entry;
search_dirs_type *script_search = nullptr;

constexpr const char BINDIR[] = "/usr/cross/bin";
constexpr const char TOOLBINDIR[] = "/usr/cross/x86_64-pc-linux/bin";
constexpr const char SCRIPTDIR[] = "/usr/cross/x86_64-pc-linux/lib";
constexpr const char SCRIPTS_NAME[] = "/knscripts";

// The script files read so far, by the file they are, for the guard that keeps
// the link from writing over them. Their names live as long as the run.
struct read_script {
  dev_t dev;
  ino_t ino;
  const char *name;
};
read_script *read_scripts;
size_t read_script_count;

void remember_script(FILE *script, const char *name) {
  struct stat st;
  if (fstat(fileno(script), &st) != 0 || !S_ISREG(st.st_mode))
    return;
  read_scripts = static_cast<read_script *>(
      xrealloc(read_scripts, (read_script_count + 1) * sizeof(read_script)));
  read_scripts[read_script_count++] = read_script{st.st_dev, st.st_ino, name};
}

// A directory opens for reading on this host, but holds no script text.
FILE *open_script_text(const char *name) {
  FILE *file = fopen(name, "r");
  struct stat st;
  if (file != nullptr && fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

FILE *try_open(const char *name, const char *exten) {
  FILE *result = open_script_text(name);
  int reason = errno; // the trace must not change why the open failed
  if (trace_file_tries)
    info_msg(result != nullptr ? "opened script file %s\n" : "cannot find script file %s\n", name);
  errno = reason;
  if (result != nullptr || exten == nullptr || *exten == '\0')
    return result;
  char *buff = concat(name, exten, nullptr);
  result = open_script_text(buff);
  if (trace_file_tries)
    info_msg(result != nullptr ? "opened script file %s\n" : "cannot find script file %s\n", buff);
  free(buff);
  return result;
}

// Takes DIR as the scripts directory when DIR/knscripts is a directory; DIR
// is freed otherwise.
bool check_for_scripts_dir(char *dir) {
  if (dir == nullptr)
    return false;
  char *buf = concat(dir, SCRIPTS_NAME, nullptr);
  struct stat s;
  bool res = stat(buf, &s) == 0 && S_ISDIR(s.st_mode);
  free(buf);
  if (!res) {
    free(dir);
    return false;
  }
  script_search_entry.next = nullptr;
  script_search_entry.name = dir;
  script_search_entry.cmdline = true;
  script_search_entry.sysrooted = false;
  script_search = &script_search_entry;
  return true;
}

void find_scripts_dir() {
  if (script_search != nullptr)
    return;
  if (check_for_scripts_dir(make_relative_prefix(program_name, BINDIR, SCRIPTDIR)))
    return;
  if (check_for_scripts_dir(make_relative_prefix(program_name, TOOLBINDIR, SCRIPTDIR)))
    return;
  if (check_for_scripts_dir(xstrdup(SCRIPTDIR)))
    return;
  check_for_scripts_dir(make_relative_prefix(program_name, ".", "."));
}

void knfile_open_command_file_1(const char *name, bool default_only) {
  FILE *script = nullptr;
  // A name tried as it is gives the reason shown when nothing is found.
  int reason = 0;
  if (!default_only) {
    script = try_open(name, "");
    reason = errno;
  }
  if (script == nullptr) {
    find_scripts_dir();
    // The scripts directory comes after the -L directories, for this search only.
    search_dirs_type **hold_tail = search_tail_ptr;
    *search_tail_ptr = script_search;
    for (search_dirs_type *search = default_only ? script_search : search_head;
         search != nullptr && script == nullptr; search = search->next) {
      char *path = concat(search->name, "/", name, nullptr);
      script = try_open(path, "");
      free(path);
    }
    *hold_tail = nullptr;
    search_tail_ptr = hold_tail;
  }
  if (script == nullptr) {
    if (reason != 0)
      errno = reason;
    xof_set_error(xof_error_system_call);
    einfo("%P%F: cannot open linker script file %s: %E\n", name);
  }
  remember_script(script, name);
  lex_push_file(script, name);
  knfile_input_filename = name;
  lineno = 1;
  // An INSERT in this script puts the earlier handle back.
  previous_script_handle = saved_script_handle;
  saved_script_handle = script;
}

} // namespace

const char *knfile_script_read_as(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0)
    return nullptr;
  for (size_t i = 0; i < read_script_count; i++)
    if (read_scripts[i].dev == st.st_dev && read_scripts[i].ino == st.st_ino)
      return read_scripts[i].name;
  return nullptr;
}

void knfile_add_library_path(const char *name, xof_boolean cmdline) {
  if (!cmdline && config.only_cmd_line_lib_dirs)
    return;
  auto *n = static_cast<search_dirs_type *>(xmalloc(sizeof(search_dirs_type)));
  n->next = nullptr;
  n->cmdline = cmdline;
  *search_tail_ptr = n;
  search_tail_ptr = &n->next;
  // No sysroot is configured, so only a name written with '=' is sysrooted.
  if (name[0] == '=') {
    n->name = concat(kn_sysroot, name + 1, nullptr);
    n->sysrooted = true;
  } else {
    n->name = xstrdup(name);
    n->sysrooted = false;
  }
}

void knfile_set_output_arch(const char *string, xof_architecture defarch) {
  const xof_arch_info *arch = xof_scan_arch(string);
  if (arch != nullptr) {
    knfile_output_architecture = arch->arch;
    knfile_output_machine = arch->mach;
    knfile_output_machine_name = string;
  } else if (defarch != xof_arch_unknown) {
    knfile_output_architecture = defarch;
  } else {
    einfo("%P%F: cannot represent machine `%s'\n", string);
  }
}

void knfile_open_command_file(const char *name) { knfile_open_command_file_1(name, false); }

void knfile_open_default_command_file(const char *name) { knfile_open_command_file_1(name, true); }

void knfile_open_included_file(const char *name) {
  FILE *script_in_use = saved_script_handle;
  FILE *script_before = previous_script_handle;
  knfile_open_command_file_1(name, false);
  saved_script_handle = script_in_use;
  previous_script_handle = script_before;
}
