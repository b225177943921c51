/*
 * Checks the scanner by turning short texts into a readable line of tokens and comparing that with
 * the line expected. A text is handed over with lex_redirect, a scanning condition is entered, and
 * yylex is called until it returns 0. The scanner's state is global and outlives a test, so each
 * condition entered is popped again at the end. Valid texts must leave stderr empty, while invalid
 * characters must give exact warnings and still let the rest be scanned. Fatal errors run in a
 * child process, so the exit does not end the test run.
 */
#include "kn/knlex.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "kn/knfile.h"
#include "kn/knmain.h"
#include "kn/kntokens.h"
#include "kngram.hh"

namespace {

// Writes one token as text and frees the string it carries, so it must be called once per token
// and before the next yylex overwrites yylval.
std::string render(int t) {
  struct named {
    int code;
    const char *name;
  };
  static const named keywords[] = {
      {MAX_K, "MAX"},
      {ORIGIN, "ORIGIN"},
      {LENGTH, "LENGTH"},
      {SECTIONS, "SECTIONS"},
      {GLOBAL, "GLOBAL"},
      {LOCAL, "LOCAL"},
      {EXTERN, "EXTERN"},
      {LSHIFTEQ, "LSHIFTEQ"},
      {END, "END"},
      {NEWLINE, "NEWLINE"},
      {LIST, "LIST"},
      {LOAD, "LOAD"},
      {ALIGN_K, "ALIGN"},
      {ENDWORD, "ENDWORD"},
      {SORT_BY_NAME, "SORT_BY_NAME"},
      {NE, "NE"},
      {ANDAND, "ANDAND"},
      {ABSOLUTE, "ABSOLUTE"},
      {INPUT_DEFSYM, "INPUT_DEFSYM"},
  };
  std::string s;
  // Codes below 256 are the characters themselves; named tokens have larger codes.
  if (t < 256) {
    s = std::string("'") + static_cast<char>(t) + "'";
  } else if (t == INT) {
    s = "INT:" + std::to_string(yylval.bigint.integer);
    // The digits come along just for some numbers: 0x1f is written INT:31:1f, but 0x10K has no
    // string and is written INT:16384.
    if (yylval.bigint.str != nullptr) {
      s += std::string(":") + yylval.bigint.str;
      free(yylval.bigint.str);
    }
  } else if (t == NAME || t == LNAME || t == VERS_TAG || t == VERS_IDENTIFIER) {
    s = std::string(t == NAME       ? "NAME:"
                    : t == LNAME    ? "LNAME:"
                    : t == VERS_TAG ? "TAG:"
                                    : "ID:") +
        yylval.name;
    free(yylval.name);
  } else {
    // A token missing from the table shows up as # and its code, so an unexpected one is still
    // visible in the failure message.
    s = "#" + std::to_string(t);
    for (const named &k : keywords)
      if (k.code == t)
        s = k.name;
  }
  return s;
}

std::string scan_all() {
  std::string out;
  // The loop ends at 0, the end of the last text. The end of a nested text is an END token instead
  // and does not stop it.
  for (int t; (t = yylex()) != 0;)
    out += (out.empty() ? "" : " ") + render(t);
  return out;
}

// The popstate at the end undoes the condition that enter pushed, leaving the scanner as the next
// case expects it.
std::string scan(void (*enter)(), const char *text) {
  lex_redirect(text);
  enter();
  std::string out = scan_all();
  knlex_popstate();
  return out;
}

struct token_case {
  const char *condition;
  const char *text;
  const char *tokens;
};

// Returns the function that enters the condition. A code not listed here falls through to the
// version file condition, so a new condition needs its own line.
void (*condition_of(const char *c))() {
  std::string s = c;
  if (s == "E")
    return knlex_expression;
  if (s == "S")
    return knlex_script;
  if (s == "B")
    return knlex_both;
  if (s == "M")
    return knlex_mri_script;
  if (s == "D")
    return knlex_defsym;
  if (s == "VS")
    return knlex_version_script;
  return knlex_version_file;
}

class Tokens : public testing::TestWithParam<token_case> {};

TEST_P(Tokens, ScanAsTheConditionSays) {
  const token_case &c = GetParam();
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan(condition_of(c.condition), c.text), c.tokens)
      << c.condition << " `" << c.text << "'";
  // Tokens alone would not reveal a skipped character, since the scanner warns and goes on; the
  // empty stderr does.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The same text is tried under several conditions because its meaning changes: x=1 is three tokens
// in an expression but a single name in a section body. Numbers show the bases and suffixes: 10h
// is 16, 17o is 8 + 7 = 15, and 0x10K is 16 * 1024 = 16384. Words such as add and cab count as
// numbers of value 0, while adds is a name.
INSTANTIATE_TEST_SUITE_P(
    Conditions, Tokens,
    testing::Values(
        // expressions
        token_case{"E", "a-b", "NAME:a-b"}, token_case{"E", "a - b", "NAME:a '-' NAME:b"},
        token_case{"E", "10h", "INT:16"}, token_case{"E", "0x10K", "INT:16384"},
        token_case{"E", "$ff", "INT:255"}, token_case{"E", "1M", "INT:1048576"},
        token_case{"E", "add", "INT:0"}, token_case{"E", "adds", "NAME:adds"},
        token_case{"E", "cab 1b 17o", "INT:0 INT:1 INT:15"},
        token_case{"E", "0x1f 017 09", "INT:31:1f INT:15 INT:0"},
        token_case{"E", "MAX o l ORIGIN", "MAX NAME:o NAME:l ORIGIN"},
        token_case{"E", "-lc", "LNAME:c"}, token_case{"E", "x=1", "NAME:x '=' INT:1"},
        token_case{"E", "a<<=b!=c&&d", "NAME:a LSHIFTEQ NAME:b NE NAME:c ANDAND NAME:d"},
        token_case{"E", "\"a b\nc\" x", "NAME:a b\nc NAME:x"},
        token_case{"E", "/* c\n */ 8 / 2", "INT:8 '/' INT:2"},
        // section bodies and file names
        token_case{"S", "*(.text)", "'*' '(' NAME:.text ')'"},
        token_case{"S", "*.o -lc x=1 10h 123", "NAME:*.o NAME:-lc NAME:x=1 NAME:10h INT:123"},
        token_case{"S", "MAX o l SORT", "NAME:MAX ORIGIN LENGTH SORT_BY_NAME"},
        token_case{"S", "/*x*/y", "NAME:y"},
        // the top level
        token_case{"B", "-lc a, x=1", "LNAME:c NAME:a, NAME:x=1"},
        token_case{"B", "x = 1", "NAME:x '=' INT:1"},
        token_case{"B", "MAX add o SECTIONS SECTIONSX",
                   "MAX NAME:add ORIGIN SECTIONS NAME:SECTIONSX"},
        // MRI
        token_case{"M", "LOAD x\nload Load", "LOAD NAME:x NEWLINE LOAD NAME:Load"},
        token_case{"M", "# c\nx", "NAME:x"},
        token_case{"M", "* comment\n*\n", "NEWLINE '*' NEWLINE"},
        token_case{"M", "LIST it all\nEND 10h align", "LIST NEWLINE ENDWORD INT:16 ALIGN"},
        // --defsym
        token_case{"D", "x=1", "NAME:x '=' INT:1"},
        token_case{"D", "x=$ff+0x10", "NAME:x '=' NAME:$ff '+' INT:16:10"},
        token_case{"D", "x=a-4", "NAME:x '=' NAME:a '-' INT:4"},
        // versions
        token_case{"VF", "VERS_1.0 { global: foo; local: *; };",
                   "TAG:VERS_1.0 '{' GLOBAL ':' ID:foo ';' LOCAL ':' ID:* ';' '}' ';'"},
        token_case{"VF", "{ extern \"C++\" { \"a::b\"; }; } V2",
                   "'{' EXTERN NAME:C++ '{' NAME:a::b ';' '}' ';' '}' TAG:V2"},
        token_case{"VF", "{ std::*; a:b; global:x; } # c\n",
                   "'{' ID:std::* ';' ID:a ':' ID:b ';' GLOBAL ':' ID:x ';' '}'"},
        token_case{"VS", "{ V { x; }; }", "'{' TAG:V '{' ID:x ';' '}' ';' '}'"}));

TEST(Scanner, SelectorComesFirst) {
  lex_redirect("x=1");
  // A pending selector is returned once, ahead of the text and before a condition is entered. The
  // scanner then sets parser_input to input_selected, so the next call reads the text itself.
  parser_input = input_defsym;
  EXPECT_EQ(yylex(), INPUT_DEFSYM);
  EXPECT_EQ(parser_input, input_selected);
  knlex_defsym();
  EXPECT_EQ(scan_all(), "NAME:x '=' INT:1");
  knlex_popstate();
}

TEST(Scanner, NestedTextsEndWithEnd) {
  knlex_expression();
  // The text handed over last is read first. When it runs out, END marks the return to the outer
  // one, whose own end gives 0; the newline inside the inner text gives no token.
  lex_redirect("a");
  lex_redirect("b\nc");
  EXPECT_EQ(scan_all(), "NAME:b NAME:c END NAME:a");
  knlex_popstate();
}

TEST(Scanner, LineNumbersCountNewlinesOutsideStrings) {
  knlex_expression();
  // Counting starts at 1. The newline in the comment and the one before b make it 3, and the one
  // inside the string is left out.
  lex_redirect("/* x\n y */ a \"s\nt\"\nb");
  EXPECT_EQ(scan_all(), "NAME:a NAME:s\nt NAME:b");
  EXPECT_EQ(lineno, 3u);
  knlex_popstate();
}

// Here messages is the whole of stderr, so a missing or an extra warning fails the case.
struct invalid_case {
  const char *condition;
  const char *text;
  const char *tokens;
  const char *messages;
};

class InvalidCharacters : public testing::TestWithParam<invalid_case> {};

TEST_P(InvalidCharacters, AreWarnedAboutAndSkipped) {
  const invalid_case &c = GetParam();
  program_name = const_cast<char *>("kn");
  // With no input file name the warnings speak of the built in linker script, which the expected
  // messages rely on.
  knfile_input_filename = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(scan(condition_of(c.condition), c.text), c.tokens);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
}

// Skipping a character must not disturb the tokens around it: x = 1 under --defsym warns once for
// each space and still gives the same three tokens. A byte that cannot be printed is shown in
// octal, so 0x80 appears as \200.
INSTANTIATE_TEST_SUITE_P(
    Conditions, InvalidCharacters,
    testing::Values(
        invalid_case{"E", "a @", "NAME:a",
                     "kn:built in linker script:1: ignoring invalid character `@' in expression\n"},
        invalid_case{"S", "\x80 x", "NAME:x",
                     "kn:built in linker script:1: ignoring invalid character `\\200' in script\n"},
        invalid_case{
            "B", "\"open", "NAME:open",
            "kn:built in linker script:1: ignoring invalid character `\"' in expression\n"},
        invalid_case{"D", "x = 1", "NAME:x '=' INT:1",
                     "kn:built in linker script:1: ignoring invalid character ` ' in expression\n"
                     "kn:built in linker script:1: ignoring invalid character ` ' in expression\n"},
        invalid_case{"VF", "{ a@; }", "'{' ID:a ';' '}'",
                     "kn:built in linker script:1: ignoring invalid character `@' in script\n"}));

TEST(ScannerDeathTest, UnclosedCommentIsFatal) {
  program_name = const_cast<char *>("kn");
  EXPECT_EXIT(scan(knlex_expression, "a /* b"), testing::ExitedWithCode(1),
              "^kn: EOF in comment\n$");
}

TEST(ScannerDeathTest, TenTextsAtMost) {
  // The eleventh text is the fatal one. The loop runs in the child, so the parent's scanner still
  // has no texts stacked when it queues its own ten.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 11; ++i)
          lex_redirect("x");
      },
      testing::ExitedWithCode(1), "^: macros nested too deeply\n$");
  // ten nested texts are fine
  for (int i = 0; i < 10; ++i)
    lex_redirect("x");
  // Ten texts give nine END tokens, since the outermost finishes with 0.
  knlex_expression();
  EXPECT_EQ(scan_all(), "NAME:x END NAME:x END NAME:x END NAME:x END NAME:x END NAME:x END "
                        "NAME:x END NAME:x END NAME:x END NAME:x");
  knlex_popstate();
}

} // namespace
