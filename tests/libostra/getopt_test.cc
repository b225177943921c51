/*
 * Runs the scanner in ostra over a table of command lines and compares the whole outcome of each:
 * the results call by call, the final optind, the reordered argv and the exact text on standard
 * error. The rows of scan_cases are the parameters of the Scans test, and token turns a result
 * into text so that one string describes a scan. Two further tests watch what that string can't
 * show: the long index, the flag store and optopt. The scanner works through globals, so a scan
 * begins by setting optind to 0.
 */
#include "getopt.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int flag_target = 0;

// Row order matters: version-script comes before version, so an exact --version must beat a prefix
// match found first, and LongIndexAndFlag expects color at index 4 and flagged at 5. Values from
// 300 up lie outside the character range and can't be mistaken for short options.
const ostra::option long_table[] = {
    {"version-script", ostra::required_argument, nullptr, 300},
    {"verbose", ostra::no_argument, nullptr, 301},
    {"version", ostra::no_argument, nullptr, 302},
    {"output", ostra::required_argument, nullptr, 'o'},
    {"color", ostra::optional_argument, nullptr, 303},
    {"flagged", ostra::no_argument, &flag_target, 77},
    {nullptr, 0, nullptr, 0},
};

struct scan_case {
  const char *what;
  const char *optstring;
  std::vector<std::string> args; // argv[1...]
  bool long_table_given;
  // Has an effect only when long_table_given is true, since without a table plain getopt is
  // called.
  bool long_only;
  bool posixly_correct;
  const char *results; // one token per call: the result, "=ARG" when optarg is set
  // Index in the reordered argv of the first word left over, or argc when there is none: for -x a
  // b it is 2, the place of a.
  int final_optind;
  const char *final_argv; // argv[1...] after scanning
  const char *messages;   // standard error, exactly
};

void PrintTo(const scan_case &c, std::ostream *os) { *os << c.what; }

// Printable results become the character itself, and the rest become decimal numbers, such as -1
// or 301. The characters '0' and '1' come out as 48 and 49, because 0 (flag stored) and 1
// (non-option returned in order) are results of their own and would look the same.
std::string token(int r) {
  if (r > ' ' && r < 127 && r != '0' && r != '1')
    return std::string(1, static_cast<char>(r));
  return std::to_string(r);
}

class GetoptScan : public testing::TestWithParam<scan_case> {};

TEST_P(GetoptScan, Scans) {
  const scan_case &c = GetParam();
  // Set or cleared before the first call of each row, so the environment of the test run doesn't
  // decide whether words are permuted.
  if (c.posixly_correct)
    setenv("POSIXLY_CORRECT", "1", 1);
  else
    unsetenv("POSIXLY_CORRECT");

  std::vector<std::string> store = {"prog"};
  store.insert(store.end(), c.args.begin(), c.args.end());
  // These pointers go into the strings of store, so store has to be complete before they are
  // taken; a later insertion could move the strings and leave the pointers dangling. Permuting
  // changes argv only, which is why the final order is read from there.
  std::vector<char *> argv;
  for (std::string &s : store)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(store.size());

  ostra::optind = 0;
  ostra::opterr = 1;
  testing::internal::CaptureStderr();
  std::string results;
  // The bound ends a scan that never yields -1; the longest row needs 8 calls.
  for (int calls = 0; calls < 20; calls++) {
    int r;
    const ostra::option *table = c.long_table_given ? long_table : nullptr;
    if (!table)
      r = ostra::getopt(argc, argv.data(), c.optstring);
    else if (c.long_only)
      r = ostra::getopt_long_only(argc, argv.data(), c.optstring, table, nullptr);
    else
      r = ostra::getopt_long(argc, argv.data(), c.optstring, table, nullptr);
    if (!results.empty())
      results += ' ';
    results += token(r);
    // optarg is read after every call, the last included, so the expected strings also show that
    // it is null again when there is no argument: o=f2 is followed by a bare -1.
    if (ostra::optarg != nullptr)
      results += std::string("=") + ostra::optarg;
    if (r == -1)
      break;
  }
  std::string messages = testing::internal::GetCapturedStderr();
  unsetenv("POSIXLY_CORRECT");

  EXPECT_EQ(results, c.results);
  EXPECT_EQ(ostra::optind, c.final_optind);
  std::string rest;
  for (int i = 1; i < argc; i++)
    rest += (i > 1 ? " " : "") + std::string(argv[i]);
  EXPECT_EQ(rest, c.final_argv);
  EXPECT_EQ(messages, c.messages);
}

// In the cluster row, -abofile with abo: yields a, then b, then o with the rest of the word, file,
// as its argument; the next o has nothing attached and takes the word f2. That makes five calls
// with the closing -1 and leaves optind at 4, which is argc.
const scan_case scan_cases[] = {
    {"permute moves non-options behind options",
     "x",
     {"a", "-x", "b"},
     false,
     false,
     false,
     "x -1",
     2,
     "-x a b",
     ""},
    {"double dash ends the options",
     "xy",
     {"-x", "a", "--", "-y", "b"},
     false,
     false,
     false,
     "x -1",
     3,
     "-x -- a -y b",
     ""},
    {"lone dash is a non-option", "x", {"-", "-x"}, false, false, false, "x -1", 2, "-x -", ""},
    {"plus keeps the order", "+x", {"a", "-x"}, false, false, false, "-1", 1, "a -x", ""},
    {"POSIXLY_CORRECT keeps the order", "x", {"a", "-x"}, false, false, true, "-1", 1, "a -x", ""},
    {"dash returns non-options in order",
     "-x",
     {"a", "-x", "b"},
     false,
     false,
     false,
     "1=a x 1=b -1",
     4,
     "a -x b",
     ""},
    {"cluster and attached argument",
     "abo:",
     {"-abofile", "-o", "f2"},
     false,
     false,
     false,
     "a b o=file o=f2 -1",
     4,
     "-abofile -o f2",
     ""},
    {"missing short argument",
     "o:",
     {"-o"},
     false,
     false,
     false,
     "? -1",
     2,
     "-o",
     "prog: option requires an argument -- o\n"},
    {"missing short argument in colon mode",
     ":o:",
     {"-o"},
     false,
     false,
     false,
     ": -1",
     2,
     "-o",
     "prog: option requires an argument -- o\n"},
    {"optional short argument is only attached",
     "c::",
     {"-cval", "-c", "val"},
     false,
     false,
     false,
     "c=val c -1",
     3,
     "-cval -c val",
     ""},
    {"unknown short option",
     "x",
     {"-q"},
     false,
     false,
     false,
     "? -1",
     2,
     "-q",
     "prog: invalid option -- q\n"},
    {"unknown short option under POSIXLY_CORRECT",
     "x",
     {"-q"},
     false,
     false,
     true,
     "? -1",
     2,
     "-q",
     "prog: illegal option -- q\n"},
    {"colon is never an option",
     "x:",
     {"-:"},
     false,
     false,
     false,
     "? -1",
     2,
     "-:",
     "prog: invalid option -- :\n"},
    {"unique prefix",
     "",
     {"--verb", "--outp=f"},
     true,
     false,
     false,
     "301 o=f -1",
     3,
     "--verb --outp=f",
     ""},
    {"ambiguous prefix",
     "",
     {"--vers"},
     true,
     false,
     false,
     "? -1",
     2,
     "--vers",
     "prog: option `--vers' is ambiguous\n"},
    {"exact name beats an earlier prefix row",
     "",
     {"--version"},
     true,
     false,
     false,
     "302 -1",
     2,
     "--version",
     ""},
    {"separate required argument",
     "",
     {"--output", "f", "x.o"},
     true,
     false,
     false,
     "o=f -1",
     3,
     "--output f x.o",
     ""},
    {"missing long argument",
     "",
     {"--output"},
     true,
     false,
     false,
     "? -1",
     2,
     "--output",
     "prog: option `--output' requires an argument\n"},
    {"argument to a long option without one",
     "",
     {"--verbose=1"},
     true,
     false,
     false,
     "? -1",
     2,
     "--verbose=1",
     "prog: option `--verbose' doesn't allow an argument\n"},
    {"optional long argument needs =",
     "",
     {"--color", "x", "--color=red"},
     true,
     false,
     false,
     "303 303=red -1",
     3,
     "--color --color=red x",
     ""},
    {"flag row stores its value",
     "",
     {"--flagged"},
     true,
     false,
     false,
     "0 -1",
     2,
     "--flagged",
     ""},
    {"unknown long option",
     "",
     {"--bogus"},
     true,
     false,
     false,
     "? -1",
     2,
     "--bogus",
     "prog: unrecognized option `--bogus'\n"},
    {"one dash is a cluster without long_only",
     "verbos",
     {"-verbose"},
     true,
     false,
     false,
     "v e r b o s e -1",
     2,
     "-verbose",
     ""},
    {"long_only: known letter stays short",
     "v",
     {"-v", "-verbose"},
     true,
     true,
     false,
     "v 301 -1",
     3,
     "-v -verbose",
     ""},
    {"long_only: no long match falls back to short",
     "vz",
     {"-vz"},
     true,
     true,
     false,
     "v z -1",
     2,
     "-vz",
     ""},
    {"long_only: unknown word",
     "v",
     {"-x"},
     true,
     true,
     false,
     "? -1",
     2,
     "-x",
     "prog: unrecognized option `-x'\n"},
    {"long_only: one-dash argument error",
     "",
     {"-verbose=2"},
     true,
     true,
     false,
     "? -1",
     2,
     "-verbose=2",
     "prog: option `-verbose' doesn't allow an argument\n"},
    {"W; reads the word as a long option",
     "W;",
     {"-W", "verbose", "-Wfoo"},
     true,
     false,
     false,
     "301 W=foo -1",
     4,
     "-W verbose -Wfoo",
     ""},
    {"W; names the word when it is ambiguous, also at the end",
     "W;",
     {"-W", "vers"},
     true,
     false,
     false,
     "?=vers -1",
     3,
     "-W vers",
     "prog: option `-W vers' is ambiguous\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, GetoptScan, testing::ValuesIn(scan_cases),
                         [](const testing::TestParamInfo<scan_case> &info) {
                           // Parameterized test names may hold only letters, digits and
                           // underscores and must be unique, so the descriptions have to differ
                           // even after the replacement.
                           std::string name;
                           for (const char *p = info.param.what; *p; p++)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(Getopt, LongIndexAndFlag) {
  std::string a0 = "prog", a1 = "--flagged", a2 = "--col=blue";
  char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  ostra::optind = 0;
  ostra::opterr = 0;
  // The table-driven flag row stores 77 too, so without this reset the check below could pass on a
  // leftover value.
  flag_target = 0;
  // Starts at -1 to show that the call itself writes it. --col is a unique prefix of color, so the
  // second call gives 303 with index 4.
  int index = -1;
  EXPECT_EQ(ostra::getopt_long(3, argv, "", long_table, &index), 0);
  EXPECT_EQ(flag_target, 77);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(ostra::getopt_long(3, argv, "", long_table, &index), 303);
  EXPECT_EQ(index, 4);
  EXPECT_STREQ(ostra::optarg, "blue");
  EXPECT_EQ(ostra::getopt_long(3, argv, "", long_table, &index), -1);
}

// optopt tells the errors apart: the row's value when a known long option is misused (301 for
// --verbose=x), 0 for an unknown long name, and the letter for an unknown short option.
TEST(Getopt, ErrorSetsOptopt) {
  std::string a0 = "prog", a1 = "--verbose=x", a2 = "--bogus", a3 = "-q";
  char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  ostra::optind = 0;
  ostra::opterr = 0;
  EXPECT_EQ(ostra::getopt_long(4, argv, "x", long_table, nullptr), '?');
  EXPECT_EQ(ostra::optopt, 301);
  EXPECT_EQ(ostra::getopt_long(4, argv, "x", long_table, nullptr), '?');
  EXPECT_EQ(ostra::optopt, 0);
  EXPECT_EQ(ostra::getopt_long(4, argv, "x", long_table, nullptr), '?');
  EXPECT_EQ(ostra::optopt, 'q');
}

} // namespace
