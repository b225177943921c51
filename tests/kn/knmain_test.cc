/*
 * Checks what is left on disk when a link ends, by failure or success. Each case prepares files in
 * the parent, then lets EXPECT_EXIT run the exit in a child, where arm sets the globals and
 * registers remove_output. The parent afterwards checks the exit status, stderr and the files. As
 * the globals change only in the child, no case has to restore them.
 */
#include "kn/knmain.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kn/kn.h"
#include "kn/knlang-layout.h"
#include "libostra/xatexit.h"
#include "libostra/xexit.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a new directory of its own, so file names cannot clash between tests.
class OutputFile : public testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(KN_TEST_TMPDIR);
    std::string templ = std::string(KN_TEST_TMPDIR) + "/outputXXXXXX";
    // mkdtemp replaces the X characters in place, so the path is valid only after this call and is
    // copied to dir afterwards.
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
    config.make_executable = true; // no link errors unless a test says so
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
  // Removal must act on the link itself and leave the file it points to.
  fs::create_symlink(dir + "/target", out);
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        xexit(1);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_FALSE(fs::is_symlink(out));
  EXPECT_TRUE(fs::exists(dir + "/target"));

  // A FIFO is neither a regular file nor a link, so it has to survive even though the link claims
  // to have created it.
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

  // The first child removed the file, so it is made again. This child gets past the link errors
  // and needs an output_xof to finish with; the one above exits before that.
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
  // arm leaves deletion switched on, so this also shows that a successful finish_link keeps
  // remove_output from deleting the file. Time and size vary from run to run and are matched by
  // pattern.
  EXPECT_EXIT(
      {
        arm(out.c_str(), true);
        config.stats = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0),
      "^kn: total time in link: [0-9]+\\.[0-9]{6}\nkn: data size [0-9]+\n$");
  EXPECT_TRUE(fs::exists(out));
}

// --force-exe-suffix: copies the output to NAME.exe unless it already ends in .exe or .dll.
TEST_F(OutputFile, ExeSuffixCopyKeepsBothFiles) {
  // The inner braces below close the stream, so the contents are on disk before the child copies
  // them.
  std::string prog = dir + "/prog";
  { std::ofstream(prog) << "contents"; }
  EXPECT_EXIT(
      {
        arm(prog.c_str(), true);
        command_line.force_exe_suffix = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_TRUE(fs::exists(prog));
  std::ifstream copy(prog + ".exe");
  std::string text((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "contents");

  // The suffix is compared without regard to case, so a name ending in .EXE gets no second copy.
  std::string upper = dir + "/tool.EXE";
  make_regular(upper);
  EXPECT_EXIT(
      {
        arm(upper.c_str(), true);
        command_line.force_exe_suffix = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_FALSE(fs::exists(upper + ".exe"));
}

TEST_F(OutputFile, ExeSuffixCopyFailureIsReportedWithoutChangingTheStatus) {
  std::string prog = dir + "/prog";
  make_regular(prog);
  // A directory in the place of the copy makes opening it for writing fail. The child must report
  // that and still exit with 0, as the link itself succeeded.
  fs::create_directory(prog + ".exe"); // the copy cannot be created
  EXPECT_EXIT(
      {
        arm(prog.c_str(), true);
        command_line.force_exe_suffix = true;
        link_info.output_xof = _xof_new_xof();
        finish_link();
      },
      testing::ExitedWithCode(0), "^kn: unable to open for destination of copy `.*/prog.exe'\n$");
  EXPECT_TRUE(fs::exists(prog));
}

} // namespace
