// The output file: its target (OUTPUT_FORMAT, --oformat, TARGET, -EB/-EL), its
// creation before any input is opened, and the guard that keeps the link from
// writing over one of its own inputs.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/knlang-layout.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/lbasename.h"
#include "libostra/lrealpath.h"
#include "libostra/safe-ctype.h"
#include "libostra/xmalloc.h"
#include "libostra/xstrdup.h"
#include "xof/format.h"
#include "xof/targets.h"
#include "xof/xof-queries.h"

const char *current_target = nullptr;
xof_boolean delete_output_file_on_failure = false;

namespace {
const xof_target *winner = nullptr;
} // namespace

// ---- Output target

const char *lang_get_output_target(void) {
  if (output_target != nullptr)
    return output_target;
  if (current_target != nullptr &&
      (default_target == nullptr || strcmp(current_target, default_target) != 0))
    return current_target;
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    lang_input_statement_type *s = &f->input_statement;
    if (!s->real)
      continue;
    knfile_open_file(s);
    if (s->the_xof != nullptr && xof_check_format(s->the_xof, xof_object))
      return s->the_xof->xvec->name;
  }
  return default_target;
}

int get_target(const xof_target *target, void *data) {
  return strcmp(target->name, static_cast<const char *>(data)) == 0;
}

char *strcut(char *haystack, const char *needle) {
  char *found = strstr(haystack, needle);
  if (found != nullptr) {
    const char *rest = found + strlen(needle);
    memmove(found, rest, strlen(rest) + 1);
  }
  return haystack;
}

int name_compare(const char *first, const char *second) {
  char *copy1 = xstrdup(first);
  char *copy2 = xstrdup(second);
  for (char *p = copy1; *p != '\0'; p++)
    *p = TOLOWER(*p);
  for (char *p = copy2; *p != '\0'; p++)
    *p = TOLOWER(*p);

  // The byte order is what the caller wants to differ; the rest should match.
  strcut(copy1, "big");
  strcut(copy1, "little");
  strcut(copy2, "big");
  strcut(copy2, "little");

  int result = 0;
  while (copy1[result] != '\0' && copy1[result] == copy2[result])
    result++;
  if (copy1[result] == '\0' && copy2[result] == '\0' && result > 0)
    result *= 10;

  free(copy1);
  free(copy2);
  return result;
}

int closest_target_match(const xof_target *target, void *data) {
  const auto *original = static_cast<const xof_target *>(data);
  if (command_line.endian == ENDIAN_BIG && target->byteorder != XOF_ENDIAN_BIG)
    return 0;
  if (command_line.endian == ENDIAN_LITTLE && target->byteorder != XOF_ENDIAN_LITTLE)
    return 0;
  if (target->flavour != original->flavour)
    return 0;
  // The generic ELF vectors know no machine; they never stand in for a real one.
  static const char *const generic[] = {"elf32-big", "elf64-big", "elf32-little", "elf64-little"};
  for (const char *name : generic)
    if (strcmp(target->name, name) == 0)
      return 0;

  if (winner == nullptr ||
      name_compare(target->name, original->name) > name_compare(winner->name, original->name))
    winner = target;
  return 0;
}

// ---- Opening the output

namespace {

// -EB/-EL: a target of the requested byte order in place of the named one.
void apply_endianness() {
  if (command_line.endian == ENDIAN_UNSET)
    return;
  const xof_target *target = xof_search_for_target(get_target, const_cast<char *>(output_target));
  if (target == nullptr)
    return;
  xof_endian desired = command_line.endian == ENDIAN_BIG ? XOF_ENDIAN_BIG : XOF_ENDIAN_LITTLE;
  if (target->byteorder == desired)
    return;
  if (target->alternative_target != nullptr && target->alternative_target->byteorder == desired) {
    output_target = target->alternative_target->name;
    return;
  }
  winner = nullptr;
  xof_search_for_target(closest_target_match, const_cast<xof_target *>(target));
  if (winner == nullptr) {
    einfo("%P: warning: could not find any targets that match endianness requirement\n");
    return;
  }
  output_target = winner->name;
}

xof *open_output(const char *name) {
  output_target = lang_get_output_target();
  apply_endianness();

  knlang_check_not_input(name, "output file");
  // The map, made by now, may have come to be the output through a link.
  if (config.map_file != nullptr && config.map_file != stdout)
    knlang_check_map_not_output(config.map_filename);
  xof *output = xof_openw(name, output_target);
  if (output == nullptr) {
    if (xof_get_error() == xof_error_invalid_target)
      einfo("%P%F: target %s not found\n", output_target);
    einfo("%P%F: cannot open output file %s: %E\n", name);
  }
  delete_output_file_on_failure = true;

  if (!xof_set_format(output, xof_object))
    einfo("%P%F:%s: can not make object file: %E\n", name);
  if (!output->xvec->_xof_set_arch_mach(output, knfile_output_architecture, knfile_output_machine))
    einfo("%P%F:%s: can not set architecture: %E\n", name);

  link_info.hash = output->xvec->_xof_link_hash_table_create(output);
  if (link_info.hash == nullptr)
    einfo("%P%F: can not create hash table: %E\n");
  xof_set_gp_size(output, static_cast<unsigned int>(g_switch_value));
  return output;
}

} // namespace

void knlang_open_output(lang_statement_union *s) {
  switch (s->header.type) {
  case lang_output_statement_enum: {
    if (link_info.output_xof != nullptr)
      kn_abort("knlang", __LINE__, "knlang_open_output");
    link_info.output_xof = open_output(s->output_statement.name);
    knemul_set_output_arch();

    xof *output = link_info.output_xof;
    if (config.magic_demand_paged && !link_info.relocatable)
      output->flags |= OBJ_DEMAND_PAGED;
    else
      output->flags &= ~OBJ_DEMAND_PAGED;
    if (config.text_read_only)
      output->flags |= OBJ_READONLY_TEXT;
    else
      output->flags &= ~OBJ_READONLY_TEXT;
    if (link_info.traditional_format)
      output->flags |= OBJ_TRADITIONAL_OUTPUT;
    else
      output->flags &= ~OBJ_TRADITIONAL_OUTPUT;
    break;
  }
  case lang_target_statement_enum:
    current_target = s->target_statement.target;
    break;
  default:
    break;
  }
}

// ---- The files the link writes are not among its inputs

namespace {

// Whether an existing input is the file NAME: the same device and inode, or
// the same resolved name.
bool same_file(const char *name, const char *input) {
  struct stat sn, si;
  if (stat(input, &si) != 0)
    return false; // nothing there to overwrite
  // Two existing files that differ have different resolved names: only a name
  // that cannot be looked up is compared by its resolved form.
  if (stat(name, &sn) == 0)
    return sn.st_dev == si.st_dev && sn.st_ino == si.st_ino;
  // A name with no file behind it resolves to itself, which is no existing file's name.
  if (errno == ENOENT || errno == ENOTDIR)
    return false;
  char *rn = lrealpath(name);
  char *ri = lrealpath(input);
  bool same = rn != nullptr && ri != nullptr && strcmp(rn, ri) == 0;
  free(rn);
  free(ri);
  return same;
}

// Whether two names that may not exist yet name one file: existing files by
// device and inode, names of files still to be made by their resolved directories
// and last components.
bool same_destination(const char *a, const char *b) {
  struct stat sa, sb;
  bool has_a = stat(a, &sa) == 0;
  bool has_b = stat(b, &sb) == 0;
  // Devices such as /dev/null take both safely.
  if (has_a || has_b)
    return has_a && has_b && S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  if (strcmp(lbasename(a), lbasename(b)) != 0)
    return false;
  std::string dir_a(a, lbasename(a)), dir_b(b, lbasename(b));
  char *ra = lrealpath(dir_a.empty() ? "." : dir_a.c_str());
  char *rb = lrealpath(dir_b.empty() ? "." : dir_b.c_str());
  bool same = ra != nullptr && rb != nullptr && strcmp(ra, rb) == 0;
  free(ra);
  free(rb);
  return same;
}

// Libraries are searched for only after the output is made, and making it empties
// the file: NAME is refused now when it is the first file the search would open.
// A library the search reaches past files it passes over is checked as it is opened.
void check_not_searched_input(const char *name, const char *what,
                              const lang_input_statement_type *s) {
  char *found = knfile_first_candidate(s);
  if (found != nullptr && same_file(name, found)) {
    if (std::strcmp(found, s->local_sym_name) != 0)
      einfo("%P%F: cannot create %s %s: it is the input file %s (%s)\n", what, name, found,
            s->local_sym_name);
    einfo("%P%F: cannot create %s %s: it is the input file %s\n", what, name, found);
  }
  free(found);
}

} // namespace

// The map and the output written into one file would each spoil the other.
void knlang_check_map_not_output(const char *map_name) {
  if (output_filename != nullptr && same_destination(map_name, output_filename))
    einfo("%P%F: cannot create map file %s: it is the output file %s\n", map_name,
          output_filename);
}

void knlang_check_not_input(const char *name, const char *what) {
  if (name == nullptr)
    return;
  struct stat st;
  if (stat(name, &st) == 0 && !S_ISREG(st.st_mode))
    return; // devices such as /dev/null are written safely
  for (lang_statement_union *f = input_file_chain.head; f != nullptr;
       f = f->input_statement.next_real_file) {
    lang_input_statement_type *s = &f->input_statement;
    if (!s->real || s->filename == nullptr)
      continue;
    if (s->search_dirs_flag) {
      check_not_searched_input(name, what, s);
      continue;
    }
    if (same_file(name, s->filename))
      einfo("%P%F: cannot create %s %s: it is the input file %s\n", what, name, s->local_sym_name);
  }
  if (const char *script = knfile_script_read_as(name))
    einfo("%P%F: cannot create %s %s: it is the script file %s\n", what, name, script);
}

void knlang_check_opened_input(const char *path) {
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    return;
  if (link_info.output_xof != nullptr && output_filename != nullptr &&
      same_file(output_filename, path))
    einfo("%P%F: input file %s is the output file %s\n", path, output_filename);
  if (config.map_file != nullptr && config.map_file != stdout && config.map_filename != nullptr &&
      same_file(config.map_filename, path))
    einfo("%P%F: input file %s is the map file %s\n", path, config.map_filename);
}
