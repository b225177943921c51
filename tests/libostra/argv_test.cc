/*
 * Checks splitting a command string into words, writing words back in quoted form, and replacing
 * @file arguments by the words in the file. The tables and tests share words_of, which copies a
 * null-terminated vector into strings so that it can be compared and then freed. Vectors made by
 * buildargv go back through freeargv. The expansion tests write real response files into a
 * directory of their own and run expandargv on a vector that borrows its words from local strings.
 */
#include "libostra/argv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A null vector gives an empty list, just as one without words does.
std::vector<std::string> words_of(char **argv) {
  std::vector<std::string> words;
  for (char **p = argv; p && *p; p++)
    words.push_back(*p);
  return words;
}

struct split_case {
  const char *input;
  std::vector<std::string> words;
};

void PrintTo(const split_case &c, std::ostream *os) { *os << '"' << c.input << '"'; }

class Buildargv : public testing::TestWithParam<split_case> {};

TEST_P(Buildargv, Splits) {
  char **argv = buildargv(GetParam().input);
  // Stops here on null, because the row's word list could not be compared.
  ASSERT_NE(argv, nullptr);
  EXPECT_EQ(words_of(argv), GetParam().words);
  freeargv(argv);
}

// Empty or blank input still yields one empty word. Quotes join with adjacent text, so -L'some
// dir' is a single word, a backslash also escapes inside single quotes, an unclosed quote runs to
// the end, and a lone final backslash is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Buildargv,
    testing::Values(split_case{"", {""}}, split_case{"  \t ", {""}},
                    split_case{"a b  c", {"a", "b", "c"}},
                    split_case{"-o \"my file\" -L'some dir'", {"-o", "my file", "-Lsome dir"}},
                    split_case{"a\\ b", {"a b"}}, split_case{"'it\\'s'", {"it's"}},
                    split_case{"\"a'b\" 'a\"b'", {"a'b", "a\"b"}},
                    split_case{"open \"quote runs on", {"open", "quote runs on"}},
                    split_case{"\ttab\nnl\r\vvt\f", {"tab", "nl", "vt"}}, split_case{"x\\", {"x"}},
                    split_case{"\"\" ''", {"", ""}},
                    split_case{"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17",
                               {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
                                "14", "15", "16", "17"}}));

TEST(Argv, NullInputs) {
  EXPECT_EQ(buildargv(nullptr), nullptr);
  EXPECT_EQ(dupargv(nullptr), nullptr);
  freeargv(nullptr);
  // Here 1 reports failure; a successful write returns 0, as the next test shows.
  EXPECT_EQ(writeargv(nullptr, nullptr), 1);
}

TEST(Argv, WriteargvQuotesWhatBuildargvSplits) {
  std::string a = "two words", b = "it's \"q\"", c = "back\\slash";
  char *argv[] = {a.data(), b.data(), c.data(), nullptr};
  char *text = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(writeargv(argv, f), 0);
  std::fclose(f);
  // Each word ends with a newline, and blanks, quotes and backslashes inside it get a backslash,
  // so that buildargv restores the same three words.
  EXPECT_STREQ(text, "two\\ words\nit\\'s\\ \\\"q\\\"\nback\\\\slash\n");
  char **back = buildargv(text);
  EXPECT_EQ(words_of(back), (std::vector<std::string>{a, b, c}));
  freeargv(back);
  std::free(text);
}

class Expandargv : public testing::Test {
protected:
  void SetUp() override {
    mkdir(KN_TEST_TMPDIR, 0777);
    // The test's name is part of the path, because two tests write an a.rsp with different
    // contents.
    dir = std::string(KN_TEST_TMPDIR) + "/argv-" +
          testing::UnitTest::GetInstance()->current_test_info()->name();
    mkdir(dir.c_str(), 0777);
  }
  std::string file(const char *name, const std::string &contents) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(contents.c_str(), f);
    std::fclose(f);
    return path;
  }
  // Expands ARGS (after "prog") and returns the words; the caller's vector must
  // not change.
  std::vector<std::string> expand(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<std::string> before = args;
    std::vector<char *> argv;
    for (std::string &s : args)
      argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // expandargv may replace this pointer, so it works on a copy and the borrowed vector can still
    // be recognized.
    char **vec = argv.data();
    expandargv(&argc, &vec);
    std::vector<std::string> out = words_of(vec);
    EXPECT_EQ(static_cast<size_t>(argc), out.size());
    EXPECT_EQ(args, before);
    // Only a replaced vector is freed. The original points into the strings of args, which free
    // themselves.
    if (vec != argv.data())
      freeargv(vec);
    return out;
  }
  std::string dir;
};

TEST_F(Expandargv, QuotedWordsReplaceTheArgument) {
  std::string rsp = file("a.rsp", "-o \"my prog\"\n-L'/opt/some dir'\n");
  EXPECT_EQ(expand({"x.o", "@" + rsp, "y.o"}),
            (std::vector<std::string>{"prog", "x.o", "-o", "my prog", "-L/opt/some dir", "y.o"}));
}

TEST_F(Expandargv, MissingFileStaysAnArgument) {
  EXPECT_EQ(expand({"@" + dir + "/none", "x.o"}),
            (std::vector<std::string>{"prog", "@" + dir + "/none", "x.o"}));
}

TEST_F(Expandargv, DirectoryStaysAnArgument) {
  // A directory can be opened but not read as a response file, so the word is kept literally, as
  // for a missing file.
  EXPECT_EQ(expand({"@" + dir}), (std::vector<std::string>{"prog", "@" + dir}));
}

TEST_F(Expandargv, EmptyFilesRemoveTheArgument) {
  std::string empty = file("empty.rsp", ""), blank = file("blank.rsp", " \n\t\n");
  // Unlike buildargv, which gives one empty word for blank text, a blank file adds no word at all.
  EXPECT_EQ(expand({"a", "@" + empty, "@" + blank, "b"}),
            (std::vector<std::string>{"prog", "a", "b"}));
}

TEST_F(Expandargv, NestedFilesExpand) {
  std::string inner = file("inner.rsp", "-lc -lm");
  std::string outer = file("outer.rsp", "-v @" + inner + " -t @" + inner);
  // The same inner file may be used twice side by side; what the next test rejects is a file that
  // is reached again from within itself.
  EXPECT_EQ(expand({"@" + outer, "z"}),
            (std::vector<std::string>{"prog", "-v", "-lc", "-lm", "-t", "-lc", "-lm", "z"}));
}

TEST_F(Expandargv, SelfInclusionIsAnError) {
  // Both paths are needed before either file is written, since each names the other.
  std::string a = dir + "/a.rsp", b = dir + "/b.rsp";
  file("a.rsp", "-x @" + b);
  file("b.rsp", "-y @" + a);
  EXPECT_EXIT(expand({"@" + a}), testing::ExitedWithCode(1),
              "prog: response file " + a + " includes itself");
}

} // namespace
