// The link map's last three parts: the discarded input sections, the memory
// configuration, and the statement tree as laid out, with every address, size,
// input section, symbol, assignment and fill.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kn/kn.h"
#include "kn/knctor.h"
#include "kn/kngram.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-tbss.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"
#include "obstack.h"
#include "xof/reloc.h"
#include "xof/xof-queries.h"

// Writes the map by recursion over the statement tree. lang_map first files the defined symbols
// under their input sections, then print_statement_list hands statements to print_statement, whose
// helpers go back to print_statement_list for output sections, wild statements, groups and
// constructors. print_dot is the state they share: output sections set it, inputs, data, relocs
// and padding move it on, and assignments are evaluated against it. The statements must therefore
// be printed in layout order, after sizing has fixed the addresses. Short text goes through minfo,
// the frequent lines through map_line, both into config.map_file.
xof_vma print_dot;

namespace {

// Width of the name column: addresses start at column 16, counting from 0. A name must end at
// least two columns before that, or the address goes on the next line.
constexpr int SECTION_NAME_MAP_LENGTH = 16;

// Holds the per-section symbol lists and the short-lived sorting arrays. lang_map begins it before
// the first symbol is filed.
ostra::obstack map_obstack;

// The lines printed for every input section, fill and symbol, put together as
// minfo would print them and written at once: through the message printer,
// piece by piece, they cost more than the rest of the link.
class map_line {
public:
  // One at a time: each line goes out whole before the next is begun.
  map_line() {
    // The text buffer is shared, so a second live map_line would clear the first one's unfinished
    // text. Abort instead of printing a damaged map.
    if (busy)
      kn_abort("knlang", __LINE__, "map_line");
    busy = true;
    text.clear();
  }
  // A copy would write the same text a second time when destroyed.
  map_line(const map_line &) = delete;
  map_line &operator=(const map_line &) = delete;
  // The line reaches the file when the object goes out of scope. Anything sent through minfo while
  // it is alive would come out ahead of it.
  ~map_line() {
    fwrite(text.data(), 1, text.size(), config.map_file);
    busy = false;
  }

  void put(const char *s) { text.append(s); }
  void put(char c) { text.push_back(c); }
  // Callers pass the result of a subtraction, which can be negative. Such a count adds nothing;
  // without the test the cast would turn it into a huge length.
  void spaces(int n) {
    if (n > 0)
      text.append(static_cast<size_t>(n), ' ');
  }
  // %s
  void put_string(const char *s) { put(s != nullptr ? s : "(null)"); }
  // %V: sixteen digits.
  void address(xof_vma v) {
    char digits[16];
    // Filled from the last digit backwards, since the low four bits come off first.
    for (int k = 15; k >= 0; k--, v >>= 4)
      digits[k] = hex_digit(v);
    text.append(digits, sizeof digits);
  }
  // %W: "0x" and the digits, right-aligned so that the digits take at least 8 columns.
  void wide(xof_vma v) {
    char digits[16];
    int k = 16;
    // The loop runs at least once, so that zero prints as 0x0 and not as a bare 0x.
    do {
      digits[--k] = hex_digit(v);
      v >>= 4;
    } while (v != 0);
    // k is the number of unused digit places. For 0x1234 it is 12, so 4 spaces and 6 characters
    // make 10 columns; for a nine-digit value it is 7, the count is -1 and the field simply grows.
    spaces(k - 8);
    text.append("0x");
    text.append(digits + k, static_cast<size_t>(16 - k));
  }
  // %B
  void owner(const xof *abfd) { append_xof_name(text, abfd); }
  // A name, and the padding of the name column after it; a name that reaches
  // into the column gets a line of its own.
  void name_column(const char *name, size_t printed_before) {
    // PRINTED_BEFORE counts the columns already used on the line, because the text may hold more
    // than this name. With one leading space, .text gives 1 + 5 = 6 and gets 10 spaces. A name of
    // 14 characters gives 15, which forces a new line and the full 16 spaces.
    size_t start = text.size();
    put_string(name);
    size_t len = printed_before + text.size() - start;
    if (len >= SECTION_NAME_MAP_LENGTH - 1) {
      put('\n');
      len = 0;
    }
    spaces(SECTION_NAME_MAP_LENGTH - static_cast<int>(len));
  }

  // %T
  void symbol(const char *name) { append_symbol_name(text, name); }
  // %02x
  void byte(unsigned char b) {
    put(hex_digit(b >> 4));
    put(hex_digit(b));
  }

private:
  // Masks to four bits, so callers can pass the whole value and shift it between calls.
  static char hex_digit(xof_vma v) { return "0123456789abcdef"[v & 0xf]; }
  // Reused from line to line.
  static std::string text;
  // True from construction to destruction of the one live line.
  static bool busy;
};

std::string map_line::text;
bool map_line::busy = false;

// The map takes an input section's userdata to be its symbol list. Null means that no symbol was
// filed there.
fat_user_section_struct *get_userdata(asection *s) {
  return static_cast<fat_user_section_struct *>(s->userdata);
}

void print_spaces(int n) {
  for (; n > 0; n--)
    print_space();
}

// Pads the name column; a name that reaches into it gets a line of its own.
void pad_name_column(size_t len) {
  // The rule of map_line::name_column for names printed through minfo, where the caller has to
  // supply the length. A name of 13 characters is followed by 3 spaces, one of 15 by a new line
  // and 16 spaces.
  if (len >= SECTION_NAME_MAP_LENGTH - 1) {
    print_nl();
    len = 0;
  }
  print_spaces(SECTION_NAME_MAP_LENGTH - static_cast<int>(len));
}

void print_fill_bytes(const fill_type *fill) {
  for (size_t i = 0; i < fill->size; i++)
    fprintf(config.map_file, "%02x", fill->data[i]);
}

// Appends the symbol to the list of the section that defines it. The list keeps the order of the
// table walk; print_all_symbols sorts it later. Returning true keeps the walk going, also for
// symbols that are skipped.
xof_boolean sort_def_symbol(xof_link_hash_entry *h, void *) {
  // Other kinds of symbol have no defining section to file them under, and u.def must not be read
  // for them.
  if (h->type != xof_link_hash_defined && h->type != xof_link_hash_defweak)
    return true;
  fat_user_section_struct *ud = get_userdata(h->u.def.section);
  if (ud == nullptr) {
    init_map_userdata(nullptr, h->u.def.section, nullptr);
    ud = get_userdata(h->u.def.section);
  } else if (ud->map_symbol_def_tail == nullptr) {
    // A record with no tail link yet counts as an empty list, so the first entry goes in at the
    // head.
    ud->map_symbol_def_tail = &ud->map_symbol_def_head;
  }
  auto *def =
      static_cast<map_symbol_def *>(ostra::obstack_alloc(&map_obstack, sizeof(map_symbol_def)));
  def->entry = h;
  def->next = nullptr;
  *ud->map_symbol_def_tail = def;
  // The tail is the address of the last next link, which makes an append take the same time
  // however long the list is.
  ud->map_symbol_def_tail = &def->next;
  ud->map_symbol_def_count++;
  return true;
}

xof_boolean sort_def_symbol_cb(xof_hash_entry *entry, void *) {
  return sort_def_symbol(xof_link_hash_entry_of(entry), nullptr);
}

// Fetches ahead of sort_def_symbol the line of the defining section it reads.
void fetch_def_section(const xof_hash_entry *entry) {
  // Uses the same type test as sort_def_symbol, since u.def means something just for defined
  // symbols. It touches the symbol's entry itself, so the entry should already be at hand when
  // this is called.
  const auto *h = reinterpret_cast<const xof_link_hash_entry *>(entry);
  if ((h->type == xof_link_hash_defined || h->type == xof_link_hash_defweak) &&
      h->u.def.section != nullptr)
    __builtin_prefetch(&h->u.def.section->userdata);
}

xof_boolean print_one_symbol_cb(xof_link_hash_entry *h, void *ptr) {
  print_one_symbol(h, static_cast<asection *>(ptr));
  return true;
}

// Prints the symbols of one input section by rising value. The list is copied to an array because
// qsort needs one; map_symbol_def_count must match the list's length, as it sizes the array.
void print_all_symbols(asection *sec) {
  fat_user_section_struct *ud = get_userdata(sec);
  if (ud == nullptr || ud->map_symbol_def_count == 0)
    return;
  auto *entries = static_cast<xof_link_hash_entry **>(
      ostra::obstack_alloc(&map_obstack, ud->map_symbol_def_count * sizeof(xof_link_hash_entry *)));
  size_t i = 0;
  for (map_symbol_def *def = ud->map_symbol_def_head; def != nullptr; def = def->next)
    entries[i++] = def->entry;
  qsort(entries, ud->map_symbol_def_count, sizeof *entries, hash_entry_addr_cmp);
  for (i = 0; i < ud->map_symbol_def_count; i++)
    print_one_symbol(entries[i], sec);
  // Gives back the array and anything allocated after it. The symbol lists were all allocated
  // earlier, in lang_map, and so survive; allocating a list while sections are being printed would
  // break this.
  ostra::obstack_free(&map_obstack, entries);
}

// What printing an input section reads lies scattered: its record, its name, its list
// of symbols and their entries. The statements some places ahead are looked into in
// stages, each fetching what the next one reads.
class map_fetcher {
public:
  // Primes the three cursors, leaving them 16, 8 and 4 statements past S, or null when the list is
  // shorter. The stages run in this order because fetch_name reads the record and fetch_symbol
  // reads the userdata that fetch_name asked for.
  explicit map_fetcher(lang_statement_union *s) : records(s), names(s), symbols(s) {
    for (int i = 0; i < record_ahead && records != nullptr; i++, records = records->header.next)
      fetch_record(records);
    for (int i = 0; i < name_ahead && names != nullptr; i++, names = names->header.next)
      fetch_name(names);
    for (int i = 0; i < symbol_ahead && symbols != nullptr; i++, symbols = symbols->header.next)
      fetch_symbol(symbols);
  }
  // Call once for each statement printed, so that the cursors keep their distance. While statement
  // 0 is printed, the record of statement 16 is being fetched.
  void step() {
    records = advance(records, fetch_record);
    names = advance(names, fetch_name);
    symbols = advance(symbols, fetch_symbol);
  }

private:
  static constexpr int record_ahead = 16;
  static constexpr int name_ahead = 8;
  static constexpr int symbol_ahead = 4;

  // A cursor that has run off the end stays null, so step may go on being called for the last
  // statements of the list.
  static lang_statement_union *advance(lang_statement_union *s,
                                       void (*fetch)(const lang_statement_union *)) {
    if (s == nullptr)
      return nullptr;
    fetch(s);
    return s->header.next;
  }
  // Null for statements that are not input sections. They still count as a place in the cursors'
  // distance, but nothing is fetched for them.
  static const asection *section_of(const lang_statement_union *s) {
    return s->header.type == lang_input_section_enum ? s->input_section.section : nullptr;
  }
  static void fetch_record(const lang_statement_union *s) {
    if (const asection *i = section_of(s)) {
      // The fields are fetched separately because the record may span several cache lines.
      __builtin_prefetch(i);
      __builtin_prefetch(&i->size);
      __builtin_prefetch(&i->userdata);
    }
  }
  static void fetch_name(const lang_statement_union *s) {
    if (const asection *i = section_of(s)) {
      __builtin_prefetch(i->name);
      __builtin_prefetch(i->userdata);
    }
  }
  // Unlike the other stages this one follows userdata itself, so it must check it: a section
  // without filed symbols has none.
  static void fetch_symbol(const lang_statement_union *s) {
    const asection *i = section_of(s);
    if (i == nullptr || i->userdata == nullptr)
      return;
    const map_symbol_def *def = get_userdata(const_cast<asection *>(i))->map_symbol_def_head;
    if (def != nullptr)
      __builtin_prefetch(def->entry);
  }

  lang_statement_union *records;
  lang_statement_union *names;
  lang_statement_union *symbols;
};

// The list may be empty. OS is the enclosing output section, passed down because assignments are
// evaluated relative to it. A nested list gets a fetcher of its own, since its statements are not
// reached through the outer links.
void print_statement_list(lang_statement_union *s, lang_output_section_statement_type *os) {
  map_fetcher fetcher(s);
  for (; s != nullptr; s = s->header.next) {
    fetcher.step();
    print_statement(s, os);
  }
}

void print_output_section_statement(lang_output_section_statement_type *os) {
  // A section removed as empty, that the layout then passed over, has no place
  // in the output: the address it kept is not where dot was.
  asection *section = os->ignored ? nullptr : os->xof_section;
  // The absolute section stands for statements outside any output section, so it gets no heading
  // and does not set dot.
  if (os != abs_output_section) {
    minfo("\n%s", os->name);
    if (section != nullptr) {
      // Set before the children are printed: their assignments and any inputs without a place in
      // the output start from it.
      print_dot = section->vma;
      pad_name_column(strlen(os->name));
      minfo("0x%V %W", section->vma, section->size);
      if (section->vma != section->lma)
        minfo(" load address 0x%V", section->lma);
    }
    print_nl();
  }
  // Read back below just for a section with no place in the output; otherwise dot keeps what the
  // children made of it.
  xof_vma dot_before = print_dot;
  print_statement_list(os->children.head, os);
  // The layout passes over a section with no place in the output: a move of
  // dot inside it, or a statement its constraint dropped, leaves dot after it
  // where it was.
  if (section == nullptr)
    print_dot = dot_before;
  // Dot inside .tbss runs on, but after it stays where the section starts, or
  // would have started when it follows another.
  if (section != nullptr && tbss_takes_no_space(section) && section->owner == link_info.output_xof)
    print_dot = tbss_dot_after(section);
  // The last section of an overlay moves dot past the overlay's largest one
  // after it, not before its own statements.
  if (section != nullptr && os->update_dot_tree != nullptr)
    exp_fold_tree(os->update_dot_tree, xof_abs_section_ptr, &print_dot);
}

// Prints the value an assignment or assertion gives at this point of the map, by evaluating it
// again with print_dot as the location counter, followed by the expression. It must run in
// statement order, because an assignment to dot changes the addresses of what follows.
void print_assignment(lang_assignment_statement_type *assignment,
                      lang_output_section_statement_type *os) {
  print_spaces(SECTION_NAME_MAP_LENGTH);
  etree_type *exp = assignment->exp;
  bool is_dot = false;
  bool computation_is_valid = true;
  etree_type *tree;
  // An assertion has no destination, so its condition is shown as the value and dot is left alone.
  if (exp->type.node_class == etree_assert) {
    tree = exp->assert_s.child;
  } else {
    const char *dst = exp->assign.dst;
    is_dot = strcmp(dst, ".") == 0;
    tree = exp->assign.src;
    // `foo = foo + 1' evaluated now would add one more: show the symbol instead.
    computation_is_valid = is_dot || !scan_for_self_assignment(dst, tree);
  }

  // An assignment of an output section statement its constraint dropped is never made.
  bool made = os->constraint != -1;
  // Outside an output section with an address of its own, the expression is evaluated as absolute.
  asection *section = os->xof_section != nullptr ? os->xof_section : xof_abs_section_ptr;
  if (made) {
    // A PROVIDE that nothing needed was not made either, but its value is shown
    // when it can be found.
    expld.quiet = exp->type.node_class == etree_provide;
    exp_fold_tree(tree, section, &print_dot);
    // Back on at once, so that later expressions report their errors again.
    expld.quiet = false;
  }
  // MADE is tested first: when nothing was evaluated, expld.result still holds the outcome of some
  // earlier expression.
  if (made && expld.result.valid_p) {
    xof_vma value;
    if (computation_is_valid) {
      // The result is relative to its section, if it has one. A value of 0x20 in a section at
      // 0x1000 prints as 0x1020.
      value = expld.result.value;
      if (expld.result.section != nullptr)
        value += expld.result.section->vma;
      minfo("0x%V", value);
      if (is_dot)
        print_dot = value;
    } else if (xof_link_hash_entry *h =
                   link_info.hash != nullptr
                       ? xof_link_hash_lookup(link_info.hash, exp->assign.dst, false, false, true)
                       : nullptr) {
      // The symbol already holds its final value from the layout. The brackets in the map mark a
      // value taken from the symbol table instead of from the expression.
      value = h->u.def.value;
      if (expld.result.section != nullptr)
        value += expld.result.section->vma;
      minfo("[0x%V]", value);
    } else {
      minfo("[unresolved]");
    }
  } else {
    // The two pieces take 10 + 8 = 18 columns, as many as 0x and sixteen digits, so that the
    // expression still lines up.
    minfo("*undef*   ");
    minfo("        ");
  }
  minfo("                ");
  exp_print_tree(exp);
  print_nl();
}

// Prints the pattern much as a script writes it, then what it matched. Two specs, the first one
// sorted, give *(SORT(.a*) .b). SORT stands for whatever kind of sorting was asked for, and a null
// file or section name means the pattern *.
void print_wild_statement(lang_wild_statement_type *w, lang_output_section_statement_type *os) {
  print_space();
  if (w->filenames_sorted)
    minfo("SORT(");
  minfo("%s", w->filename != nullptr ? w->filename : "*");
  if (w->filenames_sorted)
    minfo(")");
  minfo("(");
  for (wildcard_list *sec = w->section_list; sec != nullptr; sec = sec->next) {
    if (sec->spec.sorted != none)
      minfo("SORT(");
    // The first name is printed with the opening parenthesis and the loop adds the rest, so two
    // files give EXCLUDE_FILE(a.o b.o) before the section name.
    if (const name_list *ex = sec->spec.exclude_name_list) {
      minfo("EXCLUDE_FILE(%s", ex->name);
      for (ex = ex->next; ex != nullptr; ex = ex->next)
        minfo(" %s", ex->name);
      minfo(") ");
    }
    minfo("%s", sec->spec.name != nullptr ? sec->spec.name : "*");
    if (sec->spec.sorted != none)
      minfo(")");
    if (sec->next != nullptr)
      minfo(" ");
  }
  minfo(")");
  print_nl();
  print_statement_list(w->children.head, os);
}

void print_data_statement(lang_data_statement_type *data) {
  print_spaces(SECTION_NAME_MAP_LENGTH);
  // output_offset is relative to the output section; without one it is taken as the address
  // itself.
  xof_vma addr = data->output_offset;
  if (data->output_section != nullptr)
    addr += data->output_section->vma;
  xof_size_type size;
  const char *name;
  switch (data->type) {
  case BYTE:
    size = 1;
    name = "BYTE";
    break;
  case SHORT:
    size = 2;
    name = "SHORT";
    break;
  case LONG:
    size = 4;
    name = "LONG";
    break;
  case QUAD:
    size = 8;
    name = "QUAD";
    break;
  case SQUAD:
    size = 8;
    name = "SQUAD";
    break;
  default:
    kn_abort("knlang", __LINE__, "print_data_statement");
  }
  minfo("0x%V %W %s 0x%v", addr, size, name, data->value);
  // For a plain constant the value just printed says it all. Any other expression is printed after
  // its value.
  if (data->exp->type.node_class != etree_value) {
    print_space();
    exp_print_tree(data->exp);
  }
  print_nl();
  // Sizes are in octets and dot is in addresses, hence TO_ADDR. With an opb_shift of 0, a LONG at
  // 0x1000 leaves dot at 0x1004.
  print_dot = addr + TO_ADDR(size);
}

void print_reloc_statement(lang_reloc_statement_type *reloc) {
  print_spaces(SECTION_NAME_MAP_LENGTH);
  xof_vma addr = reloc->output_offset;
  if (reloc->output_section != nullptr)
    addr += reloc->output_section->vma;
  // The space a reloc statement takes comes from its howto, not from the statement.
  xof_size_type size = xof_get_reloc_size(reloc->howto);
  minfo("0x%V %W RELOC %s ", addr, size, reloc->howto->name);
  // The target is a symbol when the statement has a name, otherwise a section, so one of the two
  // must be set.
  minfo("%s+", reloc->name != nullptr ? reloc->name : reloc->section->name);
  exp_print_tree(reloc->addend_exp);
  print_nl();
  print_dot = addr + TO_ADDR(size);
}

void print_padding_statement(lang_padding_statement_type *s) {
  xof_vma addr = s->order.offset;
  if (s->output_section != nullptr)
    addr += s->output_section->vma;
  map_line line;
  line.put(" *fill*");
  // sizeof counts the terminating null, hence the -1: the label takes 7 columns and 9 spaces
  // follow.
  line.spaces(SECTION_NAME_MAP_LENGTH - static_cast<int>(sizeof " *fill*" - 1));
  line.put("0x");
  line.address(addr);
  line.put(' ');
  line.wide(static_cast<xof_vma>(s->order.size));
  line.put(' ');
  // Shows the fill pattern once, not the whole padding: data_size is the pattern's length,
  // order.size that of the gap. An empty pattern prints no bytes.
  for (size_t k = 0; k < s->order.data_size; k++)
    line.byte(s->order.u.data.contents[k]);
  line.put('\n');
  print_dot = addr + TO_ADDR(s->order.size);
}

// Prints one letter for each flag that is set, in the fixed order a, x, r, w, l. Other flags are
// passed over silently.
void lang_map_flags(flagword flag) {
  if (flag & SECT_ALLOCATE)
    minfo("a");
  if (flag & SECT_HOLDS_CODE)
    minfo("x");
  if (flag & SECT_NOT_WRITABLE)
    minfo("r");
  if (flag & SECT_HOLDS_DATA)
    minfo("w");
  if (flag & SECT_LOADABLE)
    minfo("l");
}

void print_discarded_sections() {
  bool header_printed = false;
  // Follows the chain of input files, which is linked by input_statement.next and not by the
  // header.next of the statement tree.
  for (lang_statement_union *u = file_chain.head; u != nullptr; u = u->input_statement.next) {
    lang_input_statement_type *file = &u->input_statement;
    // Passes over statements with no opened file and files whose sections were not meant for the
    // output: those the linker made, shared objects and symbol-only inputs.
    if (file->the_xof == nullptr ||
        (file->the_xof->flags & (OBJ_CREATED_BY_LINKER | OBJ_DYNAMIC_OBJECT)) != 0 ||
        file->just_syms_flag)
      continue;
    for (asection *s = file->the_xof->sections; s != nullptr; s = s->next)
      if ((s->output_section == nullptr || s->output_section->owner != link_info.output_xof) &&
          (s->flags & (SECT_MADE_BY_LINKER | SECT_GC_ROOT)) == 0) {
        // The heading waits for the first discarded section, so a link that discards nothing shows
        // no empty part.
        if (!header_printed) {
          fprintf(config.map_file, "\nDiscarded input sections\n\n");
          header_printed = true;
        }
        print_input_section(s, true);
      }
  }
}

void print_memory_configuration() {
  minfo("\nMemory Configuration\n\n");
  fprintf(config.map_file, "%-16s %-18s %-18s %s\n", "Name", "Origin", "Length", "Attributes");
  for (lang_memory_region_type *m = lang_memory_region_list; m != nullptr; m = m->next) {
    fprintf(config.map_file, "%-16s ", m->name_list.name);
    char buf[32];
    // The buffer holds sixteen digits and a null with room to spare. With 0x and the space after
    // them they fill the 19 columns that the heading gives to Origin.
    snprintf(buf, sizeof buf, "%016" PRIx64, static_cast<uint64_t>(m->origin));
    minfo("0x%s ", buf);
    print_spaces(16 - static_cast<int>(strlen(buf)));
    minfo("0x%V", static_cast<xof_vma>(m->length));
    if (m->flags != 0) {
      print_space();
      lang_map_flags(m->flags);
    }
    // Attributes the region refuses follow an exclamation mark. Accepting code and read-only
    // sections but refusing data prints as xr !w.
    if (m->not_flags != 0) {
      minfo(" !");
      lang_map_flags(m->not_flags);
    }
    print_nl();
  }
}

} // namespace

// Gives a section an empty symbol list, with the tail pointing at the head so that the first
// append fills it in. The section must have no userdata yet: a second call would lose the symbols
// already filed, so it aborts. The record belongs to map_obstack, which must have been begun.
void init_map_userdata(xof *, asection *sec, void *) {
  if (get_userdata(sec) != nullptr)
    kn_abort("knlang", __LINE__, "init_map_userdata");
  auto *ud = static_cast<fat_user_section_struct *>(
      ostra::obstack_alloc(&map_obstack, sizeof(fat_user_section_struct)));
  ud->map_symbol_def_head = nullptr;
  ud->map_symbol_def_tail = &ud->map_symbol_def_head;
  ud->map_symbol_def_count = 0;
  sec->userdata = ud;
}

// Compares values without their sections, which suffices because the entries sorted together are
// defined in one section. The comparisons are spelled out because the difference of two xof_vma
// values need not fit an int.
int hash_entry_addr_cmp(const void *a, const void *b) {
  const xof_link_hash_entry *l = *static_cast<const xof_link_hash_entry *const *>(a);
  const xof_link_hash_entry *r = *static_cast<const xof_link_hash_entry *const *>(b);
  if (l->u.def.value < r->u.def.value)
    return -1;
  if (l->u.def.value > r->u.def.value)
    return 1;
  return 0;
}

void print_one_symbol(xof_link_hash_entry *h, asection *sec) {
  // The walk over the whole table that print_input_section makes to save memory offers all symbols
  // for each section, so those defined elsewhere are turned away here.
  if ((h->type != xof_link_hash_defined && h->type != xof_link_hash_defweak) ||
      h->u.def.section != sec)
    return;
  asection *s = h->u.def.section;
  xof_vma out = s->output_section != nullptr ? s->output_section->vma : 0;
  map_line line;
  line.spaces(SECTION_NAME_MAP_LENGTH);
  line.put("0x");
  // The value counts from the input section. A symbol at 0x10, in an input at offset 0x20 of an
  // output section at 0x1000, prints as 0x1030.
  line.address(h->u.def.value + s->output_offset + out);
  line.spaces(3 + 13);
  line.symbol(h->root.string);
  line.put('\n');
}

void print_input_section(asection *i, xof_boolean is_discarded) {
  xof_size_type size = i->size;
  bool in_output = i->output_section != nullptr &&
                   i->output_section->owner == link_info.output_xof &&
                   (i->output_section->flags & SECT_DROP_FROM_OUTPUT) == 0;
  xof_vma addr;
  if (in_output) {
    addr = i->output_section->vma + i->output_offset;
  } else {
    // An input with no place in the output is shown where dot stands. As part of the statement
    // tree it takes no room and shows size 0; in the list of discarded sections it keeps its real
    // size.
    addr = print_dot;
    if (!is_discarded)
      size = 0;
  }
  {
    // The block ends the line before any symbol is printed: print_one_symbol makes a map_line of
    // its own, which would abort while this one is alive.
    map_line line;
    line.put(' ');
    line.name_column(i->name, 1);
    line.put("0x");
    line.address(addr);
    line.put(' ');
    line.wide(TO_ADDR(size));
    line.put(' ');
    line.owner(i->owner);
    line.put('\n');
    if (size != xof_section_rawsize(i) && xof_section_rawsize(i) != 0) {
      // 16 columns of name, 18 of address and a space make 35, which puts the old size right under
      // the current one.
      line.spaces(SECTION_NAME_MAP_LENGTH + 3 + 16);
      line.wide(xof_section_rawsize(i));
      line.put(" (size before relaxing)\n");
    }
  }

  if (in_output) {
    // With reduced memory no lists were built, so the whole symbol table is walked for each input
    // section. That is slower, and the symbols come in table order, not sorted by value.
    if (link_info.reduce_memory_overheads)
      xof_link_hash_traverse(link_info.hash, print_one_symbol_cb, i);
    else
      print_all_symbols(i);
    // Overlays never move it back.
    if (addr + TO_ADDR(size) > print_dot)
      print_dot = addr + TO_ADDR(size);
  }
}

// Whether evaluating RHS reads DST, which by now already holds its final value. For foo = foo + 1
// the search goes into the binary node and finds foo on its left side.
xof_boolean scan_for_self_assignment(const char *dst, etree_type *rhs) {
  if (rhs == nullptr || dst == nullptr)
    return false;
  switch (rhs->type.node_class) {
  case etree_binary:
    return scan_for_self_assignment(dst, rhs->binary.lhs) ||
           scan_for_self_assignment(dst, rhs->binary.rhs);
  case etree_trinary:
    return scan_for_self_assignment(dst, rhs->trinary.lhs) ||
           scan_for_self_assignment(dst, rhs->trinary.rhs);
  case etree_assign:
  case etree_provided:
  case etree_provide:
    // Assignments can be nested in an expression. Either setting DST or reading it on the right
    // side counts.
    if (strcmp(dst, rhs->assign.dst) == 0)
      return true;
    return scan_for_self_assignment(dst, rhs->assign.src);
  case etree_unary:
    return scan_for_self_assignment(dst, rhs->unary.child);
  case etree_value:
    // A constant may carry the name it came from, and that name counts as a use of the symbol.
    return rhs->value.str != nullptr && strcmp(dst, rhs->value.str) == 0;
  case etree_name:
    return rhs->name.name != nullptr && strcmp(dst, rhs->name.name) == 0;
  default:
    return false;
  }
}

void print_statement(lang_statement_union *s, lang_output_section_statement_type *os) {
  switch (s->header.type) {
  case lang_constructors_statement_enum:
    // The tables are kept in the global constructor_list, not under this statement. Nothing is
    // printed when none were built.
    if (constructor_list.head != nullptr) {
      if (constructors_sorted)
        minfo(" SORT (CONSTRUCTORS)\n");
      else
        minfo(" CONSTRUCTORS\n");
      print_statement_list(constructor_list.head, os);
    }
    break;
  case lang_wild_statement_enum:
    print_wild_statement(&s->wild_statement, os);
    break;
  case lang_address_statement_enum:
    minfo("Address of section %s set to ", s->address_statement.section_name);
    exp_print_tree(s->address_statement.address);
    print_nl();
    break;
  case lang_object_symbols_statement_enum:
    minfo(" CREATE_OBJECT_SYMBOLS\n");
    break;
  case lang_fill_statement_enum:
    fputs(" FILL mask 0x", config.map_file);
    print_fill_bytes(s->fill_statement.fill);
    fputs("\n", config.map_file);
    break;
  case lang_data_statement_enum:
    print_data_statement(&s->data_statement);
    break;
  case lang_reloc_statement_enum:
    print_reloc_statement(&s->reloc_statement);
    break;
  case lang_input_section_enum:
    print_input_section(s->input_section.section, false);
    break;
  case lang_padding_statement_enum:
    print_padding_statement(&s->padding_statement);
    break;
  case lang_output_section_statement_enum:
    print_output_section_statement(&s->output_section_statement);
    break;
  case lang_assignment_statement_enum:
    print_assignment(&s->assignment_statement, os);
    break;
  case lang_target_statement_enum:
    fprintf(config.map_file, "TARGET(%s)\n", s->target_statement.target);
    break;
  case lang_output_statement_enum:
    minfo("OUTPUT(%s", s->output_statement.name);
    if (output_target != nullptr)
      minfo(" %s", output_target);
    minfo(")\n");
    break;
  case lang_input_statement_enum: {
    lang_input_statement_type *f = &s->input_statement;
    // A file that was named but not opened is still listed; one the linker made itself is not.
    if (f->filename != nullptr &&
        (f->the_xof == nullptr || (f->the_xof->flags & OBJ_CREATED_BY_LINKER) == 0))
      fprintf(config.map_file, "LOAD %s\n", f->filename);
    break;
  }
  case lang_group_statement_enum:
    fprintf(config.map_file, "START GROUP\n");
    print_statement_list(s->group_statement.children.head, os);
    fprintf(config.map_file, "END GROUP\n");
    break;
  case lang_insert_statement_enum:
    minfo("INSERT %s %s\n", s->insert_statement.is_before ? "BEFORE" : "AFTER",
          s->insert_statement.where);
    break;
  // A new kind of statement needs a case here, or printing the map ends the link.
  default:
    fprintf(config.map_file, "Fail with %d\n", s->header.type);
    kn_abort("knlang", __LINE__, "print_statement");
  }
}

// Points the map at standard error for the duration, so that the ordinary printing code can be
// used as it is. The old stream has to be put back before returning, or the rest of the map would
// be lost to it.
void dprint_statement(lang_statement_union *s, int n) {
  FILE *map_save = config.map_file;
  config.map_file = stderr;
  if (n < 0) {
    print_statement_list(s, abs_output_section);
  } else {
    // Counts down before the test: for N = 2 the values 1 and 0 print a statement and -1 stops, so
    // N = 0 prints nothing.
    for (; s != nullptr && --n >= 0; s = s->header.next)
      print_statement(s, abs_output_section);
  }
  config.map_file = map_save;
}

void lang_map(void) {
  if (config.map_file == nullptr)
    return;
  print_discarded_sections();
  print_memory_configuration();
  fprintf(config.map_file, "\nLinker script and memory map\n\n");

  // The lists must be complete before the first statement is printed, since print_all_symbols and
  // the fetcher read them from the sections.
  if (!link_info.reduce_memory_overheads) {
    // Kept across calls: beginning the obstack again would drop the memory that userdata pointers
    // from an earlier call still refer to.
    static bool map_obstack_begun = false;
    if (!map_obstack_begun)
      ostra::_obstack_begin(&map_obstack, 1000, 0, xmalloc, free);
    map_obstack_begun = true;
    // An input section gets its list of symbols when the first one is filed: no
    // other module hangs data from an input section's userdata, and a section
    // without a list prints no symbols.
    xof_hash_traverse_fetching(&link_info.hash->table, sort_def_symbol_cb, fetch_def_section,
                               nullptr);
  }
  lang_statement_iteration++;
  print_statement_list(statement_list.head, abs_output_section);
}
