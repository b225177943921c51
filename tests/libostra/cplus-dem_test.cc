/*
 * Checks the demanglers by comparing their output with expected text, from tables of names and
 * from names built in loops. Three routes are covered: the old-style engine run directly on a new
 * work area, the Ada decoder called directly, and the dispatcher, whose choice also depends on a
 * process-wide current style. Most results pass through one helper that takes ownership of the
 * returned buffer and turns a null pointer into a marker string, so success and rejection are
 * compared in the same way. Tests that change the joiner or the current style put it back, because
 * that state outlives the test.
 */
#include "demangle.h"
#include "libostra/cplus-dem-old.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Holds no style bits, so a dispatcher call given just this value falls back on the current style.
constexpr int A3 = DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS;

// The tables spell this marker out as a literal, so the two must stay equal or the rejection rows
// stop matching.
const char *const null_result = "<null>";

// Takes ownership of the text, which must come from malloc or be null. Callers must not use the
// pointer afterwards.
std::string take(char *text) {
  if (text == nullptr)
    return null_result;
  // The copy has to be made before the buffer is freed, since nothing else holds the characters.
  std::string s = text;
  free(text);
  return s;
}

// The old-style demangler on its own, as the dispatcher runs it.
std::string old_style(const char *mangled, int options) {
  // Value-initialised, so the engine and the mop-up both start from zeroed fields instead of stack
  // contents, and nothing carries over from one name to the next.
  ostra::work_stuff work{};
  work.options = options;
  char *text = ostra::internal_cplus_demangle(&work, mangled);
  // Runs whether or not demangling succeeded. The text is read after this call, so the result must
  // be a buffer of its own and not part of the work area.
  ostra::squangle_mop_up(&work);
  return take(text);
}

// One row: a name, the full option word (style bits and DEMOPT flags together) and the exact text
// wanted, with "<null>" for a name that must be rejected.
struct dem_case {
  const char *mangled;
  int options;
  const char *expected;
};

// gtest finds this by argument-dependent lookup and uses it in failure messages. Without it a row
// would be shown as raw bytes, which for a struct of pointers says nothing about the name that
// failed.
void PrintTo(const dem_case &c, std::ostream *os) {
  *os << '"' << c.mangled << "\" options 0x" << std::hex << c.options;
}

// The plain TESTs below share this suite name but not this fixture. gtest keeps them apart because
// instantiated suites get a prefix, as in NameStructure/OldStyle.
class OldStyle : public testing::TestWithParam<dem_case> {};

TEST_P(OldStyle, Demangles) {
  // The left side is a std::string, so this compares characters and not the addresses of two C
  // strings.
  EXPECT_EQ(old_style(GetParam().mangled, GetParam().options), GetParam().expected);
}

// Each of these joins one style to the usual output flags, so a name can be run under several
// styles. For example, foo__3bar gives "bar::foo(void)" under EDG but "bar::foo" under ARM, which
// adds no argument list when the name has none.
constexpr int AUTO = auto_demangling | A3;
constexpr int MOX = mox_demangling | A3;
constexpr int LUCID = lucid_demangling | A3;
constexpr int ARM = arm_demangling | A3;
constexpr int HP = hp_demangling | A3;
constexpr int EDG = edg_demangling | A3;

// In foo__3barFi the text before "__" is the function, 3 is the length of "bar", F opens the
// arguments and i is int. Q2 announces two nested names, so foo__Q23bar3bazi is
// bar::baz::foo(int). Some rows differ in one flag or style: without DEMOPT_QUALIFIERS the const
// in RC3foo is dropped, and the trailing _i of foo__Fi_i is accepted with AUTO but rejected with
// MOX. Back references may need two digits: after ten ints, N210 under HP means two more copies of
// argument 10, which makes twelve.
INSTANTIATE_TEST_SUITE_P(
    NameStructure, OldStyle,
    testing::Values(
        dem_case{"foo__3barFi", AUTO, "bar::foo(int)"},
        dem_case{"bar__3foo", AUTO, "foo::bar(void)"}, dem_case{"_$_3foo", AUTO, "foo::~foo(void)"},
        dem_case{"__3foo", AUTO, "foo::foo(void)"}, dem_case{"_vt$3foo", AUTO, "foo virtual table"},
        dem_case{"_vt$3foo$3bar", MOX, "foo::bar virtual table"},
        dem_case{"__vt_3foo", MOX, "foo virtual table"}, dem_case{"_3foo$bar", AUTO, "foo::bar"},
        dem_case{"__thunk_4_foo__3bar", AUTO,
                 "virtual function thunk (delta:-4) for bar::foo(void)"},
        dem_case{"_GLOBAL_$I$foo", AUTO, "global constructors keyed to foo"},
        dem_case{"_GLOBAL_$D$foo__3bar", MOX, "global destructors keyed to bar::foo(void)"},
        dem_case{"_imp__foo__3bar", AUTO, "import stub for bar::foo(void)"},
        dem_case{"__ti3foo", MOX, "foo type_info node"},
        dem_case{"__tf3foo", MOX, "foo type_info function"},
        dem_case{"__ls__3fooRC3foo", AUTO, "foo::operator<<(foo const &)"},
        dem_case{"__ls__3fooRC3foo", auto_demangling | DEMOPT_ARG_LISTS, "foo::operator<<(foo &)"},
        dem_case{"__aml__3fooi", MOX, "foo::operator*=(int)"},
        dem_case{"__nw__3fooUi", MOX, "foo::operator new(unsigned int)"},
        dem_case{"op$assign_plus__3fooRC3foo", MOX, "foo::operator+=(foo const &)"},
        dem_case{"op$ls__3fooi", MOX, "foo::operator<<(int)"},
        dem_case{"__opi__3foo", MOX, "foo::operator int(void)"},
        dem_case{"type$Pc__3foo", MOX, "foo::operator char *(void)"},
        dem_case{"foo__Q23bar3bazi", MOX, "bar::baz::foo(int)"},
        dem_case{"foo__S3bari", MOX, "bar::foo(int) static"},
        dem_case{"foo__C3bari", MOX, "bar::foo(int) const"},
        dem_case{"foo__C3bari", mox_demangling, "bar::foo"},
        dem_case{"foo__3barB0", MOX, "bar::foo(bar)"},
        dem_case{"foo__H1Zi_X01_v", MOX, "void foo<int>(int)"},
        dem_case{"foo__t3Bar1Zii", MOX, "Bar<int>::foo(int)"},
        dem_case{"__t3Bar1Zi", MOX, "Bar<int>::Bar(void)"},
        dem_case{"_$_t3Bar1Zi", MOX, "Bar<int>::~Bar(void)"},
        dem_case{"a__b__3fooi", MOX, "foo::a__b(int)"},
        dem_case{"__Q23foo3bar", MOX, "foo::bar::bar(void)"},
        dem_case{"_$_Q23foo3bar", MOX, "foo::bar::~bar(void)"},
        dem_case{"foo__Q23bar3bazRK1", MOX, "bar::baz::foo(bar::baz &)"},
        dem_case{"foo__Q23bar3bazB2", MOX, "bar::baz::foo(baz)"},
        dem_case{"foo__Fi_i", AUTO, "foo(int)"}, dem_case{"foo__Fi_i", MOX, "<null>"},
        dem_case{"foo__12Bar__pt__2_iFi", AUTO, "Bar<int>::foo(int)"},
        dem_case{"_16_GLOBAL_$N$foo_c$x", MOX, "{anonymous}::x"},
        dem_case{"foo__16_GLOBAL_$N$foo_ci", MOX, "{anonymous}::foo(int)"},
        dem_case{"foo__XTi_Fi", HP, "foo<int>(int)"},
        dem_case{"__ls__FR7ostreamPFR3ios_R3ios", MOX, "operator<<(ostream &, ios &(*)(ios &))"},
        dem_case{"__t6vector1Zii", MOX, "vector<int>::vector(int)"},
        dem_case{"__vt_Q26Foobar3Foo", MOX, "Foobar::Foo virtual table"},
        dem_case{"_vt$bar", MOX, "bar virtual table"},
        dem_case{"__tiQ23foo3bar", MOX, "foo::bar type_info node"},
        dem_case{"__cm__3fooRC3foo", MOX, "foo::operator, (foo const &)"},
        dem_case{"__sz__3foo", MOX, "foo::operatorsizeof (void)"},
        dem_case{"__rm__3fooi", MOX, "foo::operator->*(int)"},
        dem_case{"foo__3barFi", LUCID, "bar::foo(int)"},
        dem_case{"__ct__3fooFi", LUCID, "foo::foo(int)"},
        dem_case{"foo__FiiiiiiiiiiT10", ARM,
                 "foo(int, int, int, int, int, int, int, int, int, int, int)"},
        dem_case{"foo__FiiiiiiiiiiN210", HP,
                 "foo(int, int, int, int, int, int, int, int, int, int, int, int)"},
        dem_case{"foo__3barFi", DEMOPT_JAVA, "bar.foo"},
        dem_case{"foo__3barFi", DEMOPT_JAVA | DEMOPT_ARG_LISTS, "bar.foo(int)"},
        // cfront styles
        dem_case{"foo__3barFi", ARM, "bar::foo(int)"},
        dem_case{"__ct__3fooFi", ARM, "foo::foo(int)"},
        dem_case{"__dt__3fooFv", ARM, "foo::~foo(void)"},
        dem_case{"__vtbl__3foo", ARM, "foo virtual table"},
        dem_case{"__vtbl__3bar__3foo", ARM, "foo::bar virtual table"}, dem_case{"__2xy", ARM, "xy"},
        dem_case{"__2xy", LUCID, "xy"},
        dem_case{"__sti__foo_c", ARM, "global constructors keyed to foo_c"},
        dem_case{"__std__foo_c", EDG, "global destructors keyed to foo_c"},
        dem_case{"foo__12Bar__pt__2_iFi", ARM, "Bar<int>::foo(int)"},
        dem_case{"foo__13Bar__pt__3_L5Fi", ARM, "Bar<5>::foo(int)"},
        dem_case{"foo__16Bar__pt__6_XiL-3Fi", ARM, "Bar<(int)-3>::foo(int)"},
        dem_case{"foo__3barXTi_Fi", HP, "bar<int>::foo(int)"},
        dem_case{"foo__3barXSP5_Fi", HP, "bar<5>::foo(int)"},
        dem_case{"foo__3barXSN5_Fi", HP, "bar<-5>::foo(int)"},
        dem_case{"foo__3barXUP5_Fi", HP, "bar<5U>::foo(int)"},
        dem_case{"foo__3barXSM_Fi", HP, "bar<-2147483648>::foo(int)"},
        dem_case{"foo__3barXA3baz_Fi", HP, "bar<&baz>::foo(int)"},
        dem_case{"foo__3barXTiTc_Fi", HP, "bar<int,char>::foo(int)"},
        dem_case{"foo__L1_3barFi", HP, "bar::foo(int)"},
        dem_case{"foo__3barFi_2", HP, "bar::foo(int)"},
        dem_case{"foo__3barFi", EDG, "bar::foo(int)"}, dem_case{"foo__3bar", EDG, "bar::foo(void)"},
        dem_case{"foo__3bar", ARM, "bar::foo"},
        dem_case{"foo__12Bar__tm__2_iFi", EDG, "Bar<int>::foo(int)"},
        dem_case{"Bar__tm__2_i", EDG, "Bar<int>"},
        dem_case{"foo__Q2_2ns3barFi", EDG, "ns::bar::foo(int)"},
        dem_case{"foo__FiT1", ARM, "foo(int, int)"},
        dem_case{"foo__FiN21", ARM, "foo(int, int, int)"}, dem_case{"foo__FiT1", MOX, "<null>"}));

// Repeats count from 0 here: in FiT0 the T0 copies the first argument, while the ARM rows above
// write T1 for it. N20 is two copies of argument 0, and n2 is two more of the type just read.
// Sized integers give their width in hex, so I40 is 64 bits and I_20_ is 32. Declarators are built
// around what they modify, which is why PFi_v, with its return type last, prints as "void
// (*)(int)". The character argument c97 prints as 'a'.
INSTANTIATE_TEST_SUITE_P(
    Types, OldStyle,
    testing::Values(
        dem_case{"foo__FPCcRi", AUTO, "foo(char const *, int &)"},
        dem_case{"foo__FPCcRi", auto_demangling | DEMOPT_ARG_LISTS, "foo(char *, int &)"},
        dem_case{"foo__FiT0", AUTO, "foo(int, int)"},
        dem_case{"foo__FiN20", AUTO, "foo(int, int, int)"},
        dem_case{"foo__Fin2", MOX, "foo(int, int, int)"},
        dem_case{"foo__Fie", AUTO, "foo(int,...)"}, dem_case{"foo__Fe", AUTO, "foo(...)"},
        dem_case{"foo__FPFi_v", AUTO, "foo(void (*)(int))"},
        dem_case{"foo__FA10_i", AUTO, "foo(int [10])"},
        dem_case{"foo__FRA10_i", AUTO, "foo(int (&)[10])"},
        dem_case{"foo__Ft3Bar1Zi", AUTO, "foo(Bar<int>)"},
        dem_case{"foo__Ft3Bar1i5", AUTO, "foo(Bar<5>)"},
        dem_case{"foo__Ft3Bar1b1", AUTO, "foo(Bar<true>)"},
        dem_case{"foo__Ft3Bar1im5", AUTO, "foo(Bar<-5>)"},
        dem_case{"foo__Ft3Bar1c97", AUTO, "foo(Bar<'a'>)"},
        dem_case{"foo__Ft3Bar1d1.5e3", AUTO, "foo(Bar<1.5e3>)"},
        dem_case{"foo__Ft3Bar2ZiZt3Baz1Zc", AUTO, "foo(Bar<int, Baz<char> >)"},
        dem_case{"foo__Ft3Bar1Pi4glob", MOX, "foo(Bar<&glob>)"},
        dem_case{"foo__Ft3Bar1Pi0", MOX, "foo(Bar<0>)"},
        dem_case{"foo__Ft3Bar1iE1pl2W", AUTO, "foo(Bar<(1 + 2)>)"},
        dem_case{"foo__FUsScJd", AUTO, "foo(unsigned short, signed char, __complex double)"},
        dem_case{"foo__FI40", AUTO, "foo(int64_t)"}, dem_case{"foo__FI_20_", AUTO, "foo(int32_t)"},
        dem_case{"foo__Fxlwrf", AUTO, "foo(long long, long, wchar_t, long double, float)"},
        dem_case{"foo__FPM3barFi_i", AUTO, "foo(int (bar::*)(int))"},
        dem_case{"foo__FPM3barCFi_i", AUTO, "foo(int (bar::*)(int) const)"},
        dem_case{"foo__FPO3bar_i", AUTO, "foo(int (bar::*))"},
        dem_case{"foo__FQ23bar3baz", AUTO, "foo(bar::baz)"}, dem_case{"foo__FX01", AUTO, "foo(T0)"},
        dem_case{"foo__Ft3Bar1z1Z3Baz", AUTO, "foo(Bar<template <class> class Baz>)"},
        dem_case{"foo__FPVi", AUTO, "foo(int volatile *)"},
        dem_case{"foo__FPui", AUTO, "foo(int __restrict *)"},
        dem_case{"foo__FCi", AUTO, "foo(int const)"}, dem_case{"foo__FGx", AUTO, "foo(long long)"},
        dem_case{"foo__Ft6JArray1Zi", mox_demangling | DEMOPT_JAVA | DEMOPT_ARG_LISTS,
                 "foo(int[])"},
        dem_case{"foo__FPi", mox_demangling | DEMOPT_JAVA | DEMOPT_ARG_LISTS, "foo(int)"},
        dem_case{"foo__FiT0", auto_demangling, "foo"}));

// Malformed names give null: no messages, no crash, no runaway allocation or loop.
INSTANTIATE_TEST_SUITE_P(
    Malformed, OldStyle,
    testing::Values(
        dem_case{"", AUTO, "<null>"}, dem_case{"foo", AUTO, "<null>"},
        dem_case{"__not_mangled", AUTO, "<null>"},
        dem_case{"__not_mangled_either__", AUTO, "<null>"}, dem_case{"foo__", AUTO, "<null>"},
        dem_case{"foo__99bar", AUTO, "<null>"}, dem_case{"foo__FT5", AUTO, "<null>"},
        dem_case{"foo__Q0", AUTO, "<null>"}, dem_case{"foo__Q_99999999_", AUTO, "<null>"},
        dem_case{"foo__FQ9", AUTO, "<null>"}, dem_case{"__thunk_", AUTO, "<null>"},
        dem_case{"__thunk_4", AUTO, "<null>"}, dem_case{"foo__Ft3Bar9Zi", AUTO, "<null>"},
        dem_case{"foo__Ft3Bar1b2", AUTO, "<null>"}, dem_case{"foo__Ft3Bar1c0", AUTO, "<null>"},
        dem_case{"foo__FB0", AUTO, "<null>"}, dem_case{"foo__Fn0", AUTO, "<null>"},
        dem_case{"foo__Fin", AUTO, "<null>"}, dem_case{"foo__FiN99999999_0", AUTO, "<null>"},
        dem_case{"foo__FiN2147483648_0", AUTO, "<null>"},
        dem_case{"foo__Fi99999999999", AUTO, "<null>"}, dem_case{"foo__FPM3bar", AUTO, "<null>"},
        dem_case{"foo__FM3barF", AUTO, "<null>"}, dem_case{"foo__FiEi", AUTO, "<null>"},
        dem_case{"foo__Ft3Bar1iE1", AUTO, "<null>"},
        dem_case{"foo__Ft3Bar1iE1xx2W", AUTO, "<null>"},
        dem_case{"foo__FI_123456789012345678901234567890123456789_", AUTO, "<null>"},
        dem_case{"foo__Ft3Bar1z9", AUTO, "<null>"}, dem_case{"foo__Ftz", AUTO, "<null>"},
        dem_case{"_vt$99foo$", AUTO, "<null>"}, dem_case{"_3foo", AUTO, "<null>"},
        dem_case{"_99foo$x", AUTO, "<null>"}, dem_case{"__vtbl__99foo", ARM, "<null>"},
        dem_case{"__ti3fooi", AUTO, "<null>"}, dem_case{"_$_", AUTO, "<null>"},
        dem_case{"foo__3barXA99", HP, "bar<>::foo"}, dem_case{"foo__L1", HP, "<null>"},
        dem_case{"foo__L1", ARM, "<null>"}, dem_case{".__3foo", MOX, "<null>"},
        dem_case{"foo__7Bar__S0_Fi", AUTO, "<null>"}, dem_case{"foo__7Bar__S0_Fi", EDG, "<null>"}));

// Very deep names must come back as null rather than use up the stack. Three kinds of nesting are
// tried, because each can recurse through a different part of the grammar.
TEST(OldStyle, NestingIsBounded) {
  std::string deep = "foo__F";
  // Each "PF" opens a pointer to function inside the argument list of the one before, which makes
  // 5000 levels.
  for (int i = 0; i < 5000; i++)
    deep += "PF";
  deep += "i_v";
  EXPECT_EQ(old_style(deep.c_str(), AUTO), null_result);

  // Each prefix wraps the whole rest of the name. Two of them are accepted in
  // ShallowNestingStillWorks, so it is the depth that gets this name rejected.
  std::string thunks;
  for (int i = 0; i < 1000; i++)
    thunks += "__thunk_1_";
  thunks += "foo__3bar";
  EXPECT_EQ(old_style(thunks.c_str(), AUTO), null_result);

  // Every level is a Bar whose single type argument is the next Bar, down to int. The name is well
  // formed, so null here can come only from a limit.
  std::string templates = "foo__F";
  for (int i = 0; i < 1000; i++)
    templates += "t3Bar1Z";
  templates += "i";
  EXPECT_EQ(old_style(templates.c_str(), AUTO), null_result);
}

// Repeats of back references that themselves hold repeats would grow the work exponentially.
TEST(OldStyle, WorkIsBounded) {
  // Each of the four function types takes 1024 copies of the argument before it. The first holds
  // 1024 ints and the second 1024 * 1024, so the fourth would expand to 1024^4, about 1.1
  // trillion.
  const char *blowup = "foo__FiPFN1024_0_vPFN1024_1_vPFN1024_2_vPFN1024_3_v";
  EXPECT_EQ(old_style(blowup, AUTO), null_result);
  // A good name gives a bare "foo" with these options. Null here shows that the bound still
  // applies when the arguments would not be printed.
  EXPECT_EQ(old_style(blowup, auto_demangling), null_result);

  // The other side of the limit: a large but flat repeat must still work. The leading i gives one
  // int and N1000_0 adds 1000 copies of argument 0, so 1001 are expected. The underscore separates
  // the count from the index.
  std::string many = "foo(int";
  for (int i = 0; i < 1000; i++)
    many += ", int";
  EXPECT_EQ(old_style("foo__FiN1000_0", AUTO), many + ")");
}

TEST(OldStyle, ShallowNestingStillWorks) {
  // The outer thunk is read first and printed first, so the deltas appear in the order of the
  // name, each with its sign turned to minus.
  EXPECT_EQ(old_style("__thunk_1___thunk_2_foo__3bar", AUTO),
            "virtual function thunk (delta:-1) for virtual function thunk (delta:-2) for "
            "bar::foo(void)");
  // The first _v closes the inner PFi and the second closes the outer PF, so each function type
  // gets its own return type.
  EXPECT_EQ(old_style("foo__FPFPFi_v_v", AUTO), "foo(void (*)(void (*)(int)))");
}

TEST(OldStyle, JoinerCanBeReplaced) {
  // The joiner is global and not part of the work area, so it affects later calls in the process
  // until it is set again.
  ostra::set_cplus_marker_for_demangling('#');
  EXPECT_EQ(old_style("_3foo#bar", AUTO), "foo::bar");
  EXPECT_EQ(old_style("_3foo.bar", AUTO), "foo::bar");
  // The third joiner is still "$".
  EXPECT_EQ(old_style("_3foo$bar", AUTO), "foo::bar");
  // Restores the joiner for later tests. The checks above are EXPECT and not ASSERT, so a failure
  // there does not skip this line.
  ostra::set_cplus_marker_for_demangling('$');
  // "#" was accepted a moment ago, so a null now proves that the reset took effect.
  EXPECT_EQ(old_style("_3foo#bar", AUTO), null_result);
}

TEST(OldStyle, OperatorNames) {
  // The callee is told no buffer size, so the caller must leave enough room. The longest result
  // here, "operator char *", needs 15 characters and the terminator.
  char buf[64];
  EXPECT_EQ(ostra::cplus_demangle_opname("__ls", buf, 0), 1);
  EXPECT_STREQ(buf, "operator<<");
  EXPECT_EQ(ostra::cplus_demangle_opname("op$assign_plus", buf, 0), 1);
  EXPECT_STREQ(buf, "operator+=");
  // Whatever follows "op" is read as a type, here Pc, and gives a conversion operator.
  EXPECT_EQ(ostra::cplus_demangle_opname("__opPc", buf, 0), 1);
  EXPECT_STREQ(buf, "operator char *");
  // The letter a before a two-letter code makes the assigning form: pl is +, so apl is +=.
  EXPECT_EQ(ostra::cplus_demangle_opname("__apl", buf, 0), 1);
  EXPECT_STREQ(buf, "operator+=");
  EXPECT_EQ(ostra::cplus_demangle_opname("__xx", buf, 0), 0);
  // Failure also empties the buffer. Otherwise the "operator+=" from the previous call would still
  // be in it and could pass for a result.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ostra::cplus_demangle_opname("foo", buf, 0), 0);

  // The flag chooses between two spellings of the same operator: the short code with
  // DEMOPT_QUALIFIERS, the long name without it.
  EXPECT_STREQ(ostra::cplus_mangle_opname("<<", DEMOPT_QUALIFIERS), "ls");
  EXPECT_STREQ(ostra::cplus_mangle_opname("<<", 0), "alshift");
  // The trailing space belongs to the operator's name, as the "foo::operatorsizeof (void)" row
  // also shows. It has a short code but no long name, so the same lookup without the flag gives
  // null.
  EXPECT_STREQ(ostra::cplus_mangle_opname("sizeof ", DEMOPT_QUALIFIERS), "sz");
  EXPECT_EQ(ostra::cplus_mangle_opname("sizeof ", 0), nullptr);
  EXPECT_EQ(ostra::cplus_mangle_opname("<=>", DEMOPT_QUALIFIERS), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Ada.

struct ada_case {
  const char *mangled;
  // A name that cannot be decoded is expected as the input in angle brackets, not as "<null>":
  // this decoder reports failure in its text.
  const char *expected;
};

void PrintTo(const ada_case &c, std::ostream *os) { *os << '"' << c.mangled << '"'; }

class Ada : public testing::TestWithParam<ada_case> {};

TEST_P(Ada, Decodes) {
  EXPECT_EQ(take(ostra::ada_demangle(GetParam().mangled, 0)), GetParam().expected);
}

// A double underscore becomes a dot and a single one is kept, so a_b__c gives a_b.c. Overload
// numbers at the end are dropped, but digits inside an identifier stay: a__b2__3 gives a.b2.
// Operators such as Oadd come out in quotes. Names with an unknown suffix or an upper-case start
// are returned whole in brackets, while "<x>", which already has them, is not wrapped twice. Near
// misses are listed in pairs: _B12s is stripped, but _B12x makes the whole name undecodable.
INSTANTIATE_TEST_SUITE_P(
    Table, Ada,
    testing::Values(ada_case{"system__img_int__image_integer", "system.img_int.image_integer"},
                    ada_case{"pkg__Oadd", "pkg.\"+\""}, ada_case{"pkg__Oexpon", "pkg.\"**\""},
                    ada_case{"pkg__Oand", "pkg.\"and\""}, ada_case{"pkg__proc__2", "pkg.proc"},
                    ada_case{"pkg___elabs", "pkg'Elab_Spec"},
                    ada_case{"pkg___elabb", "pkg'Elab_Body"}, ada_case{"_ada_main", "main"},
                    ada_case{"Foo", "<Foo>"}, ada_case{"_ada_", "<>"}, ada_case{"<x>", "<x>"},
                    ada_case{"pkg__Oxyz", "<pkg__Oxyz>"}, ada_case{"p__q__2_1", "p.q"},
                    ada_case{"pkg__procXb", "pkg.proc"}, ada_case{"pkg__procX", "pkg.proc"},
                    ada_case{"pkg__procXy", "<pkg__procXy>"}, ada_case{"taskTKB", "task"},
                    ada_case{"pkg__taskTK__inner", "pkg.task.inner"},
                    ada_case{"pkg__taskTKx", "<pkg__taskTKx>"}, ada_case{"pkg__protP", "pkg.prot"},
                    ada_case{"pkg__protN", "pkg.prot"}, ada_case{"pkg__excE", "<pkg__excE>"},
                    ada_case{"pkg__tN1", "<pkg__tN1>"}, ada_case{"pkg__p_B12s", "pkg.p"},
                    ada_case{"pkg__p_E3s", "pkg.p"}, ada_case{"pkg__p_B12x", "<pkg__p_B12x>"},
                    ada_case{"pkg__p.3", "pkg.p"}, ada_case{"pkg__", "<pkg__>"},
                    ada_case{"a_b__c", "a_b.c"}, ada_case{"a_", "<a_>"},
                    ada_case{"a__b2__3", "a.b2"}, ada_case{"", "<>"}));

// ---------------------------------------------------------------------------------------------
// Style table and dispatch.

class Dispatch : public testing::Test {
protected:
  // Runs after each Dispatch test even if a check failed, so a style set in one test cannot leak
  // into the next. The first check in SetStyleKeepsCurrentOnUnknown relies on this when another
  // test ran before it.
  void TearDown() override { ostra::cplus_demangle_set_style(auto_demangling); }
};

TEST(StyleTable, RowsInOrder) {
  // Order matters as well as content, because the table is compared by index. A new style needs a
  // row here at the same position, and the index of the end marker below moves with it.
  const struct {
    const char *name;
    demangling_styles style;
    const char *doc;
  } rows[] = {
      {"none", no_demangling, "Demangling disabled"},
      {"auto", auto_demangling, "Automatic selection based on executable"},
      {"mox", mox_demangling, "MOX (m++) style demangling"},
      {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
      {"arm", arm_demangling, "ARM style demangling"},
      {"hp", hp_demangling, "HP (aCC) style demangling"},
      {"edg", edg_demangling, "EDG style demangling"},
      {"mox-v3", mox_v3_demangling, "MOX (m++) V3 ABI-style demangling"},
      {"java", java_demangling, "Java style demangling"},
      {"moxada", moxada_demangling, "MOXADA style demangling"},
  };
  int i = 0;
  for (const auto &row : rows) {
    EXPECT_STREQ(libostra_demanglers[i].demangling_style_name, row.name);
    EXPECT_EQ(libostra_demanglers[i].demangling_style, row.style);
    EXPECT_STREQ(libostra_demanglers[i].demangling_style_doc, row.doc);
    // The name must also lead back to the same style, so that the table and the lookup cannot
    // drift apart.
    EXPECT_EQ(ostra::cplus_demangle_name_to_style(row.name), row.style);
    i++;
  }
  // Entry 10 follows the ten rows and ends the table. Its null name lets a loop stop without
  // knowing the count.
  EXPECT_EQ(libostra_demanglers[10].demangling_style_name, nullptr);
  EXPECT_EQ(libostra_demanglers[10].demangling_style, unknown_demangling);
}

TEST(StyleTable, LookupByName) {
  // The lookup is case-sensitive and needs the whole name: "mox-v" is refused although "mox-v3"
  // begins with it.
  EXPECT_EQ(ostra::cplus_demangle_name_to_style("AUTO"), unknown_demangling);
  EXPECT_EQ(ostra::cplus_demangle_name_to_style("gnu"), unknown_demangling);
  EXPECT_EQ(ostra::cplus_demangle_name_to_style("mox-v"), unknown_demangling);
  EXPECT_EQ(ostra::cplus_demangle_name_to_style(""), unknown_demangling);
}

TEST_F(Dispatch, SetStyleKeepsCurrentOnUnknown) {
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(ostra::cplus_demangle_set_style(arm_demangling), arm_demangling);
  EXPECT_EQ(current_demangling_style, arm_demangling);
  // The return value reports the refusal, while the current style stays as it was. A caller that
  // ignores the result keeps working with the old style.
  EXPECT_EQ(ostra::cplus_demangle_set_style(unknown_demangling), unknown_demangling);
  EXPECT_EQ(ostra::cplus_demangle_set_style(static_cast<demangling_styles>(3)), unknown_demangling);
  EXPECT_EQ(current_demangling_style, arm_demangling);
  // Turning demangling off is a real style and is accepted, unlike the unknown value, so the two
  // must not be confused.
  EXPECT_EQ(ostra::cplus_demangle_set_style(no_demangling), no_demangling);
  EXPECT_EQ(current_demangling_style, no_demangling);
}

TEST_F(Dispatch, NoneCopiesAnyInput) {
  ostra::cplus_demangle_set_style(no_demangling);
  // A name that could be demangled still comes back unchanged. It has to be a malloc'd copy, since
  // take() frees it.
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), "foo__3barFi");
  EXPECT_EQ(take(ostra::cplus_demangle("_Z3foov", A3)), "_Z3foov");
  // The current style "none" takes effect even though the options name a style.
  EXPECT_EQ(take(ostra::cplus_demangle("", mox_demangling)), "");
}

TEST_F(Dispatch, CurrentStyleMergedOnlyWithoutStyleBits) {
  ostra::cplus_demangle_set_style(mox_demangling);
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), "bar::foo(int)");
  // Under this style __ct has no special meaning and stays an ordinary function name.
  EXPECT_EQ(take(ostra::cplus_demangle("__ct__3fooFi", A3)), "foo::__ct(int)");
  // Same name and same current style, but the options now carry a style bit. It is used instead of
  // the current style, and __ct becomes the constructor.
  EXPECT_EQ(take(ostra::cplus_demangle("__ct__3fooFi", A3 | arm_demangling)), "foo::foo(int)");

  ostra::cplus_demangle_set_style(arm_demangling);
  EXPECT_EQ(take(ostra::cplus_demangle("__ct__3fooFi", A3)), "foo::foo(int)");
  // The _$_ destructor form, accepted with AUTO in the table above, is rejected under ARM. This
  // shows that the current style really reached the engine.
  EXPECT_EQ(take(ostra::cplus_demangle("_$_3foo", A3)), null_result);
}

TEST_F(Dispatch, AdaStyleNeverNull) {
  ostra::cplus_demangle_set_style(moxada_demangling);
  // Callers cannot detect failure by testing for null under this style. They get the name in
  // brackets.
  EXPECT_EQ(take(ostra::cplus_demangle("Foo", A3)), "<Foo>");
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), "<foo__3barFi>");
  EXPECT_EQ(take(ostra::cplus_demangle("pkg__proc", A3)), "pkg.proc");
  // A style bit in the options wins over the Ada setting too, so the old-style engine handles the
  // name.
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3 | mox_demangling)), "bar::foo(int)");
}

TEST_F(Dispatch, AutoTriesTheAbiDemanglerFirst) {
  EXPECT_EQ(take(ostra::cplus_demangle("_Z3fooi", A3)), "foo(int)");
  // The ABI demangler does not take this name, so auto goes on to the old-style engine. Null comes
  // back only when both have refused, as in the last check.
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), "bar::foo(int)");
  EXPECT_EQ(take(ostra::cplus_demangle("_3foo$bar", A3)), "foo::bar");
  EXPECT_EQ(take(ostra::cplus_demangle("not_mangled", A3)), null_result);
}

TEST_F(Dispatch, AbiStyleAloneGivesNullForOldNames) {
  ostra::cplus_demangle_set_style(mox_v3_demangling);
  EXPECT_EQ(take(ostra::cplus_demangle("_Z3fooi", A3)), "foo(int)");
  // The same name succeeds under auto. With this style there is no second attempt by the old-style
  // engine.
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), null_result);
}

TEST_F(Dispatch, JavaRequestSkipsThePlainAbiForm) {
  // The ABI path prints "()" although DEMOPT_ARG_LISTS is not set, while the old-style path below
  // leaves the arguments out with the same options.
  EXPECT_EQ(take(ostra::cplus_demangle("_ZN4java4lang6Object8toStringEv", DEMOPT_JAVA)),
            "java.lang.Object.toString()");
  EXPECT_EQ(take(ostra::cplus_demangle("_ZN4java4lang6Object8toStringEv", A3)),
            "java::lang::Object::toString()");
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", DEMOPT_JAVA)), "bar.foo");

  // Setting Java as the current style has the same effect as asking for it in the options. A3 adds
  // the argument flag, so the old-style name now prints its "(int)".
  ostra::cplus_demangle_set_style(java_demangling);
  EXPECT_EQ(take(ostra::cplus_demangle("_ZN4java4lang6Object8toStringEv", A3)),
            "java.lang.Object.toString()");
  EXPECT_EQ(take(ostra::cplus_demangle("foo__3barFi", A3)), "bar.foo(int)");
}

TEST_F(Dispatch, NullNameGivesNull) { EXPECT_EQ(ostra::cplus_demangle(nullptr, A3), nullptr); }

} // namespace
