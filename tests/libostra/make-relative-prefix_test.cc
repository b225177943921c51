/*
 * Checks how a path is split into components and how an installation prefix is moved to follow the
 * place a program runs from. The split keeps slashes on the components, and the relocation cases
 * depend on that where a bin prefix is compared with a prefix. The PathSearch tests put an
 * executable in a temporary directory and let PATH lead to it.
 */
#include "libostra/make-relative-prefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> components(const char *name) {
  std::vector<std::string> out;
  // Starts at -1 so that a count left unwritten is noticed.
  int count = -1;
  char **dirs = split_directories(name, &count);
  if (dirs == nullptr)
    return out;
  for (char **p = dirs; *p != nullptr; p++)
    out.push_back(*p);
  EXPECT_EQ(count, static_cast<int>(out.size()));
  free_split_directories(dirs);
  return out;
}

TEST(SplitDirectories, ComponentsKeepTheirSlashes) {
  EXPECT_EQ(components("/usr//lib/x"), (std::vector<std::string>{"/", "usr//", "lib/", "x"}));
  EXPECT_EQ(components("a/b/"), (std::vector<std::string>{"a/", "b/"}));
  EXPECT_EQ(components("name"), (std::vector<std::string>{"name"}));
  EXPECT_EQ(split_directories("", nullptr), nullptr);
  free_split_directories(nullptr);
}

struct prefix_case {
  const char *prog, *bin, *prefix, *result; // null result: none
};

// In the first row /, usr/ and cross/ are shared. The bin left over becomes one .. after the
// program's directory, and the rest of the prefix, x86_64-pc-linux/lib, follows.
const prefix_case prefix_cases[] = {
    {"/opt/kit/bin/prog", "/usr/cross/bin", "/usr/cross/x86_64-pc-linux/lib",
     "/opt/kit/bin/../x86_64-pc-linux/lib"},
    // Installed place, bin prefix with its slash: nothing to relocate.
    {"/usr/cross/bin/prog", "/usr/cross/bin/", "/usr/cross/lib", nullptr},
    // Without the slash the last components differ, giving an equivalent path.
    {"/usr/cross/bin/prog", "/usr/cross/bin", "/usr/cross/lib", "/usr/cross/bin/../lib"},
    // Nothing shared between the bin prefix and the prefix.
    {"/opt/bin/prog", "usr/bin", "/lib", nullptr},
};

TEST(MakeRelativePrefix, RelocatesAgainstTheProgramsDirectory) {
  for (const prefix_case &k : prefix_cases) {
    char *result = make_relative_prefix_ignore_links(k.prog, k.bin, k.prefix);
    if (k.result == nullptr)
      EXPECT_EQ(result, nullptr) << k.prog << " " << k.bin;
    else
      EXPECT_STREQ(result, k.result) << k.prog << " " << k.bin;
    free(result);
  }
  EXPECT_EQ(make_relative_prefix(nullptr, "/a", "/b"), nullptr);
}

class PathSearch : public testing::Test {
protected:
  void SetUp() override {
    const char *old = getenv("PATH");
    saved = old != nullptr ? old : "";
    dir = fs::path(KN_TEST_TMPDIR) / "relprefix" / "bin";
    fs::create_directories(dir);
    std::ofstream(dir / "prog") << "";
    // The file is empty; the execute permission lets the search take it for a program.
    fs::permissions(dir / "prog", fs::perms::owner_all);
  }
  // PATH belongs to the whole process, so it is put back for later tests.
  void TearDown() override { setenv("PATH", saved.c_str(), 1); }
  std::string saved;
  fs::path dir;
};

TEST_F(PathSearch, BareNameFoundThroughPathWithoutDoubleSlash) {
  std::string path = "/nonexistent-kn-dir:" + dir.string() + "/";
  setenv("PATH", path.c_str(), 1);
  // Canonical, because the result is expected with symbolic links resolved, and the temporary
  // directory may lie behind one.
  std::string base = fs::canonical(dir.parent_path()).string();
  char *result = make_relative_prefix("prog", "/usr/bin", "/usr/lib");
  EXPECT_STREQ(result, (base + "/bin/../lib").c_str());
  free(result);
}

TEST_F(PathSearch, EmptyProgramNameGivesNone) {
  setenv("PATH", "/nonexistent-kn-dir", 1);
  EXPECT_EQ(make_relative_prefix("", "/usr/bin", "/usr/lib"), nullptr);
  EXPECT_EQ(make_relative_prefix("prog-not-there", "/usr/bin", "/usr/lib"), nullptr);
}

} // namespace
