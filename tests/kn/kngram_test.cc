/*
 * Runs the linker's grammar over short texts and compares the exit status and standard error with
 * what is expected. A child first calls start() to set up the global state, then parse(), or opens
 * a real file when includes are under test, and leaves through _exit. Table rows cover which texts
 * are accepted and what a rejection prints. Other tests walk the statement, region, program header
 * and version lists after the parse and print a summary through report(), because standard error
 * and the exit status are what the parent process can check.
 */
#include "kn/kngram.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>
#include <string>
#include <unistd.h>

#include "kn/emultempl/elf-scripts.h"
#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/knfile.h"
#include "kn/knlang-region.h"
#include "kn/knlang-vers.h"
#include "kn/knlang.h"
#include "kn/knlex.h"
#include "kn/knmain.h"

// Each parse runs in a child process: the grammar's builders fill link-wide
// state, and every syntax error ends the process.
namespace {

// Must run before any parse. The null input file name is why messages from parsed strings say
// "built in linker script" where a file's name would stand.
void start() {
  program_name = const_cast<char *>("kn");
  kn_emulation = &kn_elf_x86_64_emulation;
  knfile_input_filename = nullptr;
  lang_init();
}

// Sets up the lexer's text and the grammar to use, both of which must be in place before yyparse.
// For input_defsym the text is also kept in lex_string, and the messages expected for that kind
// quote it after --defsym. The flag is cleared only when yyparse returns; a fatal syntax error
// ends the process before that.
void parse(input_enum kind, const char *text) {
  if (kind == input_defsym) {
    parsing_defsym = true;
    lex_string = text;
  }
  lex_redirect(text);
  parser_input = kind;
  yyparse();
  parsing_defsym = false;
}

// Parses and exits 0; anything printed is in the child's standard error.
[[noreturn]] void parse_and_exit(input_enum kind, const char *text) {
  start();
  parse(kind, text);
  // _exit doesn't flush stdio buffers, so pending output has to be pushed out first.
  fflush(stdout);
  _exit(0);
}

// Turns literal text into a regular expression matching exactly that text: "a.o" becomes "^a\.o$".
// The anchors matter because EXPECT_EXIT accepts a match anywhere in the output, so without them
// an extra message before or after the expected one would go unnoticed.
std::string quote(const std::string &s) {
  std::string r = "^";
  for (char c : s) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
      r += '\\';
    r += c;
  }
  return r + "$";
}

struct parse_case {
  input_enum kind;
  const char *text;
  // 0 means that yyparse returned, even if it reported errors on the way; 1 means that a fatal
  // error ended the process.
  int status;
  const char *messages; // standard error, whole
};

class Parses : public testing::TestWithParam<parse_case> {};

TEST_P(Parses, AcceptsOrRejectsWithTheMessage) {
  const parse_case &c = GetParam();
  EXPECT_EXIT(parse_and_exit(c.kind, c.text), testing::ExitedWithCode(c.status), quote(c.messages))
      << c.text;
}

constexpr input_enum S = input_script;
constexpr input_enum V = input_version_script;
constexpr input_enum DL = input_dynamic_list;
constexpr input_enum D = input_defsym;

INSTANTIATE_TEST_SUITE_P(
    CommandScripts, Parses,
    testing::Values(
        parse_case{S, "x = 1;", 0, ""},
        parse_case{S, "x=1;", 1, "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "SECTIONS { .x : { x=1; } }", 0, ""},
        parse_case{S, "x = 1;\n\ny = ;", 1, "kn:built in linker script:3: syntax error\n"},
        parse_case{S, "SECTIONS {\n .t : { *(.t) }\n", 1,
                   "kn:built in linker script:3: syntax error\n"},
        parse_case{S,
                   "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 0x1000 ram (w!x) : o = 0x2000, l = "
                   "1M }\n"
                   "SECTIONS { .text 0x1000 : ALIGN(16) SUBALIGN(4) ONLY_IF_RO\n"
                   "  { KEEP(*(.init)) *(SORT(SORT_BY_NAME(.text.*))) a.o b.o(.x .y, .z) }\n"
                   "  >rom AT>ram :a :b =0x90, }\n"
                   "PHDRS { a PT_LOAD FILEHDR PHDRS; b PT_LOAD; }",
                   0, ""},
        parse_case{S, "MEMORY { }", 0, ""}, parse_case{S, "ASSERT(1, msg) x = 2;", 0, ""},
        parse_case{S, "SECTIONS { .x : { ASSERT(1, msg); } }", 0, ""},
        parse_case{S, "SECTIONS { .x : { ASSERT(1, msg) } }", 1,
                   "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "NOCROSSREFS() NOCROSSREFS(a b, c)", 0, ""},
        parse_case{S, "INPUT()", 1, "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "INPUT(a.o -lm AS_NEEDED(b.o AS_NEEDED(c.o)) d.o) GROUP(x.a, y.a)", 0, ""},
        parse_case{S, "MEMORY { b : o = 0, l = 1 } REGION_ALIAS(a ,b)", 0, ""},
        parse_case{S, "MEMORY { b : o = 0, l = 1 } REGION_ALIAS(a, b)", 1,
                   "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "OUTPUT_FORMAT(\"a\", \"b\", \"c\")", 0, ""},
        parse_case{S, "OUTPUT_FORMAT(a, b, c)", 1, "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "SECTIONS { .t : { *(SORT(SORT_BY_NAME(.text.*))) } }", 0, ""},
        parse_case{S, "SECTIONS { .t : { *(SORT_BY_NAME(EXCLUDE_FILE(a.o) .x)) } }", 0, ""},
        parse_case{S, "SECTIONS { .t : { *(SORT_BY_ALIGNMENT(EXCLUDE_FILE(a.o) .x)) } }", 1,
                   "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "SECTIONS { .t : { SORT(*)(.text) } }", 0, ""},
        parse_case{S, "SECTIONS { .t : { SORT(*) } }", 1,
                   "kn:built in linker script:1: syntax error\n"},
        parse_case{S, "SECTIONS { GROUP : { .text : { *(.text) } } }", 0, ""},
        parse_case{S,
                   "SECTIONS { OVERLAY 0x1000 : NOCROSSREFS AT(0x4000) { .a { *(.a) } :p =1 .b "
                   "{ *(.b) } } }",
                   0, ""},
        parse_case{S,
                   "SECTIONS { .data : { LONG(1) QUAD(2) BYTE(3) FILL(0x90) . += 4; "
                   "CONSTRUCTORS SORT(CONSTRUCTORS) CREATE_OBJECT_SYMBOLS ; } }",
                   0, ""},
        parse_case{S, "x = a ? b : c ? d : e; y = -(1) + ~2 * !3 << 1 | 4 & 5 == 6 || 7 && 8;", 0,
                   ""},
        parse_case{S, "PROVIDE(x = 1); PROVIDE_HIDDEN(y = 2); z |= 3; w <<= 1;", 0, ""},
        parse_case{S, "ENTRY(_start) OUTPUT_ARCH(i386) EXTERN(a b, c) FORCE_COMMON_ALLOCATION", 0,
                   ""},
        parse_case{S, "SECTIONS { .t BIND(0x10) BLOCK(4) (NOLOAD) : { } .u (COPY) : { } }", 0, ""},
        parse_case{S, "PHDRS { t PT_GNU_RELRO; u PT_LOAD FLAGS; }", 0,
                   "kn:built in linker script:1: unknown phdr type `PT_GNU_RELRO' (try integer "
                   "literal)\n"
                   "kn:built in linker script:1: PHDRS syntax error at `FLAGS'\n"},
        parse_case{S, "VERSION { V { global: a; local: *; }; }", 0, ""},
        parse_case{S, "VERSION { V { local: a; global: b; }; }", 1,
                   "kn:built in linker script:1: syntax error\n"}));

// Syntax errors in version scripts and dynamic lists name the kind of input after the usual text.
// In a --defsym expression an invalid character is reported once for each occurrence and then
// skipped, so "x = 1" with its two spaces gives two messages and still succeeds, while "x=1+" ends
// in the middle of an expression and is fatal.
INSTANTIATE_TEST_SUITE_P(
    OtherInputs, Parses,
    testing::Values(
        parse_case{V, "VERS_1.0 { global: foo; local: *; };\nVERS_2.0 { bar; } VERS_1.0;", 0, ""},
        parse_case{V, "{ global: global; };", 0, ""},
        parse_case{V, "V { extern \"C++\" { ns::f; \"ns::g\" }; h; };", 0, ""},
        parse_case{V, "{ local: a; global: b; };", 1,
                   "kn:built in linker script:1: syntax error in VERSION script\n"},
        parse_case{V, "V { a; }", 1,
                   "kn:built in linker script:1: syntax error in VERSION script\n"},
        parse_case{DL, "{ foo; bar; };", 0, ""},
        parse_case{DL, "{ foo; bar };", 1,
                   "kn:built in linker script:1: syntax error in dynamic list\n"},
        parse_case{D, "x=1", 0, ""}, parse_case{D, "x=a-4", 0, ""}, parse_case{D, "x=-4", 0, ""},
        parse_case{D, "x = 1", 0,
                   "kn:--defsym x = 1: ignoring invalid character ` ' in expression\n"
                   "kn:--defsym x = 1: ignoring invalid character ` ' in expression\n"},
        parse_case{D, "x=(1)", 0,
                   "kn:--defsym x=(1): ignoring invalid character `(' in expression\n"
                   "kn:--defsym x=(1): ignoring invalid character `)' in expression\n"},
        parse_case{D, "x=1+", 1, "kn:--defsym x=1+: syntax error\n"}));

// Nesting uses up the parser's stack. 300 levels must fit; 20000 must hit the parser's own limit
// and end with a message and status 1, not with a crash from running out of memory or call stack.
TEST(GrammarDeathTest, DeepParenthesesEndCleanly) {
  std::string deep = "x = " + std::string(300, '(') + "1" + std::string(300, ')') + ";";
  EXPECT_EXIT(parse_and_exit(input_script, deep.c_str()), testing::ExitedWithCode(0), "^$");
  std::string deeper = "x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + ";";
  EXPECT_EXIT(parse_and_exit(input_script, deeper.c_str()), testing::ExitedWithCode(1),
              "^kn:built in linker script:1: memory exhausted\n$");
}

// Each target and variant gets a child of its own, so one script's definitions can't affect the
// next. The cast from int relies on the variants being numbered from 0 up to
// elf_script_variant_count without gaps.
TEST(GrammarDeathTest, EveryBuiltInScriptParses) {
  for (elf_script_target t : {elf_script_x86_64, elf_script_i386, elf_script_l1om})
    for (int v = 0; v < elf_script_variant_count; ++v)
      EXPECT_EXIT(
          parse_and_exit(input_script, elf_script_text(t, static_cast<elf_script_variant>(v))),
          testing::ExitedWithCode(0), "^$")
          << "target " << t << " variant " << v;
}

// What the parse hands to the builders, checked in the child and printed.
[[noreturn]] void report(const std::string &what) {
  // Standard error is unbuffered, so the text is out before _exit, which would drop anything still
  // held in a buffer.
  fputs(what.c_str(), stderr);
  _exit(0);
}

// Looks at the top-level list only; statements inside an output section hang from its children
// list and are not counted.
int count_statements(statement_enum kind) {
  int n = 0;
  for (lang_statement_union *s = statement_list.head; s != nullptr; s = s->header.next)
    if (s->header.type == kind)
      n++;
  return n;
}

TEST(GrammarDeathTest, AGroupWithoutAddressAssignsNothing) {
  auto run = [](const char *text) {
    start();
    // Counted after start() and subtracted later, so that assignments already on the list don't
    // show up in the result.
    int before = count_statements(lang_assignment_statement_enum);
    parse(input_script, text);
    report(std::to_string(count_statements(lang_assignment_statement_enum) - before));
  };
  // Without an address the group must add no assignment; with 0x100 it must add exactly one.
  EXPECT_EXIT(run("SECTIONS { GROUP : { .t : { *(.t) } } }"), testing::ExitedWithCode(0), "^0$");
  EXPECT_EXIT(run("SECTIONS { GROUP 0x100 : { .t : { *(.t) } } }"), testing::ExitedWithCode(0),
              "^1$");
}

std::string wild_summary(lang_statement_union *s) {
  lang_wild_statement_type &w = s->wild_statement;
  std::string r = std::string("wild ") + (w.filename != nullptr ? w.filename : "-") +
                  (w.keep_sections ? " keep" : "");
  for (wildcard_list *l = w.section_list; l != nullptr; l = l->next)
    r += std::string(" ") + l->spec.name + "/" + std::to_string(l->spec.sorted) +
         (l->spec.exclude_name_list != nullptr ? "/x" : "");
  return r;
}

// Alignments are stored as powers of two, so ALIGN(16) reads back as 4 and SUBALIGN(4) as 2. The
// program headers come out as :b :a, the reverse of the script, while the children keep their
// order. The lookup of .t passes ONLY_IF_RW, the same constraint the script gives that section.
TEST(GrammarDeathTest, OutputSectionsReachTheirStatements) {
  EXPECT_EXIT(
      {
        start();
        parse(input_script,
              "SECTIONS { .t 0x100 : ALIGN(16) SUBALIGN(4) ONLY_IF_RW {\n"
              "  KEEP(*(SORT_BY_NAME(.a*) .b)) x.o *(EXCLUDE_FILE(c.o) .c) LONG(7) }\n"
              "  :a :b =0x90\n"
              ".n (NOLOAD) : { } }");
        lang_output_section_statement_type *os =
            lang_output_section_statement_lookup(".t", ONLY_IF_RW, false);
        std::string s = os->addr_tree != nullptr ? "addr" : "noaddr";
        s += " " + std::to_string(os->section_alignment) + " " +
             std::to_string(os->subsection_alignment) + " " + (os->fill != nullptr ? "fill" : "");
        for (lang_output_section_phdr_list *p = os->phdrs; p != nullptr; p = p->next)
          s += std::string(" :") + p->name;
        for (lang_statement_union *c = os->children.head; c != nullptr; c = c->header.next) {
          // Other kinds of child are left out of the summary. A data statement prints whether its
          // type is LONG, which keeps the token's number out of the expected text.
          if (c->header.type == lang_wild_statement_enum)
            s += " | " + wild_summary(c);
          else if (c->header.type == lang_data_statement_enum)
            s += " | data " + std::to_string(c->data_statement.type == LONG);
        }
        s += " | " + std::to_string(lang_output_section_statement_lookup(".n", 0, false)->sectype ==
                                    noload_section);
        report(s);
      },
      testing::ExitedWithCode(0),
      "^addr 4 2 fill :b :a \\| wild - keep \\.a\\*/1 \\.b/0 \\| wild x\\.o \\| wild - \\.c/0/x "
      "\\| data 1 \\| 1$");
}

// Each node is printed as target, class, hidden flag and operator code. "x += 2" is built as x = x
// + 2, hence code 43, the character +, with x as left operand. PROVIDE_HIDDEN gives class 5 and
// hidden 1, where the plain assignments have class 4 and hidden 0.
TEST(GrammarDeathTest, AssignmentsBuildTheirNodes) {
  EXPECT_EXIT(
      {
        start();
        lang_statement_union **tail = statement_list.tail;
        parse(input_script, "x += 2; PROVIDE_HIDDEN(y = 1); . = DATA_SEGMENT_RELRO_END (24, .);");
        std::string s;
        for (lang_statement_union *st = *tail; st != nullptr; st = st->header.next) {
          // Nothing checks the statement type here, so the script above may contain assignments
          // only.
          etree_type *e = st->assignment_statement.exp;
          s += std::string(e->assign.dst) + ":" + std::to_string(e->type.node_class) + ":" +
               std::to_string(e->assign.hidden) + ":" +
               std::to_string(e->assign.src->type.node_code) + " ";
          if (e->assign.src->type.node_class == etree_binary) {
            // DATA_SEGMENT_RELRO_END (24, .) has "." on the left, so its two arguments are stored
            // in swapped order.
            etree_type *lhs = e->assign.src->binary.lhs;
            s += std::string(lhs->type.node_class == etree_name ? lhs->name.name : "?") + " ";
          }
        }
        report(s);
      },
      testing::ExitedWithCode(0),
      "^x:4:0:43 x y:5:1:258 \\.:4:0:" + std::to_string(DATA_SEGMENT_RELRO_END) + " \\. $");
}

// The region's current address starts at its origin, so both print 0x10, and 1M becomes 0x100000.
// A header type may be a known name, with PT_LOAD giving 1, or a plain integer such as 7. FLAGS
// and AT are checked for presence only, not for their values.
TEST(GrammarDeathTest, MemoryAndPhdrsReachTheirRecords) {
  EXPECT_EXIT(
      {
        start();
        parse(input_script, "MEMORY { ram (rwx) : o = 0x10, l = 1M }\n"
                            "PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5) AT(0x40); n 7; }");
        lang_memory_region_type *r = lang_memory_region_lookup("ram", false);
        lang_phdr *p = lang_phdr_list;
        char buf[200];
        snprintf(
            buf, sizeof buf, "%#llx %#llx %#llx %#x %lu %d%d %s %lu %s",
            static_cast<unsigned long long>(r->origin), static_cast<unsigned long long>(r->current),
            static_cast<unsigned long long>(r->length), static_cast<unsigned>(r->flags), p->type,
            p->filehdr, p->phdrs, p->flags != nullptr && p->at != nullptr ? "fa" : "-",
            p->next->type, p->next->name);
        report(buf);
      },
      testing::ExitedWithCode(0), "^0x10 0x10 0x100000 0x38 1 11 fa 7 n$");
}

// Version numbers follow script order, starting at 1, and the dependency must point to the very
// node built for VERS_1.0. Patterns come out last first: bar, ns::g, ns::f. The mask is 2 for
// names inside extern "C++" and 1 for bar, which follows the block, so the language has to be put
// back when the block closes. Null stands for C.
TEST(GrammarDeathTest, VersionNodesAndPatterns) {
  EXPECT_EXIT(
      {
        start();
        parse(input_version_script,
              "VERS_1.0 { global: foo; local: *; };\n"
              "VERS_2.0 { extern \"C++\" { ns::f; \"ns::g\" }; bar; } VERS_1.0;");
        xof_elf_version_tree *v1 = lang_elf_version_info;
        xof_elf_version_tree *v2 = v1->next;
        std::string s = std::string(v1->name) + " " + std::to_string(v1->vernum) + " " + v2->name +
                        " " + std::to_string(v2->vernum) + " " +
                        (v2->deps->version_needed == v1 ? "dep" : "nodep");
        for (xof_elf_version_expr *e = v2->globals.list; e != nullptr; e = e->next)
          s += std::string(" ") + e->pattern + "/" + std::to_string(e->literal) + "/" +
               std::to_string(e->mask);
        s += kngram_vers_current_lang == nullptr ? " C" : " not C";
        report(s);
      },
      testing::ExitedWithCode(0), "^VERS_1\\.0 1 VERS_2\\.0 2 dep bar/1/1 ns::g/1/2 ns::f/1/2 C$");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The conditions are nested because a compiler without __has_feature can't parse the call even
// behind a defined() test on the same line. The leak tests need the sanitizer's runtime, so they
// exist only in such builds.
#define KN_TEST_LEAK_CHECK 1
#endif
#endif

#ifdef KN_TEST_LEAK_CHECK
// Found by fuzzing: a version node the registration refuses lost its scanned name and
// dependency list, and a duplicate pattern the version tables drop lost its text. The
// parse goes on after those errors, so the memory was lost in a link that carried on.
class VersionScriptMemory : public testing::TestWithParam<const char *> {};

// A leak is turned into status 3 to keep it apart from the 1 of a fatal error. The check runs
// while the process is still alive, so memory that globals still point to doesn't count as lost.
TEST_P(VersionScriptMemory, NothingIsLost) {
  EXPECT_EXIT(
      {
        start();
        parse(input_version_script, GetParam());
        _exit(__lsan_do_recoverable_leak_check() != 0 ? 3 : 0);
      },
      testing::ExitedWithCode(0), "")
      << GetParam();
}

// The first three scripts mix a nameless node with a named one, in both orders and once with a
// dependency list. The last repeats a pattern under global and another under local.
INSTANTIATE_TEST_SUITE_P(Cases, VersionScriptMemory,
                         testing::Values("{ a; };\nV2 { b; };", "{ a; };\nV2 { b; } V1 V3;",
                                         "V1 { a; };\n{ b; };",
                                         "V1 { global: o; o; local: x; x; };"));
#endif

class IncludeFiles : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp doesn't create parent directories, so the base must exist first.
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/includeXXXXXX";
    // mkdtemp overwrites the X's in place, which is why it gets the string's own writable buffer.
    // The unique name keeps tests that run at the same time apart.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // f0 includes f1, ..., f(depth-1) includes f(depth); the last holds `last`.
  std::string chain(int depth, const std::string &last) {
    // Writes depth + 1 files linked by depth INCLUDE lines: chain(2, ...) makes f0, f1 and f2, and
    // only f2 holds the given text.
    for (int i = 0; i <= depth; ++i) {
      std::ofstream f(dir + "/f" + std::to_string(i));
      if (i < depth)
        f << "x" << i << " = " << i << ";\nINCLUDE " << dir << "/f" << i + 1 << "\n";
      else
        f << last;
    }
    return dir + "/f0";
  }
  std::string dir;
};

// Reads from a real file, so messages carry its name. start() comes before the open because it
// resets the input file name.
[[noreturn]] void parse_file_and_exit(const std::string &name) {
  start();
  knfile_open_command_file(name.c_str());
  parser_input = input_script;
  yyparse();
  _exit(0);
}

// Nine INCLUDE lines, with ten files open at the deepest point, are the most that must work; the
// next test adds one more and must fail.
TEST_F(IncludeFiles, NineLevelsNest) {
  std::string top = chain(9, "y = 1;\n");
  EXPECT_EXIT(parse_file_and_exit(top), testing::ExitedWithCode(0), "^$");
}

TEST_F(IncludeFiles, TenLevelsAreTooDeep) {
  std::string top = chain(10, "y = 1;\n");
  EXPECT_EXIT(parse_file_and_exit(top), testing::ExitedWithCode(1),
              "^:includes nested too deeply\n$");
}

// The bad line is the second of f2. Expecting ":2:" shows that lines are counted per file and not
// summed over the files that include it.
TEST_F(IncludeFiles, ErrorsNameTheIncludedFileAndLine) {
  std::string top = chain(2, "y = 1;\nz=1;\n");
  EXPECT_EXIT(parse_file_and_exit(top), testing::ExitedWithCode(1),
              quote("kn:" + dir + "/f2:2: syntax error\n"));
}

// The included file has a syntax error on purpose, as the message proves that it was found and
// read. It is named as written after INCLUDE, without the directory. The path is added before
// start(), so start() must leave the directory list alone.
TEST_F(IncludeFiles, AreFoundInTheLibraryDirectories) {
  std::filesystem::create_directories(dir + "/lib");
  std::ofstream(dir + "/lib/inner.t") << "y=1;\n";
  std::ofstream(dir + "/outer.t") << "INCLUDE inner.t\n";
  EXPECT_EXIT(
      {
        knfile_add_library_path((dir + "/lib").c_str(), true);
        parse_file_and_exit(dir + "/outer.t");
      },
      testing::ExitedWithCode(1), "^kn:inner\\.t:1: syntax error\n$");
}

// A comment can't run over the end of a file: the closing mark in the outer file comes too late,
// and the parse ends with status 1.
TEST_F(IncludeFiles, ACommentOpenAtTheEndOfAnIncludedFileIsFatal) {
  std::ofstream(dir + "/inner") << "/* open\n";
  std::ofstream(dir + "/outer") << "INCLUDE " << dir << "/inner\n*/\n";
  EXPECT_EXIT(parse_file_and_exit(dir + "/outer"), testing::ExitedWithCode(1),
              "^kn: EOF in comment\n$");
}

} // namespace
