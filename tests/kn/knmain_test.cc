#include "kn/knmain.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kn/kn.h"
#include "kn/placeholders.h"
#include "libostra/xatexit.h"
#include "libostra/xexit.h"

namespace {

namespace fs = std::filesystem;

class OutputFile : public testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/outputXXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    out = dir + "/a.out";
  }
  void TearDown() override { fs::remove_all(dir); }
  void make_regular(const std::string &name) {
    int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  // In a child: the exit handler registered as main does, the output named.
  static void arm(const char *name, bool created) {
    program_name = const_cast<char *>("kn");
    output_filename = name;
    delete_output_file_on_failure = created;
    xatexit(remove_output);
  }
  std::string dir, out;
};

TEST_F(OutputFile, FailedExitRemovesTheCreatedOutput) {
  make_regular(out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        xexit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(OutputFile, AFileTheLinkDidNotCreateStays) {
  make_regular(out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), false);
        xexit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(OutputFile, OnlyRegularFilesAndSymlinksAreRemoved) {
  make_regular(dir + "/target");
  fs::create_symlink(dir + "/target", out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        xexit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_TRUE(fs::exists(dir + "/target"));

  std::string fifo = dir + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EXIT(
      {
        arm(fifo.c_str(), true);
        xexit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(OutputFile, LinkErrorsDeleteTheOutputUnlessNoinhibitExec) {
  make_regular(out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        config.make_executable = false;
        finish_link();
      },
      testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::exists(out));

  make_regular(out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        config.make_executable = false;
        force_make_executable = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(OutputFile, SuccessKeepsTheOutputAndReportsStatistics) {
  make_regular(out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        config.make_executable = true;
        config.stats = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0),
      "^kn: total time in link: [0-9]+\\.[0-9]{6}\nkn: data size [0-9]+\n$");
  EXPECT_TRUE(fs::exists(out));
}

} // namespace
