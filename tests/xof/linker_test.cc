// The generic link hash table and the action table, driven with recording callbacks.
#include <cstring>
#include <string>
#include <vector>

#include "xof_test_support.h"
#include "xoflink.h"

namespace {

// Drives the linker's generic symbol table and checks what it reports and what it leaves behind.
// Recording callbacks append one line for each report to this vector, and an error handler
// collects message formats next to it. The fixture installs both, builds two input objects and an
// output object, and gives each test a fresh link hash table. Tests add symbols through the
// fixture's helper, then compare the entry's type, its payload and the recorded strings. Both
// vectors live outside the fixture and outlast a test, so setup has to empty them.
std::vector<std::string> calls;
std::vector<std::string> handler_messages;

void record(const std::string &what) { calls.push_back(what); }

xof_boolean cb_add_archive_element(xof_link_info *, xof *, const char *name) {
  record(std::string("add_archive_element ") + name);
  return true;
}
xof_boolean cb_multiple_definition(xof_link_info *, const char *name, xof *, asection *, xof_vma,
                                   xof *, asection *, xof_vma) {
  record(std::string("multiple_definition ") + name);
  return true;
}
// Records the old side first, then the new, as type:size with the enumerators printed as numbers.
// Common prints as 5 and defined as 3, so reordering that enum changes the strings expected by
// CommonAndDefinitionReportBothWays.
xof_boolean cb_multiple_common(xof_link_info *, const char *name, xof *, xof_link_hash_type otype,
                               xof_vma osize, xof *, xof_link_hash_type ntype, xof_vma nsize) {
  record("multiple_common " + std::string(name) + " " + std::to_string(otype) + ":" +
         std::to_string(osize) + " " + std::to_string(ntype) + ":" + std::to_string(nsize));
  return true;
}
// Gets the name from the hash entry, because this callback is handed the entry and no separate
// name string.
xof_boolean cb_add_to_set(xof_link_info *, xof_link_hash_entry *h, xof_reloc_code_real_type, xof *,
                          asection *, xof_vma) {
  record(std::string("add_to_set ") + h->root.string);
  return true;
}
xof_boolean cb_constructor(xof_link_info *, xof_boolean ctor, const char *name, xof *, asection *,
                           xof_vma) {
  record(std::string(ctor ? "constructor " : "destructor ") + name);
  return true;
}
xof_boolean cb_warning(xof_link_info *, const char *warning, const char *symbol, xof *, asection *,
                       xof_vma) {
  // A null symbol is recorded as "-", since building a std::string from a null pointer is
  // undefined.
  record(std::string("warning ") + (symbol ? symbol : "-") + ": " + warning);
  return true;
}
xof_boolean cb_notice(xof_link_info *, const char *name, xof *, asection *, xof_vma) {
  record(std::string("notice ") + name);
  return true;
}

// Keeps only the format and drops the arguments, so tests compare against raw templates with %B,
// %A and %s still in them.
void record_handler(const char *fmt, ...) { handler_messages.push_back(fmt); }

const xof_link_callbacks recording_callbacks = {
    .add_archive_element = cb_add_archive_element,
    .multiple_definition = cb_multiple_definition,
    .multiple_common = cb_multiple_common,
    .add_to_set = cb_add_to_set,
    .constructor = cb_constructor,
    .warning = cb_warning,
    .notice = cb_notice,
};

// Each column of the table, reached by adding a first symbol for "x" from file A.
enum column { C_NEW, C_UNDEF, C_UNDEFW, C_DEF, C_DEFW, C_COMMON, C_INDR, C_WARN };
// Each row: the kind of symbol that file B then adds for "x".
enum row { R_UNDEF, R_UNDEFW, R_DEF, R_DEFW, R_COMMON, R_INDR, R_WARN, R_SET };

constexpr xof_link_hash_type N = xof_link_hash_new, U = xof_link_hash_undefined,
                             UW = xof_link_hash_undefweak, D = xof_link_hash_defined,
                             DW = xof_link_hash_defweak, C = xof_link_hash_common,
                             I = xof_link_hash_indirect, W = xof_link_hash_warning;

// Expected outcome for one row and column. The two types differ when x is an alias or a warning
// entry: {I, C, ""} means x is still indirect while the symbol it leads to has become common. The
// rows and columns of the table must stay in the order of the two enums, because the enum values
// index it.
struct cell {
  xof_link_hash_type type;     // of the entry named x
  xof_link_hash_type followed; // at the end of its aliases
  const char *call;            // the callback made, or ""
};

// clang-format off
const cell expected[8][8] = {
  // new                    undefined               undefweak                defined                         defweak                 common                            indirect                         warning
  {{U, U, ""},             {U, U, ""},             {U, U, ""},              {D, D, ""},                     {DW, DW, ""},           {C, C, ""},                       {I, U, ""},                      {W, U, "warning"}},   // UNDEF
  {{UW, UW, ""},           {U, U, ""},             {UW, UW, ""},            {D, D, ""},                     {DW, DW, ""},           {C, C, ""},                       {I, U, ""},                      {W, UW, "warning"}},  // UNDEFW
  {{D, D, ""},             {D, D, ""},             {D, D, ""},              {D, D, "multiple_definition"},  {D, D, ""},             {D, D, "multiple_common"},        {I, U, "multiple_definition"},   {W, D, ""}},          // DEF
  {{DW, DW, ""},           {DW, DW, ""},           {DW, DW, ""},            {D, D, ""},                     {DW, DW, ""},           {C, C, ""},                       {I, U, ""},                      {W, DW, ""}},         // DEFW
  {{C, C, ""},             {C, C, ""},             {C, C, ""},              {D, D, "multiple_common"},      {C, C, ""},             {C, C, "multiple_common"},        {I, C, ""},                      {W, C, "warning"}},   // COMMON
  {{I, U, ""},             {I, U, ""},             {I, U, ""},              {D, D, "multiple_definition"},  {I, U, ""},             {I, U, "multiple_common"},        {I, U, "multiple_definition"},   {W, U, ""}},          // INDR
  {{W, N, ""},             {U, U, "warning"},      {UW, UW, "warning"},     {W, D, ""},                     {W, DW, ""},            {C, C, "warning"},                {W, U, ""},                      {W, N, ""}},          // WARN
  {{N, N, "add_to_set"},   {U, U, "add_to_set"},   {UW, UW, "add_to_set"},  {D, D, "add_to_set"},           {DW, DW, "add_to_set"}, {C, C, "add_to_set"},             {I, U, "add_to_set"},            {W, N, "add_to_set"}},// SET
};
// clang-format on

class LinkerTest : public xoftest::WithTestTarget {
protected:
  // A null saved handler is replaced here by the one that was installed before, so teardown can
  // put it back. The output object must exist before the hash table is created from it.
  void SetUp() override {
    WithTestTarget::SetUp();
    calls.clear();
    handler_messages.clear();
    saved_handler = xof_set_error_handler(record_handler);
    a = new_object();
    b = new_object();
    out = new_object();
    a->filename = "a.o";
    b->filename = "b.o";
    text_a = xof_make_section(a, ".text");
    text_b = xof_make_section(b, ".text");
    info.hash = _xof_generic_link_hash_table_create(out);
    info.callbacks = &recording_callbacks;
    info.output_xof = out;
  }
  // The table is released while the object it was created from still exists, and the old error
  // handler returns only after the objects are deleted.
  void TearDown() override {
    _xof_generic_link_hash_table_free(info.hash);
    _xof_delete_xof(a);
    _xof_delete_xof(b);
    _xof_delete_xof(out);
    xof_set_error_handler(saved_handler);
    WithTestTarget::TearDown();
  }

  // The string argument carries the target name of an alias or the text of a warning; other kinds
  // of symbol leave it null. The entry that the call hands back through h is dropped, so tests
  // fetch it by name afterwards. The result is false when the symbol was refused, as with alias
  // loops.
  bool add(xof *f, const char *name, flagword flags, asection *sec, xof_vma value,
           const char *string = nullptr, xof_boolean collect = false) {
    xof_link_hash_entry *h = nullptr;
    return _xof_generic_link_add_one_symbol(&info, f, name, flags, sec, value, string, false,
                                            collect, &h);
  }

  // Puts x into the starting state of a column using file A. Its values differ from those in
  // add_row (0x10 against 0x20, common size 4 against 8), so the two files' contributions can be
  // told apart.
  void make_column(column c) {
    switch (c) {
    case C_NEW:
      // Creates the entry by lookup alone, without adding a symbol, which leaves it in the new
      // state.
      xof_link_hash_lookup(info.hash, "x", true, false, false);
      break;
    case C_UNDEF:
      add(a, "x", 0, xof_und_section_ptr, 0);
      break;
    case C_UNDEFW:
      add(a, "x", SYM_WEAK, xof_und_section_ptr, 0);
      break;
    case C_DEF:
      add(a, "x", SYM_GLOBAL, text_a, 0x10);
      break;
    case C_DEFW:
      add(a, "x", SYM_WEAK, text_a, 0x10);
      break;
    case C_COMMON:
      add(a, "x", SYM_GLOBAL, xof_com_section_ptr, 4);
      break;
    case C_INDR:
      // The alias also brings "target" into the table as undefined, which is why following x in
      // this column mostly ends at U.
      add(a, "x", 0, xof_ind_section_ptr, 0, "target");
      break;
    case C_WARN:
      // With no earlier entry, this leaves a warning entry in front of one that is still new, as
      // the W, N cells show.
      add(a, "x", SYM_LINK_WARNING, xof_und_section_ptr, 0, "x is dangerous");
      break;
    }
  }

  bool add_row(row r) {
    switch (r) {
    case R_UNDEF:
      return add(b, "x", 0, xof_und_section_ptr, 0);
    case R_UNDEFW:
      return add(b, "x", SYM_WEAK, xof_und_section_ptr, 0);
    case R_DEF:
      return add(b, "x", SYM_GLOBAL, text_b, 0x20);
    case R_DEFW:
      return add(b, "x", SYM_WEAK, text_b, 0x20);
    case R_COMMON:
      return add(b, "x", SYM_GLOBAL, xof_com_section_ptr, 8);
    case R_INDR:
      return add(b, "x", 0, xof_ind_section_ptr, 0, "other");
    case R_WARN:
      return add(b, "x", SYM_LINK_WARNING, xof_und_section_ptr, 0, "do not use x");
    case R_SET:
      return add(b, "x", SYM_SET_ELEMENT, text_b, 0x30);
    }
    // Reached only for a value outside the enum; the false then fails the caller's assertion.
    return false;
  }

  // Looks up without creating, so a null result means the name was never entered. With follow set,
  // the lookup goes through aliases and warnings to the symbol behind them.
  xof_link_hash_entry *entry(const char *name, bool follow = false) {
    return xof_link_hash_lookup(info.hash, name, false, false, follow);
  }

  xof_error_handler_type saved_handler = nullptr;
  xof *a = nullptr, *b = nullptr, *out = nullptr;
  asection *text_a = nullptr, *text_b = nullptr;
  // Value-initialized for each test, so options such as allow_multiple_definition and the wrap and
  // notice tables start out off.
  xof_link_info info{};
};

TEST_F(LinkerTest, EveryCellOfTheActionTable) {
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 8; c++) {
      SCOPED_TRACE("row " + std::to_string(r) + " column " + std::to_string(c));
      // Each of the 64 cells starts from an empty table, otherwise x would carry over the state of
      // the previous cell.
      _xof_generic_link_hash_table_free(info.hash);
      info.hash = _xof_generic_link_hash_table_create(out);
      make_column(static_cast<column>(c));
      // Drops whatever the setup of the column reported, so only the callback caused by the row is
      // compared.
      calls.clear();
      ASSERT_TRUE(add_row(static_cast<row>(r)));
      const cell &want = expected[r][c];
      xof_link_hash_entry *h = entry("x");
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->type, want.type);
      EXPECT_EQ(entry("x", true)->type, want.followed);
      // Cuts the record down to the callback's name: "multiple_definition x" becomes
      // "multiple_definition". With no record it stays empty, which matches the cells that expect
      // no callback.
      std::string got = calls.empty() ? "" : calls[0].substr(0, calls[0].find(' '));
      EXPECT_EQ(got, want.call);
      // Only the first record was compared above, so this rules out a second, unexpected callback.
      EXPECT_LE(calls.size(), 1u);
      EXPECT_TRUE(handler_messages.empty());
      // Whoever makes a common says so: the allocation of commons skips its walks otherwise.
      bool offered_common = c == C_COMMON || r == R_COMMON;
      // The flag must be set if x ended as a common and clear if neither file offered one. When a
      // common was offered but x ended as something else, for instance a common added to a defined
      // x, the flag's value is left open.
      if (h->type == xof_link_hash_common || !offered_common)
        EXPECT_EQ(info.hash->commons_seen, offered_common);
    }
}

TEST_F(LinkerTest, CommonSizesAndAlignment) {
  struct {
    xof_vma first, second, size;
    // The alignment expected is a power of two taken from the size, rounded down: 3 gives 1. Size
    // 32 is expected to give 4 and not 5, and size 0 gives 0.
    unsigned power;
  } cases[] = {{8, 32, 32, 4}, {32, 8, 32, 4}, {3, 3, 3, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}};
  for (auto &c : cases) {
    _xof_generic_link_hash_table_free(info.hash);
    info.hash = _xof_generic_link_hash_table_create(out);
    add(a, "c", SYM_GLOBAL, xof_com_section_ptr, c.first);
    add(b, "c", SYM_GLOBAL, xof_com_section_ptr, c.second);
    xof_link_hash_entry *h = entry("c");
    ASSERT_EQ(h->type, xof_link_hash_common);
    EXPECT_EQ(h->u.c.size, c.size);
    EXPECT_EQ(h->u.c.p->alignment_power, c.power);
    EXPECT_STREQ(h->u.c.p->section->name, "COMMON");
    // The section belongs to the file whose common is larger. In {8, 32} that is b; in {32, 8} and
    // in the tie {3, 3} it stays a.
    EXPECT_EQ(h->u.c.p->section->owner, c.second > c.first ? b : a);
    EXPECT_EQ(h->u.c.p->section->flags, unsigned(SECT_ALLOCATE));
  }
}

// Covers both orders of arrival. In each case the definition wins and exactly one report is made,
// with the symbol already in the table on the left and the new one on the right. The definition's
// size is reported as 0.
TEST_F(LinkerTest, CommonAndDefinitionReportBothWays) {
  add(a, "c", SYM_GLOBAL, xof_com_section_ptr, 12);
  add(b, "c", SYM_GLOBAL, text_b, 0);
  add(a, "d", SYM_GLOBAL, text_a, 0);
  add(b, "d", SYM_GLOBAL, xof_com_section_ptr, 16);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "multiple_common c 5:12 3:0");
  EXPECT_EQ(calls[1], "multiple_common d 3:0 5:16");
  EXPECT_EQ(entry("c")->type, xof_link_hash_defined);
  EXPECT_EQ(entry("d")->u.def.section, text_a);
}

TEST_F(LinkerTest, MultipleDefinitions) {
  // Two absolute definitions with the same value agree, so nothing is reported; the later value 6
  // conflicts with 5 and is.
  add(a, "abs", SYM_GLOBAL, xof_abs_section_ptr, 5);
  add(b, "abs", SYM_GLOBAL, xof_abs_section_ptr, 5);
  EXPECT_TRUE(calls.empty());
  add(b, "abs", SYM_GLOBAL, xof_abs_section_ptr, 6);
  add(a, "f", SYM_GLOBAL, text_a, 0);
  // The values are equal here but the sections differ, so this counts as a conflict, and the first
  // definition stays in place.
  add(b, "f", SYM_GLOBAL, text_b, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"multiple_definition abs", "multiple_definition f"}));
  EXPECT_EQ(entry("f")->u.def.section, text_a);
  calls.clear();
  // The option silences the callback even though this definition differs in both section and
  // value.
  info.allow_multiple_definition = true;
  add(b, "f", SYM_GLOBAL, text_b, 4);
  EXPECT_TRUE(calls.empty());
}

TEST_F(LinkerTest, WarningIsGivenOnceAtTheFirstReference) {
  add(a, "w", SYM_LINK_WARNING, xof_und_section_ptr, 0, "w is old");
  EXPECT_TRUE(calls.empty());
  add(b, "w", 0, xof_und_section_ptr, 0);
  // The second reference adds no record, because the first one used the warning up.
  add(b, "w", 0, xof_und_section_ptr, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"warning w: w is old"});
  // A name referenced already gets the warning at once.
  add(b, "r", 0, xof_und_section_ptr, 0);
  // The definition does not erase the fact that r was referenced. A name that is defined but not
  // yet referenced would instead keep the warning for later, which is the W, D cell of the WARN
  // row.
  add(a, "r", SYM_GLOBAL, text_a, 0);
  add(a, "r", SYM_LINK_WARNING, xof_und_section_ptr, 0, "r is old");
  EXPECT_EQ(calls.back(), "warning r: r is old");
}

TEST_F(LinkerTest, AliasLoopsEndInAnError) {
  // The first alias is accepted because q leads nowhere yet; the second would close the circle p
  // to q to p, so it is refused with one message and an error code.
  EXPECT_TRUE(add(a, "p", 0, xof_ind_section_ptr, 0, "q"));
  EXPECT_FALSE(add(a, "q", 0, xof_ind_section_ptr, 0, "p"));
  ASSERT_EQ(handler_messages.size(), 1u);
  EXPECT_STREQ(handler_messages[0].c_str(), "%B: indirect symbol `%s' to `%s' is a loop");
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);

  // Three aliases and an alias of itself are loops too.
  handler_messages.clear();
  EXPECT_TRUE(add(a, "k1", 0, xof_ind_section_ptr, 0, "k2"));
  EXPECT_TRUE(add(a, "k2", 0, xof_ind_section_ptr, 0, "k3"));
  // k1 and k2 already lead to k3, so pointing k3 back at k1 is the step that closes the loop.
  // Together with the alias to itself this makes the two messages counted below.
  EXPECT_FALSE(add(a, "k3", 0, xof_ind_section_ptr, 0, "k1"));
  EXPECT_FALSE(add(a, "self", 0, xof_ind_section_ptr, 0, "self"));
  EXPECT_EQ(handler_messages.size(), 2u);

  // A loop made behind the action table's back still ends every walk.
  xof_link_hash_entry *k3 = entry("k3");
  // The entry is overwritten by hand because the add above refused to form this loop. The
  // following lookup then has to give up with null, and both a reference and a common added to the
  // loop must fail instead of running on.
  k3->type = xof_link_hash_indirect;
  k3->u.i.link = entry("k1");
  EXPECT_EQ(xof_link_hash_lookup(info.hash, "k1", false, false, true), nullptr);
  EXPECT_FALSE(add(b, "k1", 0, xof_und_section_ptr, 0));
  EXPECT_FALSE(add(b, "k2", SYM_GLOBAL, xof_com_section_ptr, 4));
}

TEST_F(LinkerTest, IndirectSymbolWithoutTargetIsMalformed) {
  asymbol global = {a, "g", 0, SYM_GLOBAL, text_a, {}};
  // An alias takes its target's name from the next symbol in the list. This one is last, so there
  // is nothing to read, and the call must fail without leaving an entry for it.
  asymbol ind = {a, "alias", 0, SYM_ALIAS_LINK, xof_ind_section_ptr, {}};
  asymbol *syms[] = {&global, &ind};
  EXPECT_FALSE(generic_link_add_symbol_list(a, &info, 2, syms, false));
  EXPECT_EQ(xof_get_error(), xof_error_bad_value);
  EXPECT_EQ(entry("alias"), nullptr);
}

TEST_F(LinkerTest, SymbolListPairsIndirectAndWarningSymbols) {
  asymbol ind = {a, "alias", 0, SYM_ALIAS_LINK, xof_ind_section_ptr, {}};
  asymbol ind_target = {a, "real", 0, 0, xof_und_section_ptr, {}};
  // For a warning, the symbol's own name is the text to print, and the symbol after it names what
  // the warning is about. The order of the array below therefore carries meaning.
  asymbol warn = {a, "real is old", 0, SYM_LINK_WARNING, text_a, {}};
  asymbol warn_target = {a, "real", 0, 0, xof_und_section_ptr, {}};
  asymbol local = {a, "local", 0, SYM_LOCAL, text_a, {}};
  asymbol *syms[] = {&ind, &ind_target, &warn, &warn_target, &local};
  ASSERT_TRUE(generic_link_add_symbol_list(a, &info, 5, syms, false));
  EXPECT_EQ(entry("alias")->type, xof_link_hash_indirect);
  EXPECT_STREQ(entry("alias")->u.i.link->root.string, "real");
  // The alias made "real" referenced, so its warning is given at once.
  EXPECT_EQ(calls, std::vector<std::string>{"warning real: real is old"});
  // Local symbols are passed over and do not reach the link hash table.
  EXPECT_EQ(entry("local"), nullptr);
  // Adding the list also stores the hash entry in the symbol itself, so later steps can get from
  // one to the other without a lookup.
  EXPECT_EQ(ind.udata.p, entry("alias"));
}

TEST_F(LinkerTest, ConstructorNamesAreCollected) {
  add(a, "_GLOBAL_$I$foo", SYM_GLOBAL, text_a, 0, nullptr, true);
  add(a, "__GLOBAL_.D.bar", SYM_GLOBAL, text_a, 0, nullptr, true);
  add(a, "_GLOBAL_$I.baz", SYM_GLOBAL, text_a, 0, nullptr, true);
  add(a, "_GLOBAL_$I$qux", SYM_GLOBAL, text_a, 0, nullptr, false);
  // Names that end early are read only up to their end.
  char short_name[] = {'_', 'G', 'L', 'O', 'B', 'A', 'L', '_', '\0'};
  char shorter[] = {'_', 'G', 'L', 'O', 'B', 'A', 'L', '_', '$', '\0'};
  add(a, short_name, SYM_GLOBAL, text_a, 0, nullptr, true);
  add(a, shorter, SYM_GLOBAL, text_a, 0, nullptr, true);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"constructor _GLOBAL_$I$foo", "destructor __GLOBAL_.D.bar"}));
}

TEST_F(LinkerTest, NoticeUsesTheWrappedName) {
  xof_hash_table wrap, notice;
  ASSERT_TRUE(xof_hash_table_init_n(&wrap, xof_hash_newfunc, sizeof(xof_hash_entry), 61));
  ASSERT_TRUE(xof_hash_table_init(&notice, xof_hash_newfunc, sizeof(xof_hash_entry)));
  // The same name goes into both tables. The reference is matched in the notice table as "malloc"
  // but reported under the name it was redirected to, while "free" is in neither table and stays
  // silent.
  xof_hash_lookup(&wrap, "malloc", true, true);
  xof_hash_lookup(&notice, "malloc", true, true);
  info.wrap_hash = &wrap;
  info.notice_hash = &notice;
  add(b, "malloc", 0, xof_und_section_ptr, 0);
  add(b, "free", 0, xof_und_section_ptr, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"notice __wrap_malloc"});
  // The tables are locals of this test, so the link info must stop pointing at them before they
  // are freed.
  info.wrap_hash = nullptr;
  info.notice_hash = nullptr;
  xof_hash_table_free(&wrap);
  xof_hash_table_free(&notice);
}

// One lookup: the target's leading character (0 for none), the name as referenced, and the name of
// the entry it must reach.
struct wrap_case {
  char leading_char;
  const char *reference;
  const char *resolved;
};

TEST_F(LinkerTest, WrappedLookups) {
  xof_hash_table wrap;
  ASSERT_TRUE(xof_hash_table_init_n(&wrap, xof_hash_newfunc, sizeof(xof_hash_entry), 61));
  xof_hash_lookup(&wrap, "malloc", true, true);
  // The leading character is taken off before matching and put back afterwards: "_malloc" becomes
  // "malloc", is found, and ends as "_" plus "__wrap_malloc". "__real_free" with its underscore
  // removed starts with "_real_", which is not the prefix, so it stays as it is. With no leading
  // character "_malloc" is simply another name.
  const wrap_case cases[] = {
      {'_', "_malloc", "___wrap_malloc"},  {'_', "___real_malloc", "_malloc"},
      {'_', "__real_free", "__real_free"}, {0, "malloc", "__wrap_malloc"},
      {0, "__real_malloc", "malloc"},      {0, "_malloc", "_malloc"},
  };
  for (const wrap_case &c : cases) {
    // A copy is changed so that the shared test target keeps its own leading character. The object
    // has to be pointed back at the shared one before this copy goes out of scope at the end of
    // the iteration.
    xof_target vec = xoftest::test_vec;
    vec.symbol_leading_char = c.leading_char;
    a->xvec = &vec;
    info.wrap_hash = &wrap;
    xof_link_hash_entry *h =
        xof_wrapped_link_hash_lookup(a, &info, c.reference, true, false, false);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(h->root.string, c.resolved) << c.reference;
    // Without a wrap table the same lookup has to return the name unchanged.
    info.wrap_hash = nullptr;
    h = xof_wrapped_link_hash_lookup(a, &info, c.reference, true, false, false);
    EXPECT_STREQ(h->root.string, c.reference);
    a->xvec = &xoftest::test_vec;
  }
  xof_hash_table_free(&wrap);
}

// Only references are redirected. The undefined "open" lands on "__wrap_open", while the
// definition of "open" creates an entry under its own name, so that a wrapper and the function it
// wraps can both exist.
TEST_F(LinkerTest, DefinitionsAreNeverWrapped) {
  xof_hash_table wrap;
  ASSERT_TRUE(xof_hash_table_init_n(&wrap, xof_hash_newfunc, sizeof(xof_hash_entry), 61));
  xof_hash_lookup(&wrap, "open", true, true);
  info.wrap_hash = &wrap;
  add(b, "open", 0, xof_und_section_ptr, 0);
  add(a, "open", SYM_GLOBAL, text_a, 0);
  EXPECT_EQ(entry("__wrap_open")->type, xof_link_hash_undefined);
  add(a, "__wrap_open", SYM_GLOBAL, text_a, 4);
  EXPECT_EQ(entry("__wrap_open")->type, xof_link_hash_defined);
  EXPECT_EQ(entry("open")->type, xof_link_hash_defined);
  info.wrap_hash = nullptr;
  xof_hash_table_free(&wrap);
}

TEST_F(LinkerTest, FollowStopsAtTheRealSymbol) {
  add(a, "w", SYM_LINK_WARNING, xof_und_section_ptr, 0, "old");
  add(a, "w", SYM_GLOBAL, text_a, 0);
  // Makes a chain of alias, warning and definition, so following i has to pass two different kinds
  // of entry before it stops.
  add(a, "i", 0, xof_ind_section_ptr, 0, "w");
  EXPECT_EQ(entry("i")->type, xof_link_hash_indirect);
  EXPECT_EQ(entry("i", true)->type, xof_link_hash_defined);
}

TEST_F(LinkerTest, RepairingTheUndefinedList) {
  // Joins the names on the undefined list in order. It stops at the tail, so the result does not
  // depend on what the last entry's next field holds.
  auto names = [&] {
    std::string s;
    for (xof_link_hash_entry *h = info.hash->undefs; h != nullptr; h = h->u.undef.next) {
      s += h->root.string;
      if (h == info.hash->undefs_tail)
        break;
    }
    return s;
  };
  add(a, "a", 0, xof_und_section_ptr, 0);
  add(a, "b", 0, xof_und_section_ptr, 0);
  add(a, "c", 0, xof_und_section_ptr, 0);
  // Types are changed by hand to leave stale entries on the list, one in the middle and one at the
  // tail. The repair must unlink both and move the tail back to "a", or later additions would be
  // chained to a removed entry.
  entry("b")->type = xof_link_hash_new;
  entry("c")->type = xof_link_hash_undefweak;
  xof_link_repair_undef_list(info.hash);
  EXPECT_EQ(names(), "a");
  EXPECT_EQ(info.hash->undefs_tail, entry("a"));

  _xof_generic_link_hash_table_free(info.hash);
  info.hash = _xof_generic_link_hash_table_create(out);
  add(a, "only", 0, xof_und_section_ptr, 0);
  // Removing the only entry has to clear the head and the tail together.
  entry("only")->type = xof_link_hash_new;
  xof_link_repair_undef_list(info.hash);
  EXPECT_EQ(info.hash->undefs, nullptr);
  EXPECT_EQ(info.hash->undefs_tail, nullptr);
}

TEST_F(LinkerTest, DefineCommonSymbol) {
  asection *bss = xof_make_section(a, ".bss");
  // The section already holds 5 bytes. With alignment power 2 the symbol starts at the next
  // multiple of 4, which is 8, and its 12 bytes bring the section to 20.
  bss->size = 5;
  add(a, "c", SYM_GLOBAL, xof_com_section_ptr, 12);
  xof_link_hash_entry *h = entry("c");
  // Alignment and section are set by hand here, in place of the values chosen when the common was
  // added, so the result depends only on known numbers.
  h->u.c.p->alignment_power = 2;
  h->u.c.p->section = bss;
  ASSERT_TRUE(xof_generic_define_common_symbol(out, &info, h));
  EXPECT_EQ(h->type, xof_link_hash_defined);
  EXPECT_EQ(h->u.def.value, 8u);
  EXPECT_EQ(bss->size, 20u);
  EXPECT_EQ(bss->alignment_power, 2u);
}

} // namespace

namespace {

// The table of sections already linked is separate from the link hash table, so this test creates
// and frees it itself. It lasts through the loop, which is why each case uses its own section
// name.
TEST_F(LinkerTest, LinkOnceDuplicatesAreDiscarded) {
  ASSERT_TRUE(xof_section_already_linked_table_init());
  struct {
    const char *name;
    flagword policy;
    xof_size_type second_size;
    const char *warning;
  } cases[] = {
      {".gnu.linkonce.t.a", SECT_DUP_WARN, 4, "%B: warning: ignoring duplicate section `%A'\n"},
      {".gnu.linkonce.t.b", SECT_DUP_SAME_SIZE, 8,
       "%B: warning: duplicate section `%A' has different size\n"},
      {".gnu.linkonce.t.c", SECT_DUP_EXACT_MATCH, 4, nullptr},
      {".gnu.linkonce.t.d", SECT_DUP_ANY, 8, nullptr},
  };
  for (auto &c : cases) {
    handler_messages.clear();
    xof *files[] = {a, b, out};
    asection *secs[3];
    for (int i = 0; i < 3; i++) {
      secs[i] = xof_make_section_anyway(files[i], c.name);
      secs[i]->flags = SECT_COMDAT | c.policy;
      // The first copy has 4 bytes and the later two have the size from the case. A size of 8
      // therefore triggers the message under SECT_DUP_SAME_SIZE but passes silently under
      // SECT_DUP_ANY.
      secs[i]->size = i == 0 ? 4 : c.second_size;
      _xof_generic_section_already_linked(files[i], secs[i], &info);
    }
    EXPECT_EQ(secs[0]->output_section, nullptr);
    for (int i = 1; i < 3; i++) {
      // A discarded copy is marked by sending it to the absolute section, and it remembers the
      // copy that was kept. Both duplicates point to the first one, not to each other.
      EXPECT_EQ(secs[i]->output_section, xof_abs_section_ptr);
      EXPECT_EQ(secs[i]->kept_section, secs[0]);
    }
    if (c.warning == nullptr)
      EXPECT_TRUE(handler_messages.empty());
    else
      EXPECT_EQ(handler_messages, (std::vector<std::string>{c.warning, c.warning}));
  }
  // A section that is not link-once is left alone.
  asection *plain = xof_make_section(a, ".text.plain");
  _xof_generic_section_already_linked(a, plain, &info);
  _xof_generic_section_already_linked(b, xof_make_section(b, ".text.plain"), &info);
  EXPECT_EQ(plain->output_section, nullptr);
  xof_section_already_linked_table_free();
}

} // namespace

namespace {

TEST_F(LinkerTest, SymbolsOfRemovedOutputSectionsMoveToANeighbour) {
  asection *before = xof_make_section(out, ".before");
  asection *gone = xof_make_section(out, ".gone");
  asection *after = xof_make_section(out, ".after");
  before->vma = 0x1000;
  gone->vma = 0x1700;
  after->vma = 0x2000;
  before->flags = after->flags = SECT_ALLOCATE | SECT_LOADABLE;
  gone->flags = SECT_ALLOCATE | SECT_LOADABLE | SECT_DROP_FROM_OUTPUT;
  // Takes the removed section out of the list by joining its neighbours. Its own links are not
  // touched here, so the way from it to its former neighbours remains.
  before->next = after;
  after->prev = before;
  asection *in = xof_make_section(a, ".in");
  in->flags = SECT_ALLOCATE | SECT_LOADABLE;
  in->output_section = gone;
  // The input section lands at 0x1700 + 0x100 = 0x1800. "low" is then at 0x1800, which is 0x800
  // past .before, and "high" at 0x2100, which is 0x100 past .after. The address stays the same;
  // only the section it is measured from changes.
  in->output_offset = 0x100;
  add(a, "low", SYM_GLOBAL, in, 0);
  add(a, "high", SYM_GLOBAL, in, 0x900);
  add(a, "kept", SYM_GLOBAL, text_a, 0x5);
  _xof_fix_excluded_sec_syms(out, &info);
  EXPECT_EQ(entry("low")->u.def.section, before);
  EXPECT_EQ(entry("low")->u.def.value, 0x800u);
  EXPECT_EQ(entry("high")->u.def.section, after);
  EXPECT_EQ(entry("high")->u.def.value, 0x100u);
  EXPECT_EQ(entry("kept")->u.def.section, text_a);

  // A loaded neighbour wins over one that is not loaded.
  after->flags = SECT_ALLOCATE;
  // A new name is needed because "high" was already moved to .after. The address is again 0x2100,
  // now measured from .before as 0x1100.
  add(a, "high2", SYM_GLOBAL, in, 0x900);
  _xof_fix_excluded_sec_syms(out, &info);
  EXPECT_EQ(entry("high2")->u.def.section, before);
  EXPECT_EQ(entry("high2")->u.def.value, 0x1100u);

  // With nothing kept around it the symbol becomes absolute.
  before->flags |= SECT_DROP_FROM_OUTPUT;
  after->flags |= SECT_DROP_FROM_OUTPUT;
  // The address is 0x1800 + 0x10 = 0x1810, and as an absolute symbol its value is that whole
  // address.
  add(a, "alone", SYM_GLOBAL, in, 0x10);
  _xof_fix_excluded_sec_syms(out, &info);
  EXPECT_EQ(entry("alone")->u.def.section, xof_abs_section_ptr);
  EXPECT_EQ(entry("alone")->u.def.value, 0x1810u);
}

} // namespace

namespace {

// Walks the list after PREV: literals compare whole names, globs here are prefixes ending in '*'.
xof_elf_version_expr *match_list(xof_elf_version_expr_head *head, xof_elf_version_expr *prev,
                                 const char *sym) {
  for (xof_elf_version_expr *e = prev != nullptr ? prev->next : head->list; e != nullptr;
       e = e->next) {
    std::string pattern = e->pattern;
    // For a glob the trailing '*' is left out of the comparison: "foo_*" compares four characters.
    // A lone "*" compares none and so matches any symbol, and a symbol shorter than the prefix
    // does not match.
    if (e->literal
            ? pattern == sym
            : std::string(sym).compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0)
      return e;
  }
  return nullptr;
}

struct version_case {
  const char *symbol;
  int node; // index of the node found, -1 for none
  bool hide;
};

// Checks which node wins when several match. A literal or a longer glob beats a lone "*", even
// from a later node and even when it is local: "lib_y" goes to VERS_2 although VERS_1 has a global
// "*". When only the stars match, the global one wins.
TEST(FindVersionForSym, GlobalsLocalsAndStars) {
  // VERS_1 { global: *; foo_*; versioned; }; VERS_2 { global: bar; local: baz; lib_*; *; };
  xof_elf_version_expr v1_versioned = {nullptr, "versioned", 1, 1, 0, 1};
  xof_elf_version_expr v1_glob = {&v1_versioned, "foo_*", 0, 0, 0, 1};
  xof_elf_version_expr v1_star = {&v1_glob, "*", 0, 0, 0, 1};
  xof_elf_version_expr v2_bar = {nullptr, "bar", 1, 0, 0, 1};
  xof_elf_version_expr v2_star = {nullptr, "*", 0, 0, 0, 1};
  xof_elf_version_expr v2_lib = {&v2_star, "lib_*", 0, 0, 0, 1};
  xof_elf_version_expr v2_baz = {&v2_lib, "baz", 1, 0, 0, 1};
  // Both nodes are declared before either is filled in, because the first points to the second.
  xof_elf_version_tree v2{}, v1{};
  v1 = {.next = &v2,
        .name = "VERS_1",
        .globals = {&v1_star, nullptr, nullptr, 1},
        .match = match_list};
  v2 = {.name = "VERS_2",
        .globals = {&v2_bar, nullptr, nullptr, 1},
        .locals = {&v2_baz, nullptr, nullptr, 1},
        .match = match_list};
  xof_elf_version_tree *nodes[] = {&v1, &v2};
  const version_case cases[] = {
      {"baz", 1, true},       // "*" globally in VERS_1, a literal local in VERS_2
      {"anything", 0, false}, // only "*" globally, before VERS_2's local "*"
      {"foo_x", 0, false},    {"bar", 1, false},
      {"lib_y", 1, true},     {"versioned", 0, true}, // a versioned definition exists in the node
  };
  for (const version_case &c : cases) {
    // Starts with the opposite of the expected value, so the check below passes only if the call
    // really writes it.
    xof_boolean hide = !c.hide;
    xof_elf_version_tree *t = xof_find_version_for_sym(&v1, c.symbol, &hide);
    EXPECT_EQ(t, c.node < 0 ? nullptr : nodes[c.node]) << c.symbol;
    EXPECT_EQ(bool(hide), c.hide) << c.symbol;
  }
  // The lookup marks the global expression that matched "foo_x" as used by the script. The local
  // "baz" was matched too but is not marked.
  EXPECT_TRUE(v1_glob.script);
  EXPECT_FALSE(v2_baz.script);

  xof_boolean untouched = true;
  v1.next = nullptr;
  // Starting the list at the glob leaves out the "*", and VERS_2 is cut off above, so nothing
  // matches "other". The call must then return null and leave the hide flag as the caller set it.
  v1.globals.list = &v1_glob;
  EXPECT_EQ(xof_find_version_for_sym(&v1, "other", &untouched), nullptr);
  EXPECT_TRUE(untouched);
}

} // namespace
