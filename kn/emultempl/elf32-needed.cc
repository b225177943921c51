// The libraries that shared libraries of an executable's link name in their
// DT_NEEDED entries: found as a cross linker finds them (the absolute name,
// -rpath-link, the search directories not given on the command line) and
// added to the link, so that their symbols resolve references.
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "kn/emultempl/elf32.h"
#include "kn/kn.h"
#include "kn/knfile.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/lbasename.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"
#include "xof/elf-link.h"
#include "xof/format.h"

namespace {

// One candidate: the input that needs the library and the file to try.
struct dt_needed {
  xof *by;
  const char *name;
};

xof_link_needed_list *global_needed;
lang_input_statement_type *global_found;
struct stat global_stat;
xof_link_needed_list *global_vercheck_needed;
bool global_vercheck_failed;

bool is_as_needed(xof *abfd) { return (xof_elf_get_dyn_lib_class(abfd) & DYN_AS_NEEDED) != 0; }

// The name a loaded library answers to: its DT_SONAME, else its file's base name.
const char *soname_of(xof *abfd) {
  const char *soname = xof_elf_get_dt_soname(abfd);
  return soname != nullptr ? soname : lbasename(abfd->filename);
}

// The length of NAME up to and including ".so.", 0 when it has a "/" or no ".so.".
size_t versioned_prefix(const char *name) {
  if (std::strchr(name, '/') != nullptr)
    return 0;
  const char *suffix = std::strstr(name, ".so.");
  return suffix == nullptr ? 0 : static_cast<size_t>(suffix - name) + 4;
}

// Whether an input already satisfies the need in global_needed.
void check_needed(lang_input_statement_type *s) {
  if (global_found != nullptr && !is_as_needed(global_found->the_xof))
    return;
  if (s->filename == nullptr || s->the_xof == nullptr)
    return;
  if (global_found != nullptr && is_as_needed(s->the_xof))
    return;
  const char *name = global_needed->name;
  if (std::strcmp(s->filename, name) == 0) {
    global_found = s;
    return;
  }
  if (s->search_dirs_flag) {
    const char *base = std::strrchr(s->filename, '/');
    if (base != nullptr && std::strcmp(base + 1, name) == 0) {
      global_found = s;
      return;
    }
  }
  const char *soname = xof_elf_get_dt_soname(s->the_xof);
  if (soname != nullptr && std::strcmp(soname, name) == 0)
    global_found = s;
}

// A candidate that needs another major version of a library already loaded.
void vercheck(lang_input_statement_type *s) {
  if (global_vercheck_failed || s->the_xof == nullptr ||
      (s->the_xof->flags & OBJ_DYNAMIC_OBJECT) == 0)
    return;
  const char *soname = soname_of(s->the_xof);
  for (xof_link_needed_list *l = global_vercheck_needed; l != nullptr; l = l->next) {
    if (std::strcmp(soname, l->name) == 0)
      continue;
    size_t prefix = versioned_prefix(l->name);
    if (prefix != 0 && std::strncmp(soname, l->name, prefix) == 0) {
      global_vercheck_failed = true;
      return;
    }
  }
}

// Whether an input is the candidate's very file; warns about other versions.
void stat_needed(lang_input_statement_type *s) {
  if (global_found != nullptr || s->the_xof == nullptr || is_as_needed(s->the_xof))
    return;
  struct stat st;
  if (xof_stat(s->the_xof, &st) != 0) {
    einfo("%P:%B: xof_stat failed: %E\n", s->the_xof);
    return;
  }
  // Some hosts give no inode numbers; 0 identifies nothing.
  if (st.st_dev == global_stat.st_dev && st.st_ino == global_stat.st_ino && st.st_ino != 0) {
    global_found = s;
    return;
  }
  const char *name = global_needed->name;
  size_t prefix = versioned_prefix(name);
  if (prefix == 0)
    return;
  const char *soname = soname_of(s->the_xof);
  if (std::strncmp(name, soname, prefix) == 0)
    einfo("%P: warning: %s, needed by %B, may conflict with %s\n", name, global_needed->by, soname);
}

bool needs_libc(const xof_link_needed_list *needs) {
  for (; needs != nullptr; needs = needs->next)
    if (std::strncmp(needs->name, "libc.so", 7) == 0)
      return true;
  return false;
}

// Adds the candidate's library to the link; FORCE skips the version checks.
// The name stays in use by the library when it is taken.
bool try_needed(const dt_needed *needed, int force) {
  const char *name = needed->name;
  xof *output = link_info.output_xof;
  xof *abfd = xof_openr(name, output->xvec->name);
  if (abfd == nullptr)
    return false;
  if (!xof_check_format(abfd, xof_object) || (abfd->flags & OBJ_DYNAMIC_OBJECT) == 0 ||
      abfd->xvec != output->xvec) {
    xof_close(abfd);
    return false;
  }

  if (!force) {
    xof_link_needed_list *needs = nullptr;
    if (!xof_elf_get_xof_needed_list(abfd, &needs))
      einfo("%F%P:%B: xof_elf_get_xof_needed_list failed: %E\n", abfd);
    if (needs != nullptr) {
      global_vercheck_needed = needs;
      global_vercheck_failed = false;
      lang_for_each_input_file(vercheck);
      if (global_vercheck_failed || !needs_libc(needs)) {
        xof_close(abfd);
        return false;
      }
    }
  }

  if (xof_stat(abfd, &global_stat) != 0)
    einfo("%F%P:%B: xof_stat failed: %E\n", abfd);
  const char *soname = lbasename(abfd->filename);
  if (trace_file_tries)
    info_msg("found %s at %s\n", soname, name);

  global_found = nullptr;
  lang_for_each_input_file(stat_needed);
  if (global_found != nullptr) {
    // The link has this very file already.
    xof_close(abfd);
    return true;
  }

  xof_elf_set_dt_needed_name(abfd, soname);
  int link_class = DYN_DT_NEEDED;
  if ((xof_elf_get_dyn_lib_class(needed->by) & DYN_NO_ADD_NEEDED) != 0)
    link_class |= DYN_NO_ADD_NEEDED | DYN_NO_NEEDED;
  xof_elf_set_dyn_lib_class(abfd, static_cast<dynamic_lib_link_class>(link_class));
  if (!abfd->xvec->_xof_link_add_symbols(abfd, &link_info))
    einfo("%F%B: could not read symbols: %E\n", abfd);
  return true;
}

// Tries DIR/NAME (just NAME for an empty DIR); the text is kept when taken.
bool try_in(const char *dir, size_t dir_len, const dt_needed *needed, int force) {
  size_t name_len = std::strlen(needed->name);
  char *file = static_cast<char *>(xmalloc(dir_len + name_len + 2));
  if (dir_len == 0) {
    std::memcpy(file, needed->name, name_len + 1);
  } else {
    std::memcpy(file, dir, dir_len);
    file[dir_len] = '/';
    std::memcpy(file + dir_len + 1, needed->name, name_len + 1);
  }
  dt_needed candidate = {needed->by, file};
  if (try_needed(&candidate, force))
    return true;
  std::free(file);
  return false;
}

// The elements of a -rpath-link list; a ':' right after a drive letter at the
// start of an element does not separate.
bool search_rpath_link(const char *path, const dt_needed *needed, int force) {
  char sep = config.rpath_separator;
  for (const char *p = path;;) {
    const char *scan = p;
    if (sep == ':' && ISALPHA(p[0]) && p[1] == ':')
      scan = p + 2;
    const char *end = std::strchr(scan, sep);
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (try_in(p, len, needed, force))
      return true;
    if (end == nullptr)
      return false;
    p = end + 1;
  }
}

bool search_dirs(const dt_needed *needed, int force) {
  for (search_dirs_type *search = search_head; search != nullptr; search = search->next) {
    if (search->cmdline)
      continue;
    if (try_in(search->name, std::strlen(search->name), needed, force))
      return true;
  }
  return false;
}

bool find_needed(xof_link_needed_list *l) {
  dt_needed n = {l->by, l->name};
  for (int force = 0; force < 2; force++) {
    if (l->name[0] == '/') {
      if (try_needed(&n, force))
        return true;
    } else if (command_line.rpath_link != nullptr && *command_line.rpath_link != '\0') {
      if (search_rpath_link(command_line.rpath_link, &n, force))
        return true;
    }
    if (search_dirs(&n, force))
      return true;
  }
  return false;
}

bool needed_earlier(xof_link_needed_list *head, xof_link_needed_list *l) {
  for (xof_link_needed_list *e = head; e != l; e = e->next)
    if (!is_as_needed(e->by) && std::strcmp(e->name, l->name) == 0)
      return true;
  return false;
}

} // namespace

void elf_load_needed_libraries() {
  xof_link_needed_list *needed = xof_elf_get_needed_list(link_info.output_xof, &link_info);
  // Loading a library appends its own needs, which this walk then reaches.
  for (xof_link_needed_list *l = needed; l != nullptr; l = l->next) {
    // An as-needed library that has not turned out to be needed brings nothing.
    if (is_as_needed(l->by) || needed_earlier(needed, l))
      continue;

    global_needed = l;
    global_found = nullptr;
    lang_for_each_input_file(check_needed);
    if (global_found != nullptr && !is_as_needed(global_found->the_xof))
      continue;

    if (trace_file_tries)
      info_msg("%s needed by %B\n", l->name, l->by);

    if (global_found != nullptr) {
      dt_needed n = {l->by, global_found->filename};
      if (try_needed(&n, 1))
        continue;
    }
    if (!find_needed(l))
      einfo("%P: warning: %s, needed by %B, not found (try using -rpath or -rpath-link)\n", l->name,
            l->by);
  }
}
