// Input-section patterns: which files and sections a wild statement selects,
// the specialised matchers for its common shapes, and the mapping walk that
// places the selected sections into their output sections, sorted on request.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fnmatch.h"
#include "kn/kn.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/lexsup.h"
#include "libostra/filename_cmp.h"
#include "libostra/xmalloc.h"
#include "xof/archive.h"

lang_output_section_statement_type *default_common_section = nullptr;

// ---- Names and patterns

xof_boolean wildcardp(const char *pattern) { return strpbrk(pattern, "?*[") != nullptr; }

int name_match(const char *pattern, const char *name) {
  if (wildcardp(pattern))
    return ostra::fnmatch(pattern, name, 0);
  return strcmp(pattern, name);
}

sort_type sort_section = none;

namespace {

// The archive:member separator of a pattern, or null.
const char *archive_path(const char *pattern) { return strchr(pattern, link_info.path_separator); }

xof *archive_of(const lang_input_statement_type *f) {
  return f->the_xof != nullptr ? f->the_xof->my_archive : nullptr;
}

// "archive:member", ":member" (not a member) or "archive:" (every member).
bool input_statement_is_archive_path(const char *file_spec, const char *sep,
                                     const lang_input_statement_type *f) {
  if (sep[1] != '\0' && name_match(sep + 1, f->filename) != 0)
    return false;
  xof *arch = archive_of(f);
  if ((sep != file_spec) != (arch != nullptr))
    return false;
  if (sep == file_spec)
    return true;
  std::string archive_pattern(file_spec, sep);
  return arch->filename != nullptr && name_match(archive_pattern.c_str(), arch->filename) == 0;
}

bool excluded_by(const wildcard_list *sec, const lang_input_statement_type *file) {
  for (const name_list *n = sec->spec.exclude_name_list; n != nullptr; n = n->next) {
    if (const char *p = archive_path(n->name)) {
      if (input_statement_is_archive_path(n->name, p, file))
        return true;
      continue;
    }
    if (name_match(n->name, file->filename) == 0)
      return true;
    xof *arch = archive_of(file);
    if (arch != nullptr && arch->filename != nullptr && name_match(n->name, arch->filename) == 0)
      return true;
  }
  return false;
}

void walk_wild_consider_section(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                asection *s, wildcard_list *sec, callback_t callback, void *data) {
  if (!excluded_by(sec, file))
    callback(ptr, sec, s, file, data);
}

// The one section of an exact name; a second one sends the file to the general matcher.
asection *find_section(lang_input_statement_type *file, wildcard_list *sec, bool *multiple) {
  struct found_type {
    asection *found;
    bool multiple;
  } cb = {nullptr, false};
  xof_get_section_by_name_if(
      file->the_xof, sec->spec.name,
      [](xof *, asection *s, void *obj) -> xof_boolean {
        auto *d = static_cast<found_type *>(obj);
        if (d->found != nullptr) {
          d->multiple = true;
          return true;
        }
        d->found = s;
        return false;
      },
      &cb);
  *multiple = cb.multiple;
  return cb.found;
}

// A prefix of at least four characters followed by a final '*'. A backslash
// escapes under fnmatch but not in a prefix comparison, so it keeps a pattern
// with the general matcher.
bool is_simple_wild(const char *name) {
  size_t len = strcspn(name, "?*[");
  return len >= 4 && name[len] == '*' && name[len + 1] == '\0' &&
         memchr(name, '\\', len) == nullptr;
}

bool match_simple_wild(const char *pattern, const char *name) {
  // The first four characters are always literal.
  if (pattern[0] != name[0] || pattern[1] != name[1] || pattern[2] != name[2] ||
      pattern[3] != name[3])
    return false;
  pattern += 4;
  name += 4;
  while (*pattern != '*')
    if (*name++ != *pattern++)
      return false;
  return true;
}

// Two section patterns may match one section when their literal prefixes agree; an exact
// name's prefix includes its terminating NUL.
bool wild_spec_can_overlap(const char *name1, const char *name2) {
  size_t prefix1_len = strcspn(name1, "?*[");
  size_t prefix2_len = strcspn(name2, "?*[");
  if (name1[prefix1_len] == '\0')
    prefix1_len++;
  if (name2[prefix2_len] == '\0')
    prefix2_len++;
  size_t min_prefix_len = prefix1_len < prefix2_len ? prefix1_len : prefix2_len;
  return memcmp(name1, name2, min_prefix_len) == 0;
}

// ---- Sections of a file by name
//
// With many wild statements and many sections per file, scanning every section
// for every statement dominates a link. While the mapping walk runs (nothing
// adds, removes or renames input sections then) each file's sections are filed
// once under every literal prefix of the script's patterns that starts their
// name, and a statement whose section patterns all start with literal text looks only at
// the sections filed under its prefixes. The candidates are visited in file
// order and matched pattern by pattern in script order, as the plain walk does, so
// the callbacks come in the same order.

// The literal text every name a section pattern matches starts with; empty when the
// pattern can match a name of any start.
size_t literal_prefix(const char *pattern) {
  if (!wildcardp(pattern))
    return strlen(pattern);
  return strcspn(pattern, "?*[\\");
}

// The literal prefixes of the patterns, as a trie over their characters. An
// exact name is a prefix that ends in the section name's NUL.
class prefix_trie {
public:
  prefix_trie() {
    char_class.fill(0);
    table.assign(stride(), -1);
  }

  int id_count() const { return ids; }

  int find(const char *prefix, size_t len, bool exact) const {
    int row = 0;
    for (size_t i = 0; i < len && row >= 0; i++)
      row = child(row, static_cast<unsigned char>(prefix[i]));
    if (row >= 0 && exact)
      row = child(row, 0);
    return row >= 0 ? table[static_cast<size_t>(row)] : -1;
  }

  int add(const char *prefix, size_t len, bool exact) {
    int row = 0;
    for (size_t i = 0; i < len; i++)
      row = add_child(row, static_cast<unsigned char>(prefix[i]));
    if (exact)
      row = add_child(row, 0);
    int &id = table[static_cast<size_t>(row)];
    if (id < 0)
      id = ids++;
    return id;
  }

  // Calls f with the id of every prefix of name, exact names included. The root
  // holds no id: every prefix has a character.
  template <class F> void for_each_prefix(const char *name, F &&f) const {
    // Held apart from the members: f writes to memory the compiler must not
    // suspect of moving them.
    const int *rows = table.data();
    const unsigned char *classes_of = char_class.data();
    int row = 0;
    for (const char *q = name;; q++) {
      auto c = static_cast<unsigned char>(*q);
      row = rows[static_cast<size_t>(row) + 1 + classes_of[c]];
      if (row < 0)
        return;
      int id = rows[static_cast<size_t>(row)];
      if (id >= 0)
        f(id);
      if (c == '\0')
        return;
    }
  }

private:
  // Every section name is looked up character by character, so a child is
  // found in one step: the characters that occur in some prefix (the NUL of an
  // exact name among them) are numbered from 1, and each node has a row of the
  // table: the id filed at the node, then its children by that number, each as
  // the start of its row (column 0 is for the characters of no prefix, and has
  // none).
  size_t stride() const { return classes + 1; }

  int child(int row, unsigned char c) const {
    return table[static_cast<size_t>(row) + 1 + char_class[c]];
  }

  int add_child(int row, unsigned char c) {
    if (char_class[c] == 0) {
      size_t old_stride = stride();
      add_class(c);
      row = static_cast<int>(static_cast<size_t>(row) / old_stride * stride());
    }
    int next = child(row, c);
    if (next < 0) {
      next = static_cast<int>(table.size());
      table.resize(table.size() + stride(), -1);
      table[static_cast<size_t>(row) + 1 + char_class[c]] = next;
    }
    return next;
  }

  // Widens every row by a column for c; the children's row starts move with it.
  void add_class(unsigned char c) {
    size_t old_stride = stride();
    size_t wider = old_stride + 1;
    size_t rows = table.size() / old_stride;
    std::vector<int> widened(rows * wider, -1);
    for (size_t r = 0; r < rows; r++) {
      widened[r * wider] = table[r * old_stride];
      for (size_t k = 1; k < old_stride; k++) {
        int next = table[r * old_stride + k];
        widened[r * wider + k] =
            next < 0 ? -1 : static_cast<int>(static_cast<size_t>(next) / old_stride * wider);
      }
    }
    table.swap(widened);
    char_class[c] = static_cast<unsigned char>(classes);
    classes++;
  }

  std::array<unsigned char, 256> char_class;
  size_t classes = 1; // column 0 included
  std::vector<int> table; // stride() entries per node, the root's first
  int ids = 0;
};

// A file's sections in file order and, per prefix id, the ordinals of the
// sections whose names start with that prefix, in file order.
struct file_sections {
  const asection *listed_first = nullptr; // the list's head when it was listed
  std::vector<asection *> by_ordinal;
  std::vector<unsigned> first; // per prefix id, into ordinals; one more at the end
  std::vector<unsigned> ordinals;
  int id_count = -1;
};

// A candidate section: its ordinal, and the statement's prefixes it is filed under.
struct candidate {
  unsigned ordinal;
  uint64_t mask;
};

// The ordinals filed under one of a statement's prefixes, in file order.
struct filed_run {
  const unsigned *next;
  const unsigned *end;
  uint64_t bit;
};

struct section_index_type {
  prefix_trie prefixes;
  // Each file's record, found by the file's id: its place in files, plus one.
  std::deque<file_sections> files;
  std::vector<unsigned> place_of_id;
  // Room reused from file to file, so that no walk grows a vector of its own.
  std::vector<std::pair<unsigned, unsigned>> hits; // prefix id, ordinal
  std::vector<unsigned> fill;
  std::vector<candidate> merged;
  std::vector<filed_run> runs;

  file_sections &record_of(const xof *abfd) {
    if (abfd->id >= place_of_id.size())
      place_of_id.resize(abfd->id + 1, 0);
    unsigned &place = place_of_id[abfd->id];
    if (place == 0) {
      files.emplace_back();
      place = static_cast<unsigned>(files.size());
    }
    return files[place - 1];
  }

  const file_sections *find(const xof *abfd) const {
    unsigned place = abfd->id < place_of_id.size() ? place_of_id[abfd->id] : 0;
    return place != 0 ? &files[place - 1] : nullptr;
  }
};

int index_depth = 0;
std::unique_ptr<section_index_type> section_index;

const file_sections &sections_of(xof *abfd) {
  file_sections &fs = section_index->record_of(abfd);
  const prefix_trie &prefixes = section_index->prefixes;
  if (fs.by_ordinal.size() == abfd->section_count && !fs.by_ordinal.empty() &&
      fs.listed_first == abfd->sections && fs.id_count == prefixes.id_count())
    return fs;
  fs.listed_first = abfd->sections;
  fs.by_ordinal.clear();
  fs.ordinals.clear();
  fs.id_count = prefixes.id_count();
  fs.first.assign(static_cast<size_t>(fs.id_count) + 1, 0);
  fs.by_ordinal.reserve(abfd->section_count);
  // Counted first, then filed: each id's ordinals stay in file order.
  std::vector<std::pair<unsigned, unsigned>> &hits = section_index->hits;
  hits.clear();
  auto count_prefixes = [&](size_t ordinal) {
    prefixes.for_each_prefix(fs.by_ordinal[ordinal]->name, [&](int id) {
      hits.emplace_back(static_cast<unsigned>(id), static_cast<unsigned>(ordinal));
      fs.first[static_cast<size_t>(id) + 1]++;
    });
  };
  // The list is followed one section at a time, each waiting on the last: the names are
  // looked at some sections behind, fetched when their section was reached, so that the
  // waits on the names overlap those on the list.
  constexpr size_t name_lag = 8;
  size_t counted = 0;
  for (asection *s = abfd->sections; s != nullptr; s = s->next) {
    __builtin_prefetch(s->name);
    fs.by_ordinal.push_back(s);
    if (fs.by_ordinal.size() > name_lag)
      count_prefixes(counted++);
  }
  while (counted < fs.by_ordinal.size())
    count_prefixes(counted++);
  for (size_t i = 1; i < fs.first.size(); i++)
    fs.first[i] += fs.first[i - 1];
  fs.ordinals.resize(hits.size());
  std::vector<unsigned> &fill = section_index->fill;
  fill.assign(fs.first.begin(), fs.first.end() - 1);
  for (const auto &[id, ordinal] : hits)
    fs.ordinals[fill[id]++] = ordinal;
  return fs;
}

// A section pattern analysed once per walk: the shapes that need no fnmatch.
struct compiled_spec {
  wildcard_list *sec;
  enum { exact, prefix_star, prefix_star_suffix, general } kind;
  size_t prefix_len;
  const char *suffix;
  size_t suffix_len;
  int prefix_bit; // the place of its prefix among the statement's, or -1 past the 64th
};

bool has_no_wildcard(const char *p, size_t len) {
  for (size_t i = 0; i < len; i++)
    if (strchr("?*[\\", p[i]) != nullptr)
      return false;
  return true;
}

compiled_spec compile_spec(wildcard_list *sec) {
  const char *pattern = sec->spec.name;
  compiled_spec c = {sec, compiled_spec::general, literal_prefix(pattern), nullptr, 0, -1};
  if (!wildcardp(pattern)) {
    c.kind = compiled_spec::exact;
    return c;
  }
  if (pattern[c.prefix_len] != '*')
    return c;
  const char *rest = pattern + c.prefix_len + 1;
  size_t rest_len = strlen(rest);
  if (rest_len == 0) {
    c.kind = compiled_spec::prefix_star;
  } else if (has_no_wildcard(rest, rest_len)) {
    // Under fnmatch without flags a lone '*' between literals matches any text.
    c.kind = compiled_spec::prefix_star_suffix;
    c.suffix = rest;
    c.suffix_len = rest_len;
  }
  return c;
}

bool compiled_matches(const compiled_spec &c, const char *name) {
  const char *pattern = c.sec->spec.name;
  switch (c.kind) {
  case compiled_spec::exact:
    return strcmp(pattern, name) == 0;
  case compiled_spec::prefix_star:
    return strncmp(pattern, name, c.prefix_len) == 0;
  case compiled_spec::prefix_star_suffix: {
    if (strncmp(pattern, name, c.prefix_len) != 0)
      return false;
    size_t len = strlen(name);
    return len >= c.prefix_len + c.suffix_len &&
           memcmp(name + len - c.suffix_len, c.suffix, c.suffix_len) == 0;
  }
  case compiled_spec::general:
    break;
  }
  return ostra::fnmatch(pattern, name, 0) == 0;
}

// Whether section S, filed under the statement's prefixes in MASK, matches C. A name C
// matches starts with C's literal prefix; the sections filed under an exact name, or
// under the prefix of a pattern that is that prefix and a '*', are just the ones the
// pattern matches, so their names need not be read.
inline __attribute__((always_inline)) bool filed_matches(const compiled_spec &c, uint64_t mask,
                                                   const asection *s) {
  if (c.prefix_bit < 0)
    return compiled_matches(c, s->name);
  if ((mask & (static_cast<uint64_t>(1) << c.prefix_bit)) == 0)
    return false;
  switch (c.kind) {
  case compiled_spec::exact:
  case compiled_spec::prefix_star:
    return true;
  case compiled_spec::prefix_star_suffix: {
    size_t len = strlen(s->name);
    return len >= c.prefix_len + c.suffix_len &&
           memcmp(s->name + len - c.suffix_len, c.suffix, c.suffix_len) == 0;
  }
  case compiled_spec::general:
    break;
  }
  return ostra::fnmatch(c.sec->spec.name, s->name, 0) == 0;
}

// A statement analysed once per walk over its files.
struct compiled_statement {
  bool indexed = false; // every section pattern starts with literal text
  bool reads_names = false; // some pattern is matched by reading the section's name
  std::vector<compiled_spec> specs;
  std::vector<int> ids; // the distinct prefix ids of the section patterns
};

int prefix_id_of(const char *pattern, bool add) {
  prefix_trie &prefixes = section_index->prefixes;
  size_t len = literal_prefix(pattern);
  bool exact = !wildcardp(pattern);
  return add ? prefixes.add(pattern, len, exact) : prefixes.find(pattern, len, exact);
}

bool literal_start(const lang_wild_statement_type *ptr) {
  if (ptr->section_list == nullptr)
    return false;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (sec->spec.name == nullptr || literal_prefix(sec->spec.name) == 0)
      return false;
  return true;
}

void compile_statement(lang_wild_statement_type *ptr, compiled_statement *cs) {
  cs->indexed = section_index != nullptr && literal_start(ptr);
  if (!cs->indexed)
    return;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next) {
    compiled_spec c = compile_spec(sec);
    // A prefix the walk's start did not see files every file again.
    int id = prefix_id_of(sec->spec.name, true);
    auto at = std::find(cs->ids.begin(), cs->ids.end(), id);
    size_t place = static_cast<size_t>(at - cs->ids.begin());
    if (at == cs->ids.end())
      cs->ids.push_back(id);
    if (place < 64)
      c.prefix_bit = static_cast<int>(place);
    if (c.prefix_bit < 0 || c.kind == compiled_spec::prefix_star_suffix ||
        c.kind == compiled_spec::general)
      cs->reads_names = true;
    cs->specs.push_back(c);
  }
}

// Files the prefixes of every statement under s before the first file is filed.
void register_prefixes(lang_statement_union *s) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      if (literal_start(&s->wild_statement))
        for (wildcard_list *sec = s->wild_statement.section_list; sec != nullptr; sec = sec->next)
          prefix_id_of(sec->spec.name, true);
      break;
    case lang_output_section_statement_enum:
      register_prefixes(s->output_section_statement.children.head);
      break;
    case lang_group_statement_enum:
      register_prefixes(s->group_statement.children.head);
      break;
    default:
      break;
    }
  }
}

// Matches the COUNT candidates the statement's prefixes give in a file, in file order,
// ORDINAL(i) and MASK(i) telling the i-th; their sections (and names, when some pattern
// reads them) are fetched some candidates ahead.
template <class Ordinal, class Mask>
void match_candidates(lang_wild_statement_type *ptr, const compiled_statement &cs,
                      lang_input_statement_type *file, const file_sections &fs, size_t count,
                      Ordinal ordinal, Mask mask, callback_t callback, void *data) {
  constexpr size_t section_ahead = 16;
  constexpr size_t name_ahead = 8;
  for (size_t i = 0; i < count; i++) {
    if (i + section_ahead < count) {
      // The record's first line and those of the members a matched section's
      // callback reads and sets: its flags and where it goes in the output.
      const asection *ahead = fs.by_ordinal[ordinal(i + section_ahead)];
      __builtin_prefetch(ahead);
      __builtin_prefetch(&ahead->flags);
      __builtin_prefetch(&ahead->alignment_power);
      __builtin_prefetch(&ahead->map_head);
    }
    if (cs.reads_names && i + name_ahead < count)
      __builtin_prefetch(fs.by_ordinal[ordinal(i + name_ahead)]->name);
    asection *s = fs.by_ordinal[ordinal(i)];
    uint64_t m = mask(i);
    for (const compiled_spec &c : cs.specs)
      if (filed_matches(c, m, s))
        walk_wild_consider_section(ptr, file, s, c.sec, callback, data);
  }
}

// Merges the runs into MERGED in file order, a section under several prefixes
// once with all their bits.
void merge_runs(std::vector<filed_run> &runs, std::vector<candidate> &merged) {
  merged.clear();
  size_t total = 0;
  for (const filed_run &r : runs)
    total += static_cast<size_t>(r.end - r.next);
  merged.reserve(total);
  while (!runs.empty()) {
    unsigned least = *runs[0].next;
    for (const filed_run &r : runs)
      least = std::min(least, *r.next);
    uint64_t mask = 0;
    for (size_t k = 0; k < runs.size();) {
      filed_run &r = runs[k];
      if (*r.next == least) {
        mask |= r.bit;
        if (++r.next == r.end) {
          r = runs.back();
          runs.pop_back();
          continue;
        }
      }
      k++;
    }
    merged.push_back({least, mask});
  }
}

void walk_wild_section_indexed(lang_wild_statement_type *ptr, const compiled_statement &cs,
                               lang_input_statement_type *file, callback_t callback, void *data) {
  xof *abfd = file->the_xof;
  if (abfd->sections == nullptr)
    return;
  const file_sections &fs = sections_of(abfd);
  std::vector<filed_run> &runs = section_index->runs;
  runs.clear();
  for (size_t k = 0; k < cs.ids.size(); k++) {
    auto id = static_cast<size_t>(cs.ids[k]);
    const unsigned *b = fs.ordinals.data() + fs.first[id];
    const unsigned *e = fs.ordinals.data() + fs.first[id + 1];
    if (b != e)
      runs.push_back({b, e, k < 64 ? static_cast<uint64_t>(1) << k : 0});
  }
  if (runs.empty())
    return;
  if (runs.size() == 1) {
    const unsigned *only = runs[0].next;
    uint64_t only_bit = runs[0].bit;
    match_candidates(
        ptr, cs, file, fs, static_cast<size_t>(runs[0].end - only),
        [only](size_t i) { return only[i]; }, [only_bit](size_t) { return only_bit; }, callback,
        data);
    return;
  }
  // The callbacks may walk again (a statement made meanwhile): the candidates
  // are this walk's own.
  std::vector<candidate> merged;
  merged.swap(section_index->merged);
  merge_runs(runs, merged);
  const candidate *cands = merged.data();
  match_candidates(
      ptr, cs, file, fs, merged.size(), [cands](size_t i) { return cands[i].ordinal; },
      [cands](size_t i) { return cands[i].mask; }, callback, data);
  merged.swap(section_index->merged);
}

// Keeps the sorted section lists for the length of one walk over the tree.
struct section_index_scope {
  section_index_scope() { lang_section_index_begin(); }
  ~section_index_scope() { lang_section_index_end(); }
  section_index_scope(const section_index_scope &) = delete;
  section_index_scope &operator=(const section_index_scope &) = delete;
};

void walk_wild_section(lang_wild_statement_type *ptr, const compiled_statement &cs,
                       lang_input_statement_type *file, callback_t callback, void *data) {
  if (file->just_syms_flag || file->the_xof == nullptr)
    return;
  if (ptr->walk_wild_section_handler == nullptr)
    analyze_walk_wild_section_handler(ptr);
  if (cs.indexed && section_index != nullptr) {
    walk_wild_section_indexed(ptr, cs, file, callback, data);
    return;
  }
  ptr->walk_wild_section_handler(ptr, file, callback, data);
}

void walk_wild_file(lang_wild_statement_type *s, const compiled_statement &cs,
                    lang_input_statement_type *f, callback_t callback, void *data) {
  if (f->the_xof == nullptr || f->the_xof->format != xof_archive) {
    walk_wild_section(s, cs, f, callback, data);
    return;
  }
  // Only the members that joined the link carry their input statement.
  for (xof *member = xof_openr_next_archived_file(f->the_xof, nullptr); member != nullptr;
       member = xof_openr_next_archived_file(f->the_xof, member))
    if (member->usrdata != nullptr)
      walk_wild_section(s, cs, static_cast<lang_input_statement_type *>(member->usrdata), callback,
                        data);
}

} // namespace

void lang_section_index_begin() {
  if (index_depth++ != 0)
    return;
  section_index = std::make_unique<section_index_type>();
  register_prefixes(statement_list.head);
  register_prefixes(constructor_list.head);
}

const std::vector<asection *> *lang_section_index_listing(const xof *abfd) {
  if (section_index == nullptr)
    return nullptr;
  const file_sections *fs = section_index->find(abfd);
  return fs != nullptr ? &fs->by_ordinal : nullptr;
}

void lang_section_index_end() {
  if (--index_depth == 0)
    section_index.reset();
}

// ---- Matchers

void walk_wild_section_general(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                               callback_t callback, void *data) {
  for (asection *s = file->the_xof->sections; s != nullptr; s = s->next) {
    wildcard_list *sec = ptr->section_list;
    if (sec == nullptr)
      callback(ptr, sec, s, file, data);
    for (; sec != nullptr; sec = sec->next)
      if (sec->spec.name == nullptr || name_match(sec->spec.name, s->name) == 0)
        walk_wild_consider_section(ptr, file, s, sec, callback, data);
  }
}

void walk_wild_section_specs1_wild0(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data) {
  bool multiple;
  wildcard_list *sec0 = ptr->handler_data[0];
  asection *s0 = find_section(file, sec0, &multiple);
  if (multiple)
    walk_wild_section_general(ptr, file, callback, data);
  else if (s0 != nullptr)
    walk_wild_consider_section(ptr, file, s0, sec0, callback, data);
}

void walk_wild_section_specs1_wild1(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data) {
  wildcard_list *wildsec0 = ptr->handler_data[0];
  for (asection *s = file->the_xof->sections; s != nullptr; s = s->next)
    if (match_simple_wild(wildsec0->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec0, callback, data);
}

void walk_wild_section_specs2_wild1(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data) {
  bool multiple;
  wildcard_list *sec0 = ptr->handler_data[0];
  wildcard_list *wildsec1 = ptr->handler_data[1];
  asection *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for (asection *s = file->the_xof->sections; s != nullptr; s = s->next) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else if (match_simple_wild(wildsec1->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec1, callback, data);
  }
}

void walk_wild_section_specs3_wild2(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data) {
  bool multiple;
  wildcard_list *sec0 = ptr->handler_data[0];
  wildcard_list *wildsec1 = ptr->handler_data[1];
  wildcard_list *wildsec2 = ptr->handler_data[2];
  asection *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for (asection *s = file->the_xof->sections; s != nullptr; s = s->next) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else if (match_simple_wild(wildsec1->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec1, callback, data);
    else if (match_simple_wild(wildsec2->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec2, callback, data);
  }
}

void walk_wild_section_specs4_wild2(lang_wild_statement_type *ptr, lang_input_statement_type *file,
                                    callback_t callback, void *data) {
  bool multiple;
  wildcard_list *sec0 = ptr->handler_data[0];
  wildcard_list *sec1 = ptr->handler_data[1];
  wildcard_list *wildsec2 = ptr->handler_data[2];
  wildcard_list *wildsec3 = ptr->handler_data[3];
  asection *s0 = find_section(file, sec0, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  asection *s1 = find_section(file, sec1, &multiple);
  if (multiple) {
    walk_wild_section_general(ptr, file, callback, data);
    return;
  }
  for (asection *s = file->the_xof->sections; s != nullptr; s = s->next) {
    if (s == s0)
      walk_wild_consider_section(ptr, file, s, sec0, callback, data);
    else if (s == s1)
      walk_wild_consider_section(ptr, file, s, sec1, callback, data);
    else if (match_simple_wild(wildsec2->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec2, callback, data);
    else if (match_simple_wild(wildsec3->spec.name, s->name))
      walk_wild_consider_section(ptr, file, s, wildsec3, callback, data);
  }
}

void analyze_walk_wild_section_handler(lang_wild_statement_type *ptr) {
  ptr->walk_wild_section_handler = walk_wild_section_general;
  for (wildcard_list *&h : ptr->handler_data)
    h = nullptr;
  ptr->tree = nullptr;

  int sec_count = 0;
  int wild_name_count = 0;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next) {
    ++sec_count;
    if (sec->spec.name == nullptr)
      return;
    if (wildcardp(sec->spec.name)) {
      ++wild_name_count;
      if (!is_simple_wild(sec->spec.name))
        return;
    }
  }
  if (sec_count == 0 || sec_count > 4)
    return;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    for (wildcard_list *sec2 = sec->next; sec2 != nullptr; sec2 = sec2->next)
      if (wild_spec_can_overlap(sec->spec.name, sec2->spec.name))
        return;

  switch ((sec_count << 8) + wild_name_count) {
  case 0x100:
    ptr->walk_wild_section_handler = walk_wild_section_specs1_wild0;
    break;
  case 0x101:
    ptr->walk_wild_section_handler = walk_wild_section_specs1_wild1;
    break;
  case 0x201:
    ptr->walk_wild_section_handler = walk_wild_section_specs2_wild1;
    break;
  case 0x302:
    ptr->walk_wild_section_handler = walk_wild_section_specs3_wild2;
    break;
  case 0x402:
    ptr->walk_wild_section_handler = walk_wild_section_specs4_wild2;
    break;
  default:
    return;
  }

  // Exact names first, then the wildcards, each in script order.
  int n = 0;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (!wildcardp(sec->spec.name))
      ptr->handler_data[n++] = sec;
  for (wildcard_list *sec = ptr->section_list; sec != nullptr; sec = sec->next)
    if (wildcardp(sec->spec.name))
      ptr->handler_data[n++] = sec;
}

// ---- Walking

void walk_wild(lang_wild_statement_type *s, callback_t callback, void *data) {
  compiled_statement cs;
  compile_statement(s, &cs);
  const char *file_spec = s->filename;
  if (file_spec == nullptr) {
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      walk_wild_file(s, cs, &f->input_statement, callback, data);
  } else if (const char *p = archive_path(file_spec)) {
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      if (input_statement_is_archive_path(file_spec, p, &f->input_statement))
        walk_wild_file(s, cs, &f->input_statement, callback, data);
  } else if (wildcardp(file_spec)) {
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      if (f->input_statement.filename != nullptr &&
          ostra::fnmatch(file_spec, f->input_statement.filename, 0) == 0)
        walk_wild_file(s, cs, &f->input_statement, callback, data);
  } else if (lang_input_statement_type *f = lookup_name(file_spec)) {
    walk_wild_file(s, cs, f, callback, data);
  }
}

// ---- Sorting

void update_wild_statements(lang_statement_union *s) {
  switch (sort_section) {
  case none:
    return;
  case by_name:
  case by_alignment:
    break;
  default:
    kn_abort("knlang", __LINE__, "update_wild_statements");
  }
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      for (wildcard_list *sec = s->wild_statement.section_list; sec != nullptr; sec = sec->next)
        switch (sec->spec.sorted) {
        case none:
          sec->spec.sorted = sort_section;
          break;
        case by_name:
          if (sort_section == by_alignment)
            sec->spec.sorted = by_name_alignment;
          break;
        case by_alignment:
          if (sort_section == by_name)
            sec->spec.sorted = by_alignment_name;
          break;
        default:
          break;
        }
      break;
    case lang_constructors_statement_enum:
      update_wild_statements(constructor_list.head);
      break;
    case lang_output_section_statement_enum:
      update_wild_statements(s->output_section_statement.children.head);
      break;
    case lang_group_statement_enum:
      update_wild_statements(s->group_statement.children.head);
      break;
    default:
      break;
    }
  }
}

namespace {

// The priority in the name of a constructor or destructor table section:
// ".init_array.200" gives "200". Compilers differ in padding it (one writes
// ".init_array.00200", another ".init_array.200"), so such names sort by the
// number, which keeps the order of padded names and puts ".init_array.200"
// before ".init_array.1000". Null when the name is not of that kind.
const char *priority_digits(const char *name) {
  static const char *const tables[] = {".init_array.", ".fini_array.", ".ctors.", ".dtors."};
  for (const char *table : tables) {
    size_t len = strlen(table);
    if (strncmp(name, table, len) != 0)
      continue;
    const char *digits = name + len;
    if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits))
      return nullptr;
    return digits;
  }
  return nullptr;
}

// Compares two runs of decimal digits by the numbers they write.
int compare_numbers(const char *a, const char *b) {
  while (*a == '0' && a[1] != '\0')
    a++;
  while (*b == '0' && b[1] != '\0')
    b++;
  size_t alen = strlen(a), blen = strlen(b);
  if (alen != blen)
    return alen < blen ? -1 : 1;
  return strcmp(a, b);
}

int compare_section_names(const char *a, const char *b) {
  const char *adigits = priority_digits(a);
  const char *bdigits = priority_digits(b);
  if (adigits != nullptr && bdigits != nullptr && adigits - a == bdigits - b &&
      strncmp(a, b, adigits - a) == 0) {
    if (int ret = compare_numbers(adigits, bdigits); ret != 0)
      return ret;
  }
  return strcmp(a, b);
}

} // namespace

int compare_section(sort_type sort, asection *asec, asection *bsec) {
  int ret;
  switch (sort) {
  case by_name:
    return compare_section_names(asec->name, bsec->name);
  case by_alignment:
    return static_cast<int>(bsec->alignment_power) - static_cast<int>(asec->alignment_power);
  case by_name_alignment:
    ret = compare_section_names(asec->name, bsec->name);
    if (ret != 0)
      return ret;
    return static_cast<int>(bsec->alignment_power) - static_cast<int>(asec->alignment_power);
  case by_alignment_name:
    ret = static_cast<int>(bsec->alignment_power) - static_cast<int>(asec->alignment_power);
    if (ret != 0)
      return ret;
    return compare_section_names(asec->name, bsec->name);
  default:
    kn_abort("knlang", __LINE__, "compare_section");
  }
}

xof_boolean unique_section_p(const asection *sec, const lang_output_section_statement_type *os) {
  if (link_info.relocatable && sec->owner != nullptr && sec->owner->xvec != nullptr &&
      sec->owner->xvec->_xof_is_group_section != nullptr &&
      sec->owner->xvec->_xof_is_group_section(sec->owner, sec))
    return !(os != nullptr && strcmp(os->name, "/DISCARD/") == 0);
  for (unique_sections *unam = unique_section_list; unam != nullptr; unam = unam->next)
    if (name_match(unam->name, sec->name) == 0)
      return true;
  return false;
}

// ---- Placing

namespace {

bool is_sorted(const lang_wild_statement_type *wild, const wildcard_list *sec) {
  return wild->filenames_sorted || (sec != nullptr && sec->spec.sorted != none);
}

// The statement of wild's children the new section goes before, or null for the end.
lang_statement_union *wild_sort(lang_wild_statement_type *wild, wildcard_list *sec,
                                lang_input_statement_type *file, asection *section) {
  if (!is_sorted(wild, sec))
    return nullptr;
  lang_statement_union *l;
  for (l = wild->children.head; l != nullptr; l = l->header.next) {
    if (l->header.type != lang_input_section_enum)
      continue;
    lang_input_section_type *ls = &l->input_section;
    if (wild->filenames_sorted) {
      // Archive members sort by their archive's name, then by their own.
      xof *farch = archive_of(file);
      xof *larch = ls->section->owner->my_archive;
      const char *fn = farch != nullptr ? farch->filename : file->filename;
      const char *ln = larch != nullptr ? larch->filename : ls->section->owner->filename;
      int i = filename_cmp(fn, ln);
      if (i > 0)
        continue;
      if (i < 0)
        break;
      if (farch != nullptr || larch != nullptr) {
        if (farch != nullptr)
          fn = file->filename;
        if (larch != nullptr)
          ln = ls->section->owner->filename;
        i = filename_cmp(fn, ln);
        if (i > 0)
          continue;
        if (i < 0)
          break;
      }
    }
    if (sec != nullptr && sec->spec.sorted != none &&
        compare_section(sec->spec.sorted, section, ls->section) < 0)
      break;
  }
  return l;
}

void output_section_callback(lang_wild_statement_type *ptr, wildcard_list *sec, asection *section,
                             lang_input_statement_type *file, void *output) {
  auto *os = static_cast<lang_output_section_statement_type *>(output);
  if (unique_section_p(section, os))
    return;
  lang_statement_union *before = wild_sort(ptr, sec, file, section);
  if (before == nullptr) {
    lang_add_section(&ptr->children, section, os);
    return;
  }
  lang_statement_list_type list;
  lang_list_init(&list);
  lang_add_section(&list, section, os);
  if (list.head == nullptr)
    return; // discarded
  lang_statement_union **pp = &ptr->children.head;
  while (*pp != before)
    pp = &(*pp)->header.next;
  list.head->header.next = *pp;
  *pp = list.head;
}

void output_section_callback_fast(lang_wild_statement_type *ptr, wildcard_list *sec,
                                  asection *section, lang_input_statement_type *, void *output) {
  if (unique_section_p(section, static_cast<lang_output_section_statement_type *>(output)))
    return;
  auto *node = static_cast<lang_section_bst *>(xmalloc(sizeof(lang_section_bst)));
  node->left = nullptr;
  node->right = nullptr;
  node->section = section;

  lang_section_bst **tree = &ptr->tree;
  if (!is_sorted(ptr, sec)) {
    while (*tree != nullptr)
      tree = &(*tree)->right;
  } else {
    // Equal keys go right, so sections of one key keep their arrival order.
    while (*tree != nullptr)
      tree = compare_section(sec->spec.sorted, section, (*tree)->section) < 0 ? &(*tree)->left
                                                                              : &(*tree)->right;
  }
  *tree = node;
}

// In order, without recursion: a tree of sorted input is one long spine.
void output_section_callback_tree_to_list(lang_wild_statement_type *ptr, lang_section_bst *tree,
                                          lang_output_section_statement_type *output) {
  std::vector<lang_section_bst *> stack;
  while (tree != nullptr || !stack.empty()) {
    while (tree != nullptr) {
      stack.push_back(tree);
      tree = tree->left;
    }
    lang_section_bst *node = stack.back();
    stack.pop_back();
    lang_add_section(&ptr->children, node->section, output);
    tree = node->right;
    free(node);
  }
}

void wild(lang_wild_statement_type *s, lang_output_section_statement_type *output) {
  if (s->walk_wild_section_handler == nullptr)
    analyze_walk_wild_section_handler(s);
  if (s->handler_data[0] != nullptr && s->handler_data[0]->spec.sorted == by_name &&
      !s->filenames_sorted) {
    walk_wild(s, output_section_callback_fast, output);
    lang_section_bst *tree = s->tree;
    s->tree = nullptr;
    output_section_callback_tree_to_list(s, tree, output);
  } else {
    walk_wild(s, output_section_callback, output);
  }

  if (default_common_section == nullptr)
    for (wildcard_list *sec = s->section_list; sec != nullptr; sec = sec->next)
      if (sec->spec.name != nullptr && strcmp(sec->spec.name, "COMMON") == 0) {
        default_common_section = output;
        break;
      }
}

void check_section_callback(lang_wild_statement_type *, wildcard_list *, asection *section,
                            lang_input_statement_type *, void *output) {
  auto *os = static_cast<lang_output_section_statement_type *>(output);
  if (unique_section_p(section, os))
    return;
  if (section->output_section == nullptr && (section->flags & SECT_NOT_WRITABLE) == 0)
    os->all_input_readonly = false;
}

} // namespace

void check_input_sections(lang_statement_union *s, lang_output_section_statement_type *os) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      walk_wild(&s->wild_statement, check_section_callback, os);
      break;
    case lang_constructors_statement_enum:
      check_input_sections(constructor_list.head, os);
      break;
    case lang_group_statement_enum:
      check_input_sections(s->group_statement.children.head, os);
      break;
    default:
      continue;
    }
    if (!os->all_input_readonly)
      return;
  }
}

void map_input_to_output_sections(lang_statement_union *s, const char *target,
                                  lang_output_section_statement_type *os) {
  section_index_scope index;
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.type) {
    case lang_wild_statement_enum:
      wild(&s->wild_statement, os);
      break;
    case lang_constructors_statement_enum:
      map_input_to_output_sections(constructor_list.head, target, os);
      break;
    case lang_output_section_statement_enum: {
      lang_output_section_statement_type *tos = &s->output_section_statement;
      if (tos->constraint != 0) {
        if (tos->constraint != ONLY_IF_RW && tos->constraint != ONLY_IF_RO)
          break;
        tos->all_input_readonly = true;
        check_input_sections(tos->children.head, tos);
        if (tos->all_input_readonly == (tos->constraint == ONLY_IF_RW)) {
          tos->constraint = -1;
          break;
        }
      }
      map_input_to_output_sections(tos->children.head, target, tos);
      break;
    }
    case lang_target_statement_enum:
      target = s->target_statement.target;
      break;
    case lang_group_statement_enum:
      map_input_to_output_sections(s->group_statement.children.head, target, os);
      break;
    case lang_data_statement_enum: {
      exp_init_os(s->data_statement.exp);
      if (os == nullptr)
        break;
      flagword flags = SECT_CONTENTS_PRESENT;
      if (os->sectype == noload_section)
        flags |= SECT_NOLOAD;
      else if (os->sectype != noalloc_section)
        flags |= SECT_ALLOCATE | SECT_LOADABLE;
      if (os->xof_section == nullptr)
        init_os(os, flags);
      else
        os->xof_section->flags |= flags;
      break;
    }
    case lang_assignment_statement_enum:
      if (os != nullptr && os->xof_section == nullptr)
        init_os(os, 0);
      exp_init_os(s->assignment_statement.exp);
      break;
    case lang_fill_statement_enum:
    case lang_object_symbols_statement_enum:
    case lang_reloc_statement_enum:
    case lang_padding_statement_enum:
    case lang_input_statement_enum:
      if (os != nullptr && os->xof_section == nullptr)
        init_os(os, 0);
      break;
    case lang_address_statement_enum:
      // A --section-start that named a segment the script used is ineffective.
      if (s->address_statement.segment == nullptr || !s->address_statement.segment->used) {
        lang_output_section_statement_type *aos =
            lang_output_section_statement_lookup(s->address_statement.section_name, 0, true);
        aos->addr_tree = s->address_statement.address;
        if (aos->xof_section == nullptr)
          init_os(aos, 0);
      }
      break;
    case lang_input_section_enum:
    case lang_output_statement_enum:
    case lang_insert_statement_enum:
      break;
    }
  }
}
