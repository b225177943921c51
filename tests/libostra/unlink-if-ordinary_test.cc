/*
 * Checks on a real file system that unlink_if_ordinary removes only regular files and suitable
 * symbolic links, returning 0 when it removed the name and 1 when it left it alone. The tests run
 * in a scratch directory made anew for each of them and look at the directory after each call.
 * Path resolution by lrealpath and the unit of get_run_time are checked at the end.
 */
#include "libostra/unlink-if-ordinary.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "libostra/getruntime.h"
#include "libostra/lrealpath.h"

namespace {

namespace fs = std::filesystem;

class ScratchDir : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp does not create parent directories, so this one has to exist first.
    fs::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/unlinkXXXXXX";
    // mkdtemp writes the chosen name over the X characters in the string's own buffer, so templ is
    // copied to dir only afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  // Removes symbolic links themselves and does not follow them, so targets outside the directory,
  // such as /dev/null, are not touched.
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const char *leaf) const { return dir + "/" + leaf; }
  std::string dir;
};

void make_file(const std::string &name) {
  int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
}

TEST_F(ScratchDir, RemovesRegularFilesAndSymlinksOnly) {
  make_file(path("out"));
  EXPECT_EQ(unlink_if_ordinary(path("out").c_str()), 0);
  EXPECT_FALSE(fs::exists(path("out")));

  // A symbolic link goes, the file it names stays.
  make_file(path("target"));
  fs::create_symlink(path("target"), path("link"));
  EXPECT_EQ(unlink_if_ordinary(path("link").c_str()), 0);
  EXPECT_FALSE(fs::is_symlink(path("link")));
  EXPECT_TRUE(fs::exists(path("target")));

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  EXPECT_EQ(unlink_if_ordinary(path("fifo").c_str()), 1);
  EXPECT_TRUE(fs::is_fifo(path("fifo")));

  fs::create_directory(path("sub"));
  EXPECT_EQ(unlink_if_ordinary(path("sub").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(path("sub")));

  // A missing name also gives 1, so that result does not mean that something is there.
  EXPECT_EQ(unlink_if_ordinary(path("missing").c_str()), 1);
  EXPECT_EQ(unlink_if_ordinary("/dev/null"), 1);
}

// The link is judged by what it leads to, through stat-like resolution: a device, a pipe or a
// directory keeps it in place. A dangling link leads to nothing that needs keeping and is removed.
TEST_F(ScratchDir, KeepsLinksToWhatIsNoFile) {
  // A link to a device or a pipe (as /dev/stdout is) stays; a dangling one goes.
  fs::create_symlink("/dev/null", path("to-null"));
  EXPECT_EQ(unlink_if_ordinary(path("to-null").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(path("to-null")));

  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_symlink(path("fifo"), path("to-fifo"));
  EXPECT_EQ(unlink_if_ordinary(path("to-fifo").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(path("to-fifo")));

  fs::create_directory(path("sub"));
  fs::create_symlink(path("sub"), path("to-sub"));
  EXPECT_EQ(unlink_if_ordinary(path("to-sub").c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(path("to-sub")));

  fs::create_symlink(path("nowhere"), path("dangling"));
  EXPECT_EQ(unlink_if_ordinary(path("dangling").c_str()), 0);
  EXPECT_FALSE(fs::is_symlink(path("dangling")));
}

TEST_F(ScratchDir, KeepsLinksToFilesTheProcessHasOpen) {
  // /dev/stdout names /proc/self/fd/1: with standard output sent to a file, the
  // link leads to that regular file, and the link is still no file of ours.
  make_file(path("sent-to"));
  int fd = open(path("sent-to").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string fd_link = "/proc/self/fd/" + std::to_string(fd);
  fs::create_symlink(fd_link, path("to-fd"));
  // A relative target, resolved from the scratch directory, which reaches the descriptor in two
  // steps. The link is kept although its first step is only another link.
  fs::create_symlink("to-fd", path("to-link"));
  fs::create_symlink("/dev/fd/" + std::to_string(fd), path("through-dev-fd"));
  for (const char *link : {"to-fd", "to-link", "through-dev-fd"}) {
    EXPECT_EQ(unlink_if_ordinary(path(link).c_str()), 1) << link;
    EXPECT_TRUE(fs::is_symlink(path(link))) << link;
  }
  EXPECT_EQ(unlink_if_ordinary(fd_link.c_str()), 1);
  // The descriptor has to stay open until here, because its /proc entry vanishes on close and the
  // links would then dangle.
  close(fd);
  EXPECT_TRUE(fs::exists(path("sent-to")));
}

TEST_F(ScratchDir, LrealpathResolvesLinksOrCopiesTheName) {
  make_file(path("real"));
  fs::create_symlink(path("real"), path("alias"));
  char *resolved = lrealpath((path("alias")).c_str());
  // The expected name is canonical too, since the scratch directory may itself be reached through
  // a link.
  EXPECT_EQ(std::string(resolved), fs::canonical(path("real")).string());
  free(resolved);
  // A name that cannot be resolved comes back as a copy, so the caller frees the result in both
  // cases.
  char *copy = lrealpath("no/such/file");
  EXPECT_STREQ(copy, "no/such/file");
  free(copy);
}

TEST(GetRunTime, CountsMicroseconds) {
  long start = get_run_time();
  // volatile keeps the compiler from dropping the counting, which the final check depends on.
  volatile unsigned long spin = 0;
  while (get_run_time() - start < 20000)
    spin = spin + 1;
  // 20 ms of CPU took far more than 20 loop turns: the unit is not milliseconds.
  EXPECT_GT(spin, 1000u);
}

} // namespace
