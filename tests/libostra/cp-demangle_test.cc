/*
 * Feeds mangled names to the demangler and compares the text, the null result or the parse state
 * with what is expected. Three tables drive the parameterized tests, for C++ text, Java text and
 * rejected input, so a new case there is one more row. The tests after them build long or
 * repetitive names in code to reach the limits on nesting and output size. The rest use the
 * callback form, which delivers the text in pieces, then the parser's own functions on hand-filled
 * nodes and caller-supplied storage, and at the end the dispatcher, whose style has to be set
 * before the call.
 */
#include "libostra/cp-demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using ostra::cplus_demangle_v3;
using ostra::java_demangle_v3;

// Text from the demanglers must go to free, not delete, hence a deleter of our own. unique_ptr
// does not call it for null, so a failed call needs no special handling.
struct free_deleter {
  void operator()(char *p) const { std::free(p); }
};
using demangled = std::unique_ptr<char, free_deleter>;

// With both flags _ZNK1A1fEv prints as "A::f() const"; with options 0 the same name prints as
// "A::f".
constexpr int kArgs = DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS; // what the linker passes

// The same name may appear in several rows with different options: _ZNSs4sizeEv gives the short
// std::string form with kArgs and the full basic_string form once DEMOPT_VERBOSE_SUBST is added.
struct demangle_case {
  const char *mangled;
  int options;
  const char *expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of demangle_case. Without it a failing row would be reported as a dump of the struct's bytes,
// which shows pointers and not the name.
void PrintTo(const demangle_case &c, std::ostream *os) {
  *os << c.mangled << " with options " << c.options;
}

// The plain TEST cases further down use this suite name too. They do not clash, because the
// parameterized ones are registered with the instantiation's prefix, as Names/DemangleTest.
class DemangleTest : public testing::TestWithParam<demangle_case> {};

TEST_P(DemangleTest, PrintsExpectedText) {
  const demangle_case &c = GetParam();
  demangled got(cplus_demangle_v3(c.mangled, c.options));
  ASSERT_NE(got, nullptr);
  // Spacing counts as well: the blank in "A<int> >" and the one in "(&) [10]" are part of the
  // expected text.
  EXPECT_STREQ(got.get(), c.expected);
}

// In _ZN1AIiE1fIcEEvT_ a number gives the length of the name behind it, N...E encloses a qualified
// name and I...E template arguments, so the name is A<int>::f<char>. The v after it is the return
// type, present because f is a template, and T_ is the first argument of the innermost template,
// char. S_, S0_, S1_ refer back to earlier parts in order of appearance: in _Z3maxIiET_S0_S0_ the
// candidates are max and then T_, so both S0_ print int.
const demangle_case kNames[] = {
    // Plain, nested and special names.
    {"_Z1fv", kArgs, "f()"},
    {"_Z1fv", 0, "f"},
    {"_Z1fv.x", 0, "f"},
    {"_ZNK1A1fEv", kArgs, "A::f() const"},
    {"_ZNK1A1fEv", 0, "A::f"},
    {"_ZNrVK1A1fEv", kArgs, "A::f() const volatile restrict"},
    // Ref-qualifiers follow the cv-qualifiers of a member function and of its type.
    {"_ZNKR1A1fEv", kArgs, "A::f() const &"},
    {"_ZNO1A1fEi", kArgs, "A::f(int) &&"},
    {"_ZNKR1A1fEv", 0, "A::f"},
    {"_ZNKR1A1fIiEEvT_", kArgs, "void A::f<int>(int) const &"},
    {"_Z1fM1AFviRE", kArgs, "f(void (A::*)(int) &)"},
    {"_Z1fM1AKFvvOE", kArgs, "f(void (A::*)() const &&)"},
    {"_Z1fIKFvvREEvv", kArgs, "void f<void () const &>()"},
    {"_Z1fM1AVKFvvRES1_", kArgs,
     "f(void (A::*)() const volatile &, void (A::*)() const volatile &)"},
    {"_Z1fFvRiE", kArgs, "f(void (int&))"},
    {"_ZN1A1B1C1fEv", kArgs, "A::B::C::f()"},
    {"_ZN12_GLOBAL__N_11fEv", kArgs, "(anonymous namespace)::f()"},
    {"_ZL3foo_2v", kArgs, "foo()"},
    {"_ZN1AC1Ev", kArgs, "A::A()"},
    {"_ZN1AD0Ev", kArgs, "A::~A()"},
    {"_ZN3FooC2ERKS_", kArgs, "Foo::Foo(Foo const&)"},
    {"_ZN1AIiED2Ev", kArgs, "A<int>::~A()"},
    {"_ZN1AC2IiEET_", kArgs, "A::A<int>(int)"},
    {"_ZTV1A", kArgs, "vtable for A"},
    {"_ZTT1A", kArgs, "VTT for A"},
    {"_ZTI1A", kArgs, "typeinfo for A"},
    {"_ZTS1A", kArgs, "typeinfo name for A"},
    {"_ZTF1A", kArgs, "typeinfo fn for A"},
    {"_ZTJ1A", kArgs, "java Class for A"},
    {"_ZTIPKc", kArgs, "typeinfo for char const*"},
    {"_ZTCN1A1BE0_1C", kArgs, "construction vtable for C-in-A::B"},
    {"_ZThn8_N1A1fEv", kArgs, "non-virtual thunk to A::f()"},
    {"_ZTv0_n24_N1A1fEv", kArgs, "virtual thunk to A::f()"},
    {"_ZTch0_h16_N1A1fEv", kArgs, "covariant return thunk to A::f()"},
    {"_ZGVZ4mainE1x", kArgs, "guard variable for main::x"},
    {"_ZGR1x", kArgs, "reference temporary for x"},
    {"_ZGRN4grpc6Status2OKE_", kArgs, "reference temporary for grpc::Status::OK"},
    {"_ZGR1x0_", kArgs, "reference temporary for x"},
    {"_ZTHN1A1xE", kArgs, "TLS init function for A::x"},
    {"_ZTWN2TSIiE2tlE", kArgs, "TLS wrapper function for TS<int>::tl"},
    {"_ZGA1fv", kArgs, "hidden alias for f()"},
    {"_ZGr9_foo$Sbar", kArgs, "java resource foo/bar"},
    {"_ZGr7_a$$b$_", kArgs, "java resource a$b."},
    {"_GLOBAL__I_foo", kArgs, "global constructors keyed to foo"},
    {"_GLOBAL__D_foo", kArgs, "global destructors keyed to foo"},
    {"_GLOBAL_$I_foo", 0, "global constructors keyed to foo"},
    // Local names, lambdas and unnamed types.
    {"_ZZ4mainE1x", kArgs, "main::x"},
    {"_ZZN1A1fEvE1x_0", kArgs, "A::f()::x"},
    {"_ZZZ1fvEN1A1gEvE1x", kArgs, "f()::A::g()::x"},
    {"_ZZ1fvEs", kArgs, "f()::string literal"},
    {"_ZZ1fvEs_0", kArgs, "f()::string literal"},
    {"_ZZ1fvENK1A1gEv", kArgs, "f()::A::g() const"},
    {"_ZZ1fvENK1A1gEv", 0, "f()::A::g"},
    {"_ZZ1fvEd_NK1A1gEv", kArgs, "f()::{default arg#1}::A::g() const"},
    {"_ZZ4mainENKUlvE_clEv", kArgs, "main::{lambda()#1}::operator()() const"},
    {"_Z1fN1AUliE0_E", kArgs, "f(A::{lambda(int)#2})"},
    {"_Z1fN1AUt_E", kArgs, "f(A::{unnamed type#1})"},
    // A closure or unnamed type is counted for substitutions once, as the name around it.
    {"_Z1gIZN1n2mkEvEUllE_iEvT_T0_PS2_PS3_", kArgs,
     "void g<n::mk()::{lambda(long)#1}, int>(n::mk()::{lambda(long)#1}, int, "
     "n::mk()::{lambda(long)#1}*, int*)"},
    {"_ZN3BoxIZN1n2mkEvEUllE_E3putIiEEvT_S1_PS4_", kArgs,
     "void Box<n::mk()::{lambda(long)#1}>::put<int>(int, n::mk()::{lambda(long)#1}, int*)"},
    {"_Z1gIN1AUt_ENS0_Ut0_EEvT_T0_PS3_PS4_", kArgs,
     "void g<A::{unnamed type#1}, A::{unnamed type#2}>(A::{unnamed type#1}, "
     "A::{unnamed type#2}, A::{unnamed type#1}*, A::{unnamed type#2}*)"},
    // ABI tags follow the name they tag; a constructor still names its class.
    {"_Z3fooB5cxx11v", kArgs, "foo[abi:cxx11]()"},
    {"_ZNK4llvm9StringRef3strB5cxx11Ev", kArgs, "llvm::StringRef::str[abi:cxx11]() const"},
    {"_Z3fooB1aB1bv", kArgs, "foo[abi:a][abi:b]()"},
    {"_Z3fooB5cxx11IiET_v", kArgs, "int foo[abi:cxx11]<int>()"},
    {"_ZN1AB3tag1fES_", kArgs, "A[abi:tag]::f(A[abi:tag])"},
    {"_ZN1AB1tC1Ev", kArgs, "A[abi:t]::A()"},
    // Builtin, qualified and compound types.
    {"_Z1fPKc", kArgs, "f(char const*)"},
    {"_Z1fPVKi", kArgs, "f(int const volatile*)"},
    {"_Z1fRKPi", kArgs, "f(int* const&)"},
    {"_Z1fOi", kArgs, "f(int&&)"},
    {"_Z1fCd", kArgs, "f(double complex)"},
    {"_Z1fGf", kArgs, "f(float imaginary)"},
    {"_Z1fgnoe", kArgs, "f(__float128, __int128, unsigned __int128, long double)"},
    {"_Z1fahstjmxyw", kArgs,
     "f(signed char, unsigned char, short, unsigned short, unsigned int, unsigned long, long "
     "long, unsigned long long, wchar_t)"},
    {"_Z1fDfDdDeDhDsDi", kArgs, "f(decimal32, decimal64, decimal128, half, char16_t, char32_t)"},
    {"_Z1fDnDu", kArgs, "f(decltype(nullptr), char8_t)"},
    {"_Z1fIDnEvT_", kArgs, "void f<decltype(nullptr)>(decltype(nullptr))"},
    {"_Z3fooIiEDav", kArgs, "auto foo<int>()"},
    {"_Z3fooIiEDcv", kArgs, "decltype(auto) foo<int>()"},
    // Builtins are no substitution candidates, these as little as the others.
    {"_Z1fDnPDnS_", kArgs, "f(decltype(nullptr), decltype(nullptr)*, decltype(nullptr)*)"},
    {"_Z5helloPKcz", kArgs, "hello(char const*, ...)"},
    {"_Z1fu3foo", kArgs, "f(foo)"},
    {"_Z1fPU3fooi", kArgs, "f(int foo*)"},
    {"_Z1fDv4_f", kArgs, "f(float __vector(4))"},
    {"_Z1fDF1i0s", kArgs, "f(_Sat _Accum)"},
    {"_Z1fDFs0n", kArgs, "f(short _Fract)"},
    // Function types, arrays and pointers to members.
    {"_Z1fPFviE", kArgs, "f(void (*)(int))"},
    {"_Z1fRFvvE", kArgs, "f(void (&)())"},
    {"_Z1fPFPFivEvE", kArgs, "f(int (*(*)())())"},
    {"_ZN1A1fEPFvRKS_E", kArgs, "A::f(void (*)(A const&))"},
    {"_Z1fRA10_i", kArgs, "f(int (&) [10])"},
    {"_Z1fPA10_A20_i", kArgs, "f(int (*) [10][20])"},
    {"_Z1fPA_i", kArgs, "f(int (*) [])"},
    {"_Z1fRA10_KPi", kArgs, "f(int* const (&) [10])"},
    {"_Z1fRKA10_i", kArgs, "f(int const (&) [10])"},
    {"_Z1fM1Ai", kArgs, "f(int A::*)"},
    {"_Z1fM1AFvvE", kArgs, "f(void (A::*)())"},
    {"_Z1fM1AKFvvE", kArgs, "f(void (A::*)() const)"},
    {"_Z1fPM1AKFivE", kArgs, "f(int (A::**)() const)"},
    // A function type with nothing around it prints one parameter list, not two.
    {"_ZTIFvvE", kArgs, "typeinfo for void ()"},
    {"_Z1fFviE", kArgs, "f(void (int))"},
    {"_Z1fIFvvEEvv", kArgs, "void f<void ()>()"},
    {"_Z1fSt8functionIFiPKcEE", kArgs, "f(std::function<int (char const*)>)"},
    {"_ZTIFPFivEvE", kArgs, "typeinfo for int (*())()"},
    // Qualifiers of a function type follow its parameters, and the unqualified type is no
    // substitution candidate of its own.
    {"_ZTIKFvvE", kArgs, "typeinfo for void () const"},
    {"_Z1fIVKFvvEEvv", kArgs, "void f<void () const volatile>()"},
    {"_Z2h21XIKFviEES_IiES_IFviEES2_", kArgs,
     "h2(X<void (int) const>, X<int>, X<void (int)>, X<int>)"},
    {"_ZN3foo3barIiEEPFivEv", kArgs, "int (*foo::bar<int>())()"},
    // Templates and substitutions.
    {"_ZN1A1fIiEEvT_", kArgs, "void A::f<int>(int)"},
    {"_Z1fIiEvv", kArgs, "void f<int>()"},
    {"_Z1fIN1AIiEEEvv", kArgs, "void f<A<int> >()"},
    {"_ZN1AIiE1fIcEEvT_", kArgs, "void A<int>::f<char>(char)"},
    {"_Z3maxIiET_S0_S0_", kArgs, "int max<int>(int, int)"},
    {"_Z1fIA10_iEvRT_", kArgs, "void f<int [10]>(int (&) [10])"},
    {"_Z1fIiEvM1AT_", kArgs, "void f<int>(int A::*)"},
    // A reference to a parameter that stands for a reference collapses.
    {"_Z1fIRiEvOT_", kArgs, "void f<int&>(int&)"},
    {"_Z1fIOiEvOT_", kArgs, "void f<int&&>(int&&)"},
    {"_Z1fIOiEvRT_", kArgs, "void f<int&&>(int&)"},
    {"_Z1fIRKiEvOT_", kArgs, "void f<int const&>(int const&)"},
    {"_Z1fIRA3_iEvOT_", kArgs, "void f<int (&) [3]>(int (&) [3])"},
    {"_Z1fIRiEvPOT_", kArgs, "void f<int&>(int&*)"},
    {"_ZN1AIiE1fIRS0_EEvOT_", kArgs, "void A<int>::f<A<int>&>(A<int>&)"},
    {"_Z1fIIRiOcEEvDpOT_", kArgs, "void f<int&, char&&>(int&, char&&)"},
    {"_ZN5Outer5InnerIiE3fooIcEEvT_", kArgs, "void Outer::Inner<int>::foo<char>(char)"},
    {"_ZNSt6vectorIiSaIiEE9push_backERKi", kArgs,
     "std::vector<int, std::allocator<int> >::push_back(int const&)"},
    {"_ZSt4endlIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_", kArgs,
     "std::basic_ostream<char, std::char_traits<char> >& std::endl<char, "
     "std::char_traits<char> >(std::basic_ostream<char, std::char_traits<char> >&)"},
    {"_ZNSsC1Ev", kArgs,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
    {"_ZNSs4sizeEv", kArgs, "std::string::size()"},
    {"_ZNSs4sizeEv", kArgs | DEMOPT_VERBOSE_SUBST,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
    {"_ZNSdD0Ev", kArgs, "std::basic_iostream<char, std::char_traits<char> >::~basic_iostream()"},
    {"_Z1fSoSiSd", kArgs, "f(std::ostream, std::istream, std::iostream)"},
    {"_Z1fSaIcE", kArgs, "f(std::allocator<char>)"},
    {"_ZSt3foov", kArgs, "std::foo()"},
    // Operators and conversions.
    {"_ZN1AplERKS_", kArgs, "A::operator+(A const&)"},
    {"_ZN1AixEi", kArgs, "A::operator[](int)"},
    {"_ZN1AaSERKS_", kArgs, "A::operator=(A const&)"},
    {"_ZN3FoonwEm", kArgs, "Foo::operator new(unsigned long)"},
    {"_ZN3FoodlEPv", kArgs, "Foo::operator delete(void*)"},
    {"_ZNK3FooIiEclEv", kArgs, "Foo<int>::operator()() const"},
    {"_ZN1Av33fooEv", kArgs, "A::operator foo()"},
    {"_ZN1AcviEv", kArgs, "A::operator int()"},
    {"_ZNK1AcvPFvvEEv", kArgs, "A::operator void (*)()() const"},
    {"_ZN1AcvT_IiEEv", kArgs, "A::operator int<int>()"},
    // Literals and expressions.
    {"_Z1fILi5EEvv", kArgs, "void f<5>()"},
    {"_Z1fILj5EEvv", kArgs, "void f<5u>()"},
    {"_Z1fILl5EEvv", kArgs, "void f<5l>()"},
    {"_Z1fILm5EEvv", kArgs, "void f<5ul>()"},
    {"_Z1fILx5EEvv", kArgs, "void f<5ll>()"},
    {"_Z1fILy5EEvv", kArgs, "void f<5ull>()"},
    {"_Z1fILin5EEvv", kArgs, "void f<-5>()"},
    {"_Z1fILb1EEvv", kArgs, "void f<true>()"},
    {"_Z1fILb0EEvv", kArgs, "void f<false>()"},
    {"_Z1fILc65EEvv", kArgs, "void f<(char)65>()"},
    {"_Z1fILd4000000000000000EEvv", kArgs, "void f<(double)[4000000000000000]>()"},
    {"_Z1fIL_Z1gvEEvv", kArgs, "void f<g()>()"},
    {"_Z1fIXadL_Z1gvEEEvv", kArgs, "void f<&(g())>()"},
    {"_Z1AIXplLi1ELi2EEE", kArgs, "A<(1)+(2)>"},
    {"_Z1fIiEDTplfp_fp_ET_", kArgs, "decltype ({parm#1}+{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTgtfp_fp_ET_", kArgs, "decltype (({parm#1}>{parm#1})) f<int>(int)"},
    {"_Z1fIiEDTixfp_fp_ET_", kArgs, "decltype ({parm#1}[{parm#1}]) f<int>(int)"},
    {"_Z1fIiEDTcl1gfp_EET_", kArgs, "decltype (g({parm#1})) f<int>(int)"},
    {"_Z1fIiEDTqufp_fp_fp_ET_", kArgs, "decltype ({parm#1}?{parm#1} : {parm#1}) f<int>(int)"},
    {"_Z1fIiEDTngfp_ET_", kArgs, "decltype (-{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTstT_ET_", kArgs, "decltype (sizeof (int)) f<int>(int)"},
    {"_Z1fIiEDTsrT_1xIiEET_", kArgs, "decltype (int::x<int>) f<int>(int)"},
    {"_Z1fIiEDTdtfp_1xET_", kArgs, "decltype ({parm#1}.x) f<int>(int)"},
    // A qualified name in an expression: plain names and an "E", a type with "srN", a type.
    {"_Z1fIiEDTsr1AE1xET_", kArgs, "decltype (A::x) f<int>(int)"},
    {"_Z1fIiEDTsr1A1BE1xET_", kArgs, "decltype (A::B::x) f<int>(int)"},
    {"_Z1fIiEDTsr1AIiEE1xET_", kArgs, "decltype (A<int>::x) f<int>(int)"},
    {"_Z1fIiEDTsrNT_1aE1bET_", kArgs, "decltype (int::a::b) f<int>(int)"},
    {"_Z1fIiEDTsr1A1xET_", kArgs, "decltype (A::x) f<int>(int)"},
    // The older form read as names would take the "E" that closes the decltype.
    {"_Z1fIiEDTsr1A1xE1y", kArgs, "decltype (A::x) f<int>(y)"},
    {"_Z1fIiEDTsr1A1xE1BIiE", kArgs, "decltype (A::x) f<int>(B<int>)"},
    {"_Z1fIiEDTsr1AE1xE1y", kArgs, "decltype (A::x) f<int>(y)"},
    {"_ZN4llvm10checkedAddIiEENSt9enable_ifIXsr3std9is_signedIT_EE5valueENS_8OptionalIS2_EEE4typeES2_S2_",
     kArgs,
     "std::enable_if<std::is_signed<int>::value, llvm::Optional<int> >::type "
     "llvm::checkedAdd<int>(int, int)"},
    {"_Z1fIiEDTcvT__EET_", kArgs, "decltype ((int)()) f<int>(int)"},
    // Packs.
    {"_Z1fIIEEvv", kArgs, "void f<>()"},
    {"_Z1fIiIidEEvT_DpT0_", kArgs, "void f<int, int, double>(int, int, double)"},
    {"_Z1gIIiiEEvDpPT_", kArgs, "void g<int, int>(int*, int*)"},
    {"_Z1fIiIEEvT_DpT0_", kArgs, "void f<int>(int)"},
    // A decltype, a pack expansion and a vector type count for substitutions.
    {"_Z2ddIiEDTplfp_Li1EET_PS0_PiS3_", kArgs,
     "decltype ({parm#1}+(1)) dd<int>(int, decltype ({parm#1}+(1))*, int*, int*)"},
    {"_Z2ppIJicEEvPFvDpT_EPiS4_", kArgs, "void pp<int, char>(void (*)(int, char), int*, int*)"},
    {"_Z2pqIJicEEv1PIJDpPT_EES0_IJDpS1_EEPiS7_", kArgs,
     "void pq<int, char>(P<int*, char*>, P<int, char>, int*, int*)"},
    {"_Z2vvDv4_fPS_PiS1_", kArgs, "vv(float __vector(4), float __vector(4)*, int*, int*)"},
    // Packs in the current mangling open with "J".
    {"_Z1fIJidcEEvDpT_", kArgs, "void f<int, double, char>(int, double, char)"},
    {"_Z1fIJEEvv", kArgs, "void f<>()"},
    {"_Z1fIiJEEvT_DpT0_", kArgs, "void f<int>(int)"},
    {"_Z1fIJiRcEEvDpOT_", kArgs, "void f<int, char&>(int&&, char&)"},
    {"_ZNSt11_Tuple_implILm0EJicdEE7_M_headERS0_", kArgs,
     "std::_Tuple_impl<0ul, int, char, double>::_M_head(std::_Tuple_impl<0ul, int, char, double>&)"},
    // An empty pack between parameters leaves one separator.
    {"_Z1fIJEEviDpT_i", kArgs, "void f<>(int, int)"},
    {"_Z1fIJEJEEviDpT_DpT0_c", kArgs, "void f<>(int, char)"},
    {"_Z1fIJEiJEEvv", kArgs, "void f<int>()"},
    // An empty pack after a template argument keeps the blank between two ">".
    {"_Z1fI1AIiEIEEvv", kArgs, "void f<A<int> >()"},
    // Bare types.
    {"i", DEMOPT_ACCEPT_TYPES, "int"},
    {"PFivE", DEMOPT_ACCEPT_TYPES, "int (*)()"},
    {"N1A1BE", DEMOPT_ACCEPT_TYPES, "A::B"},
    // Java output.
    {"_ZN4java4lang6Object4waitEx", DEMOPT_JAVA | DEMOPT_ARG_LISTS, "java.lang.Object.wait(long)"},
    {"_ZN4java4lang6Object4waitEx", DEMOPT_JAVA, "java.lang.Object.wait"},
    // Return type after the parameters.
    {"_Z1fIiEiv", DEMOPT_ARG_LISTS | DEMOPT_RETURN_TYPE_LAST, "f<int>()int"},
};

// A row's test is named by its index, the first being Names/DemangleTest.PrintsExpectedText/0, so
// a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Names, DemangleTest, testing::ValuesIn(kNames));

// java_demangle_v3 takes the name alone, so a row carries no options.
struct java_case {
  const char *mangled;
  const char *expected;
};

class JavaDemangleTest : public testing::TestWithParam<java_case> {};

TEST_P(JavaDemangleTest, PrintsJavaText) {
  demangled got(java_demangle_v3(GetParam().mangled));
  // The name goes into the message because java_case has no PrintTo that would show it.
  ASSERT_NE(got, nullptr) << GetParam().mangled;
  EXPECT_STREQ(got.get(), GetParam().expected);
}

// The type codes are the C++ ones but print as Java types: b is boolean, w char, c byte and x
// long, a pointer loses its star, and JArray<int> becomes int[]. In bar__U41_ the hexadecimal 41
// is the character code of A, which gives barA. In 4bar_$ the length covers only "bar_", so the $
// behind it does not show. A J in front of the types says that a return type comes first, and it
// is printed last: Jiv gives "()int".
const java_case kJavaNames[] = {
    {"_ZN4java4lang6Object4waitEx", "java.lang.Object.wait(long)"},
    {"_ZN3Foo1fEbwcxjPS_", "Foo.f(boolean, char, byte, long, unsigned, Foo)"},
    {"_ZN4java4lang6Object1fEP6JArrayIiE", "java.lang.Object.f(int[])"},
    {"_ZN3Foo9bar__U41_Ev", "Foo.barA()"},
    {"_ZN3Foo4bar_$Ev", "Foo.bar_()"},
    {"_ZN3Foo3barEJiv", "Foo.bar()int"},
};

INSTANTIATE_TEST_SUITE_P(Names, JavaDemangleTest, testing::ValuesIn(kJavaNames));

// Options belong to the case because they decide what counts as malformed: _Z1fv.x is rejected
// with kArgs, while kNames has it giving "f" with options 0.
struct reject_case {
  const char *mangled;
  int options;
};

void PrintTo(const reject_case &c, std::ostream *os) {
  *os << c.mangled << " with options " << c.options;
}

class RejectTest : public testing::TestWithParam<reject_case> {};

TEST_P(RejectTest, YieldsNull) {
  demangled got(cplus_demangle_v3(GetParam().mangled, GetParam().options));
  // The message is evaluated only when the check fails, and then got is not null, so get() yields
  // a text that can be streamed.
  EXPECT_EQ(got, nullptr) << got.get();
}

// Indices start one step before the digit 0: T_ is argument 0, T0_ is 1 and T1_ is 2, so T1_ names
// nothing when int is the only argument. The same holds for S_ and S0_. Substitution numbers are
// in base 36, so ZZZZZZZ is 36^7 - 1 = 78364164095, too large for 32 bits; the parser must refuse
// it, since a wrapped value could land on a real candidate.
const reject_case kMalformed[] = {
    {"", kArgs},
    {"f", kArgs},
    {"i", kArgs}, // a type only with DEMOPT_ACCEPT_TYPES
    {"_Z", kArgs},
    {"_Z1fv.x", kArgs}, // trailing input with parameter lists
    {"_Z1", kArgs},
    {"_Z2f", kArgs},            // length beyond the input
    {"_Z0fv", kArgs},           // zero length
    {"_Zn1fv", kArgs},          // negative length
    {"_Z99999999999fv", kArgs}, // length beyond 32 bits
    {"_GLOBAL__I_", kArgs},
    {"_GLOBAL__X_foo", kArgs},
    {"_GLOBAL__X_foo", kArgs | DEMOPT_ACCEPT_TYPES},
    {"_ZNE", kArgs},
    {"_ZN1A", kArgs},
    {"_ZC1Ev", kArgs}, // constructor with no class name
    {"_ZN1AC4Ev", kArgs},
    {"_ZN1AD3Ev", kArgs},
    {"_Z1fS0_", kArgs}, // substitution before a second candidate exists
    {"_Z1fS_", kArgs},  // no candidate at all
    {"_Z1fPiSZZZZZZZ_", kArgs},
    {"_Z1fPiS4294967296_", kArgs},
    {"_Z1fPiS1", kArgs}, // missing "_"
    {"_Z1fJiEvv", kArgs},  // "J" opens a pack, not a template's arguments
    {"_Z3fooBv", kArgs},   // a tag without its name
    {"_ZTH", kArgs},
    {"_ZGR1x0", kArgs}, // a temporary's number without its "_"
    {"_Z1fIiEDTsr1AEET_", kArgs}, // a qualified name without its last name
    {"_Z1fIiEDTsrNT_1a", kArgs},
    {"_ZNRR1A1fEv", kArgs}, // two ref-qualifiers
    {"_Z1fFvREE", kArgs},
    {"_Z3fooB0v", kArgs},
    {"_Z1fIJiEvv", kArgs}, // a pack left open
    {"_Z1fSq", kArgs},   // unknown standard substitution
    {"_Z1fk", kArgs},    // empty builtin rows
    {"_Z1fDx", kArgs},
    {"_Z1fD", kArgs},
    {"_Z1fIiEvT1_", kArgs}, // parameter beyond the arguments
    {"_Z1fT_", kArgs},      // parameter outside any template
    {"_ZTXi", kArgs},
    {"_ZGXi", kArgs},
    {"_ZTC1An1_1B", kArgs}, // negative offset
    {"_ZTh8N1A1fEv", kArgs},
    {"_ZGr1_", kArgs},
    {"_ZGr9_foo$Sba", kArgs},
    {"_ZGr4_a$x", kArgs},
    {"_ZZ1fvE1x_n1", kArgs},
    {"_ZZ1fvEdn_1x", kArgs},
    {"_Z1fIiEDTqq1xET_", kArgs}, // unknown operator
    {"_Z1fIiEDTv51xET_", kArgs}, // extended operator with five operands
    {"_Z1fIiEDTcl", kArgs},
    {"_Z1fILiEEvv", kArgs}, // empty literal
    {"_Z1fILi5", kArgs},
    {"_Z1fDF", kArgs},
    {"_Z1fUlvE_", kArgs},
    {"_Z1fN1AUx_E", kArgs},
    {"_Z1fN1AUt", kArgs},
    {"_Z1fIN1AIiEE", kArgs},
};

INSTANTIATE_TEST_SUITE_P(Malformed, RejectTest, testing::ValuesIn(kMalformed));

// The mangled name ends right after A::x with no types behind it, so there are no parentheses to
// print even though kArgs asks for parameter lists.
TEST(DemangleTest, DataNameWithoutParameters) {
  demangled got(cplus_demangle_v3("_ZN1A1xE", kArgs));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got.get(), "A::x");
}

// Null input gives the same result as a malformed name, so a caller needs one check for both.
TEST(DemangleTest, NullInputYieldsNull) {
  EXPECT_EQ(cplus_demangle_v3(nullptr, kArgs), nullptr);
  EXPECT_EQ(java_demangle_v3(nullptr), nullptr);
}

// A count of zero gives an empty text, because the loop body does not run.
std::string repeat(const char *piece, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += piece;
  return s;
}

// The parser descends one or more levels per repeated piece, so it has to give up at a bound of
// its own before the stack runs out. Null is the required answer, and a crash would take the whole
// test program down.
TEST(DemangleTest, DeepNestingYieldsNullWithoutCrashing) {
  // The inputs nest pointers, function types, template arguments, decltype operators, local names
  // and pack expansions, so that the bound is met along different paths through the parser. In the
  // template one, 50000 of the 50001 E close the lists of A and the last closes the list of f.
  const std::string inputs[] = {
      "_Z1f" + repeat("P", 100000) + "i",
      "_Z1f" + repeat("PFv", 50000) + repeat("E", 50000),
      "_Z1fI" + repeat("1AI", 50000) + "i" + repeat("E", 50001) + "vv",
      "_Z1fIiEDT" + repeat("ng", 50000) + "fp_ET_",
      "_Z" + repeat("Z", 50000) + "1f",
      "_Z1fIX" + repeat("sp", 50000) + "T_EEvv",
  };
  for (const std::string &in : inputs) {
    demangled got(cplus_demangle_v3(in.c_str(), kArgs));
    // The longest input has over 200000 characters, and the first 40 are enough to tell which one
    // failed.
    EXPECT_EQ(got, nullptr) << in.substr(0, 40);
  }
}

// The counterpart to the test above: a depth bound set so low that 200 pointers no longer fit
// would fail here.
TEST(DemangleTest, ModerateNestingStillDemangles) {
  std::string in = "_Z1f" + repeat("P", 200) + "i";
  demangled got(cplus_demangle_v3(in.c_str(), kArgs));
  // The test must stop here on null, because constructing a std::string from a null pointer is
  // undefined.
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got.get()), "f(int" + repeat("*", 200) + ")");
}

// Each parameter points at the previous one through a substitution, so the tree grows deep
// while the parse stays shallow: the printer's own bound must stop it.
TEST(DemangleTest, DeepTreeThroughSubstitutionsFailsThePrint) {
  // Pi is candidate S_ and PS_ is S0_, so the loop can start at index 0. Round i appends a pointer
  // to candidate i, and that pointer becomes candidate i + 1 for the next round. After 1500 rounds
  // the last parameter is an int with 1502 stars, although parsing it takes no more than one
  // pointer and one back reference.
  std::string in = "_Z1fPiPS_";
  for (int i = 0; i < 1500; ++i) {
    std::string digits; // base-36 index of the previous candidate
    int id = i;
    // The body has to run once even for id 0: without a digit the text would be PS_, which refers
    // to the first candidate and not the second.
    do {
      // Digits come out lowest first, hence the insertion at the front. For 1499 the remainders
      // are 23, 5 and 1, which gives N, then 5N, then 15N.
      int d = id % 36;
      digits.insert(digits.begin(), char(d < 10 ? '0' + d : 'A' + d - 10));
      id /= 36;
    } while (id > 0);
    in += "PS" + digits + "_";
  }
  demangled got(cplus_demangle_v3(in.c_str(), kArgs));
  EXPECT_EQ(got, nullptr);
}

// Each class is a template over the previous one twice, so the text doubles per level while
// the name grows by a few characters: 22 levels would print about 50 MB.
TEST(DemangleTest, DoublingThroughSubstitutionsIsCutOff) {
  // A is S_, the template name B is S0_ and B<A, A> is S1_. Each further class adds two
  // candidates, its name and its instance, so the references go up by two: S1_, S3_ and so on to
  // S9_, then SB_, because the numbers are in base 36. After SZ_, which is 35, comes S11_, which
  // is 37. A new level must keep this count, or it refers to a template name in place of the
  // previous class.
  const char *doubling = "_Z1f1A1BIS_S_E1CIS1_S1_E1DIS3_S3_E1EIS5_S5_E1FIS7_S7_E1GIS9_S9_E"
                         "1HISB_SB_E1IISD_SD_E1JISF_SF_E1KISH_SH_E1LISJ_SJ_E1MISL_SL_E"
                         "1NISN_SN_E1OISP_SP_E1PISR_SR_E1QIST_ST_E1RISV_SV_E1SISX_SX_E"
                         "1TISZ_SZ_E1UIS11_S11_E1VIS13_S13_E1WIS15_S15_E";
  demangled got(cplus_demangle_v3(doubling, kArgs));
  EXPECT_EQ(got, nullptr);
  // Four levels print in full.
  demangled small(cplus_demangle_v3("_Z1f1A1BIS_S_E1CIS1_S1_E", kArgs));
  ASSERT_NE(small, nullptr);
  EXPECT_STREQ(small.get(), "f(A, B<A, A>, C<B<A, A>, B<A, A> >)");
}

// A scope written as a class name in front of the last name is first read as plain names and
// then again as a type; forty such scopes nested in each other's arguments still read at once.
TEST(DemangleTest, NestedScopesReadAgainStayCheap) {
  // The name and its expected text are wrapped from the inside outwards in step. After one round
  // expr is sr1AIXfp_EE1x and text is A<{parm#1}>::x: X opens an expression as template argument,
  // the first E closes it and the second closes the list of A.
  std::string expr = "fp_", text = "{parm#1}";
  for (int i = 0; i < 40; ++i) {
    expr = "sr1AIX" + expr + "EE1x";
    text = "A<" + text + ">::x";
  }
  // If the second reading of a scope repeated the second readings inside it, the work would double
  // with each level, about 2^40 steps for forty levels. Such a regression would show as a test
  // that does not finish, not as a wrong text.
  demangled got(cplus_demangle_v3(("_Z1fIiEDT" + expr + "ET_").c_str(), kArgs));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got.get()), "decltype (" + text + ") f<int>(int)");
}

// Gathers what one callback request delivers: the joined text, and the number and greatest length
// of the pieces, which show how it was cut. The text is only ever appended to, so each request
// whose text is compared starts with a fresh object.
struct pieces {
  std::string text;
  int calls = 0;
  size_t longest = 0;
};

// opaque is the address of the pieces object that the test handed to the callback entry point,
// which passes it back with each piece.
void collect(const char *text, size_t length, void *opaque) {
  auto *p = static_cast<pieces *>(opaque);
  // Equality here means that a piece is terminated exactly at its length and has no zero byte
  // before that, so a receiver may treat it as a C string.
  EXPECT_EQ(std::strlen(text), length);
  p->text.append(text, length);
  ++p->calls;
  if (length > p->longest)
    p->longest = length;
}

TEST(DemangleCallbackTest, LongOutputArrivesInPieces) {
  // 30 parameters of a 20-character class name print well over 255 characters.
  std::string name = "20abcdefghijklmnopqrst";
  // S_ is the class name itself, the first candidate, so the 29 references and the name make up
  // the 30 parameters.
  std::string in = "_Z1f" + name + repeat("S_", 29);
  pieces p;
  ASSERT_EQ(ostra::cplus_demangle_v3_callback(in.c_str(), kArgs, collect, &p), 1);
  std::string expected = "f(abcdefghijklmnopqrst";
  for (int i = 0; i < 29; ++i)
    expected += ", abcdefghijklmnopqrst";
  expected += ")";
  EXPECT_EQ(p.text, expected);
  // The text has 2 + 20 + 29 * 22 + 1 = 661 characters. At no more than 255 per piece that takes
  // three: 255, 255 and 151.
  EXPECT_GE(p.calls, 3);
  // Pins the piece size from both sides: a larger buffer would give a longer piece, and handing
  // text on before the buffer is full would leave all of them shorter.
  EXPECT_EQ(p.longest, 255u);
}

TEST(DemangleCallbackTest, EmptyPackAtBufferBoundaryIsTakenBack) {
  // The ", " before an empty pack must be removable even when the buffer was nearly full.
  for (int len = 240; len < 262; ++len) {
    // The text up to "f<int", where the separator for the empty pack would go, has 5 + len + 7
    // characters: 252 for a length of 240 and 255 for 243. The loop thus moves that place across
    // the end of a 255-character piece one character at a time.
    std::string name(size_t(len), 'a');
    // Within the arguments of f, i is int and IE is an empty pack; the next E closes the arguments
    // and the last one the qualified name. T_ is then int, and DpT0_ expands to nothing.
    std::string mangled = "_ZN" + std::to_string(len) + name + "1fIiIEEEvT_DpT0_";
    // Declared inside the loop because collect appends: an object kept across rounds would still
    // hold the previous text.
    pieces p;
    ASSERT_EQ(ostra::cplus_demangle_v3_callback(mangled.c_str(), kArgs, collect, &p), 1);
    EXPECT_EQ(p.text, "void " + name + "::f<int>(int)") << len;
  }
}

TEST(DemangleCallbackTest, FailureReturnsZero) {
  pieces p;
  // After a failure only the return value counts, and p is not looked at. The successful call
  // below gets an object of its own.
  EXPECT_EQ(ostra::cplus_demangle_v3_callback("_Z1fS0_", kArgs, collect, &p), 0);
  EXPECT_EQ(ostra::java_demangle_v3_callback("_Z", collect, &p), 0);
  pieces j;
  ASSERT_EQ(ostra::java_demangle_v3_callback("_ZN4java4lang6Object4waitEx", collect, &j), 1);
  EXPECT_EQ(j.text, "java.lang.Object.wait(long)");
}

// The digit after C or D selects the kind. Zero means "not one", whether the name is of the other
// sort, an ordinary function or no mangled name at all, so the result can be used directly as a
// condition.
TEST(DemangleParserTest, CtorAndDtorKinds) {
  EXPECT_EQ(ostra::is_mox_v3_mangled_ctor("_ZN1AC1Ev"), ostra::mox_v3_complete_object_ctor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_ctor("_ZN1AC2Ev"), ostra::mox_v3_base_object_ctor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_ctor("_ZN1AIiEC3Ev"),
            ostra::mox_v3_complete_object_allocating_ctor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_ctor("_ZN1AD1Ev"), 0);
  EXPECT_EQ(ostra::is_mox_v3_mangled_dtor("_ZN1AD0Ev"), ostra::mox_v3_deleting_dtor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_dtor("_ZN1AD1Ev"), ostra::mox_v3_complete_object_dtor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_dtor("_ZN1AD2Ev"), ostra::mox_v3_base_object_dtor);
  EXPECT_EQ(ostra::is_mox_v3_mangled_dtor("_ZN1A1fEv"), 0);
  EXPECT_EQ(ostra::is_mox_v3_mangled_dtor("junk"), 0);
}

TEST(DemangleParserTest, FillFunctionsCheckTheirOperands) {
  ostra::demangle_component name{}, c{};
  EXPECT_EQ(ostra::cplus_demangle_fill_name(nullptr, "x", 1), 0);
  // An empty name is refused like a null one, so a name node that was filled successfully has at
  // least one character.
  EXPECT_EQ(ostra::cplus_demangle_fill_name(&name, "x", 0), 0);
  EXPECT_EQ(ostra::cplus_demangle_fill_name(&name, nullptr, 1), 0);
  ASSERT_EQ(ostra::cplus_demangle_fill_name(&name, "Ab", 2), 1);
  EXPECT_EQ(name.type, ostra::DEMANGLE_COMPONENT_NAME);
  EXPECT_EQ(ostra::cplus_demangle_fill_extended_operator(&c, -1, &name), 0);
  EXPECT_EQ(ostra::cplus_demangle_fill_extended_operator(&c, 2, nullptr), 0);
  EXPECT_EQ(ostra::cplus_demangle_fill_extended_operator(&c, 2, &name), 1);
  // The casts produce values on either side of the constructor kinds, so the function has to check
  // the kind as well as the pointer. Zero must be refused in particular, because the queries
  // tested above use it for "no constructor".
  EXPECT_EQ(ostra::cplus_demangle_fill_ctor(&c, ostra::mox_v3_ctor_kinds(0), &name), 0);
  EXPECT_EQ(ostra::cplus_demangle_fill_ctor(&c, ostra::mox_v3_ctor_kinds(4), &name), 0);
  EXPECT_EQ(ostra::cplus_demangle_fill_ctor(&c, ostra::mox_v3_base_object_ctor, nullptr), 0);
  // c still holds the extended operator from the successful call above. Filling a node replaces
  // its type, so one node can serve several fills in turn.
  ASSERT_EQ(ostra::cplus_demangle_fill_ctor(&c, ostra::mox_v3_base_object_ctor, &name), 1);
  EXPECT_EQ(c.type, ostra::DEMANGLE_COMPONENT_CTOR);
  EXPECT_EQ(ostra::cplus_demangle_fill_dtor(&c, ostra::mox_v3_dtor_kinds(4), &name), 0);
  ASSERT_EQ(ostra::cplus_demangle_fill_dtor(&c, ostra::mox_v3_deleting_dtor, &name), 1);

  // A hand-built destructor prints through the allocating printer.
  size_t allocated = 99;
  // The third argument is the size estimate. Doubling from 2 gives 4, 8 and 16, and 16 is the
  // first that holds 10; "~Ab" needs only 4 bytes with its terminator, so the buffer has no need
  // to grow.
  std::unique_ptr<char, free_deleter> text(ostra::cplus_demangle_print(0, &c, 10, &allocated));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text.get(), "~Ab");
  EXPECT_EQ(allocated, 16u); // smallest power of two from 2 that holds the estimate

  // A bare argument-list node has no printing rule of its own here.
  ostra::demangle_component args{};
  args.type = ostra::DEMANGLE_COMPONENT_BINARY_ARGS;
  args.u.s_binary.left = &name;
  args.u.s_binary.right = &name;
  allocated = 99;
  EXPECT_EQ(ostra::cplus_demangle_print(0, &args, 0, &allocated), nullptr);
  // A failed print also resets the size, so the value from an earlier successful call does not
  // linger beside a null text.
  EXPECT_EQ(allocated, 0u);
}

TEST(DemangleParserTest, CallerSuppliedStorageParsesAType) {
  const char *type = "PKc";
  ostra::d_info di;
  // This step sets the counts that tell the caller how much storage to provide: for the 3
  // characters of PKc, 6 components and 3 substitution candidates. It has to come before the
  // arrays are attached and the type is parsed.
  ostra::cplus_demangle_init_info(type, 0, std::strlen(type), &di);
  EXPECT_EQ(di.num_comps, 6);
  EXPECT_EQ(di.num_subs, 3);
  // The arrays match the counts checked above, so a longer type text needs both enlarged. di only
  // points to them, so they must stay alive as long as di is in use.
  ostra::demangle_component comps[6];
  ostra::demangle_component *subs[3];
  di.comps = comps;
  di.subs = subs;
  ostra::demangle_component *dc = ostra::cplus_demangle_type(&di);
  ASSERT_NE(dc, nullptr);
  // The root is the outermost part of the type: P comes first in the text, with the qualified char
  // below it.
  EXPECT_EQ(dc->type, ostra::DEMANGLE_COMPONENT_POINTER);
  EXPECT_EQ(di.next_sub, 2); // "Kc" and "PKc"; the builtin is no candidate
  // The parser has moved past all three characters, so the text was one type with nothing left
  // over.
  EXPECT_EQ(*di.n, '\0');
}

} // namespace

namespace {

// The dispatcher's automatic style reaches this demangler first.
TEST(DemangleDispatchTest, AutoStyleUsesTheAbiDemangler) {
  // The style stays set from one call to the next, so the test chooses it itself and does not rely
  // on what ran before. The calls below depend on it, hence an ASSERT.
  ASSERT_EQ(ostra::cplus_demangle_set_style(auto_demangling), auto_demangling);
  demangled got(ostra::cplus_demangle("_ZNK1A1fEv", kArgs));
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got.get(), "A::f() const");
  // DEMOPT_JAVA alone is enough for the parameter list here, whereas the kNames row that passes it
  // straight to cplus_demangle_v3 gets "java.lang.Object.wait" without one.
  demangled java(ostra::cplus_demangle("_ZN4java4lang6Object4waitEx", DEMOPT_JAVA));
  ASSERT_NE(java, nullptr);
  EXPECT_STREQ(java.get(), "java.lang.Object.wait(long)");
}

} // namespace
