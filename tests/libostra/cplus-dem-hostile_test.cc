// Hostile names through the dispatcher, for every style, on a thread with a small stack: each
// request must end with null or a bounded text, and recursion is bounded well below the 8 MiB
// of a main thread.
#include "demangle.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// AddressSanitizer's redzones and unshared stack slots make the demanglers' frames several
// times larger; the bound on their depth is the same.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KN_FRAMES_ARE_LARGE 1
#endif
#endif
#ifdef KN_FRAMES_ARE_LARGE
constexpr size_t kSmallStack = 8 * 256 * 1024;
#else
constexpr size_t kSmallStack = 256 * 1024;
#endif
constexpr int A3 = DEMOPT_ARG_LISTS | DEMOPT_QUALIFIERS;

// The longest text any demangler may build from a name: the ABI printer stops at 4 MiB, the
// old style at 1 MiB and Ada at the name's length plus 2.
size_t longest_result(size_t name_length) { return (4u << 20) + name_length + 2; }

struct request {
  const std::string *name;
  demangling_styles style;
  int options;
  bool done = false;
  bool null = false;
  std::string text;
};

void *run_request(void *arg) {
  auto *r = static_cast<request *>(arg);
  demangling_styles saved = current_demangling_style;
  ostra::cplus_demangle_set_style(r->style);
  char *text = ostra::cplus_demangle(r->name->c_str(), r->options);
  ostra::cplus_demangle_set_style(saved);
  r->null = text == nullptr;
  if (text != nullptr)
    r->text = text;
  free(text);
  r->done = true;
  return nullptr;
}

// Runs one request on a fresh thread whose stack is kSmallStack bytes.
request demangle_on_small_stack(const std::string &name, demangling_styles style, int options) {
  request r{.name = &name, .style = style, .options = options};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  EXPECT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, run_request, &r), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return r;
}

std::string repeat(const char *piece, size_t count) {
  std::string s;
  s.reserve(strlen(piece) * count);
  for (size_t i = 0; i < count; i++)
    s += piece;
  return s;
}

struct hostile_case {
  const char *what;
  std::string name;
};

void PrintTo(const hostile_case &c, std::ostream *os) { *os << c.what; }

std::vector<hostile_case> hostile_names() {
  return {
      {"4 MiB source name", "_Z4194304" + repeat("a", 4u << 20) + "v"},
      {"a million parameters", "_Z1f" + repeat("i", 1u << 20)},
      {"4 MiB of old-style parameters", "foo__F" + repeat("i", 4u << 20)},
      {"4 MiB of junk", repeat("_Z_", (4u << 20) / 3)},
      {"200000 ABI pointers", "_Z1f" + repeat("P", 200000) + "iv"},
      {"one million old-style pointers", "foo__F" + repeat("P", 1000000)},
      {"one million old-style pointers to int", "foo__F" + repeat("P", 1000000) + "i"},
      {"nested ABI templates", "_Z1f" + repeat("I1A", 100000) + repeat("E", 100000)},
      {"nested old-style functions", "foo__F" + repeat("PF", 100000) + "v"},
      {"nested Java arrays", "_ZN4java4lang6Object1fE" + repeat("P6JArrayI", 50000)},
      {"qualified name with a back reference", "foo__FQ2B0_3bar"},
      {"template back reference", "foo__FT5"},
      {"repeat of a missing type", "foo__FN99"},
      {"remembered class out of range", "foo__FB9"},
      {"thunk of nothing", "__thunk_99_x"},
      {"repeat counts of repeats", "foo__Fi" + repeat("N99_0", 1000)},
      {"huge repeat count", "foo__FiN2147483647_0"},
      {"huge qualified count", "foo__FQ_2147483647_3bar"},
      {"huge source length", "_Z2147483647f"},
      {"huge substitution index", "_Z1fS2147483647_"},
      {"huge template parameter", "_Z1fIiEvT2147483647_"},
      {"nested Ada-looking name", "pkg" + repeat("__Oadd", 100000)},
  };
}

class Hostile : public testing::TestWithParam<hostile_case> {};

TEST_P(Hostile, EndsCleanlyInEveryStyle) {
  const std::string &name = GetParam().name;
  for (const demangler_engine *e = libostra_demanglers; e->demangling_style_name != nullptr; e++) {
    for (int options : {A3, 0, DEMOPT_JAVA}) {
      request r = demangle_on_small_stack(name, e->demangling_style, options);
      ASSERT_TRUE(r.done) << e->demangling_style_name;
      EXPECT_LE(r.text.size(), longest_result(name.size()))
          << e->demangling_style_name << " options " << options;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, Hostile, testing::ValuesIn(hostile_names()));

// Back references and counts that point outside what the name defined give no text at all.
TEST(Hostile, OutOfRangeReferencesGiveNull) {
  for (const char *name : {"foo__FQ2B0_3bar", "foo__FT5", "foo__FN99", "foo__FB9", "__thunk_99_x",
                           "_Z1fS2147483647_", "_Z2147483647f"}) {
    for (demangling_styles style : {auto_demangling, mox_demangling, arm_demangling, hp_demangling,
                                    edg_demangling, lucid_demangling}) {
      request r = demangle_on_small_stack(name, style, A3);
      EXPECT_TRUE(r.null) << name << " style " << style;
    }
  }
}

// Each pointer prepends to the text and each retried function name copies the text before it:
// long runs of either stop at the request's work budget instead of taking quadratic time.
TEST(Hostile, LongRunsOfOldStyleWorkGiveNull) {
  std::string pointers = "foo__F" + repeat("P", 1000000) + "i";
  EXPECT_TRUE(demangle_on_small_stack(pointers, mox_demangling, A3).null);
  std::string retries = repeat("_Z_", 1000000);
  EXPECT_TRUE(demangle_on_small_stack(retries, mox_demangling, A3).null);
}

// A deep name still demangles when it is within the bounds, on the same small stack.
TEST(Hostile, ModerateDepthFitsTheSmallStack) {
  std::string abi = "_Z1f" + repeat("P", 200) + "i";
  request r = demangle_on_small_stack(abi, auto_demangling, A3);
  EXPECT_EQ(r.text, "f(int" + repeat("*", 200) + ")");

  std::string old = "foo__F" + repeat("P", 100) + "i";
  r = demangle_on_small_stack(old, mox_demangling, A3);
  EXPECT_EQ(r.text, "foo(int " + repeat("*", 100) + ")");
}

} // namespace
