#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/xof/xof_test_support.h"

namespace {

class Cache : public xoftest::WithTestTarget {
protected:
  std::string make_file(const std::string &leaf, const std::string &contents) {
    std::string name = path(leaf);
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    return name;
  }
  static std::string read(xof *abfd, size_t n) {
    std::string buf(n, '\0');
    xof_size_type got = xof_bread(buf.data(), n, abfd);
    buf.resize(got == static_cast<xof_size_type>(-1) ? 0 : got);
    return buf;
  }
  // What a closed output should hold: MODEL with the test format's header in
  // its first bytes, against what the file OUT holds (a byte more is read, so
  // that a longer file shows).
  // Whether the closed output OUT holds MODEL, whose first eight bytes the test
  // format's header replaces.
  static bool file_holds(const std::string &out, std::string model) {
    model.replace(0, 8, std::string("TESTOBJ\0", 8));
    std::string got(model.size() + 1, '\0');
    FILE *f = fopen(out.c_str(), "rb");
    got.resize(f != nullptr ? fread(got.data(), 1, got.size(), f) : 0);
    if (f != nullptr)
      fclose(f);
    return got == model;
  }
};

TEST_F(Cache, MoreFilesThanStreams) {
  const int kFiles = 25;
  std::vector<std::string> names;
  std::vector<xof *> objs;
  for (int i = 0; i < kFiles; i++)
    names.push_back(make_file("in" + std::to_string(i), "file " + std::to_string(i) + " body"));
  for (int i = 0; i < kFiles; i++) {
    xof *abfd = xof_openr(names[i].c_str(), nullptr);
    ASSERT_NE(abfd, nullptr) << i;
    EXPECT_TRUE(abfd->cacheable);
    objs.push_back(abfd);
    EXPECT_LE(xof_cache_open_files, XOF_CACHE_MAX_OPEN);
  }
  // Read the first half of each, in turn, then the rest: every file is reopened
  // at the position it had when the cache closed it.
  for (int i = 0; i < kFiles; i++)
    EXPECT_EQ(read(objs[i], 5), "file ") << i;
  for (int i = 0; i < kFiles; i++) {
    EXPECT_EQ(read(objs[i], 20), std::to_string(i) + " body") << i;
    EXPECT_LE(xof_cache_open_files, XOF_CACHE_MAX_OPEN);
  }
  EXPECT_EQ(xof_cache_open_files, XOF_CACHE_MAX_OPEN);
  for (xof *abfd : objs)
    EXPECT_TRUE(xof_close(abfd));
  EXPECT_EQ(xof_cache_open_files, 0);
  EXPECT_EQ(xof_last_cache, nullptr);
}

// Fills the cache with other readers so that ABFD's stream is closed.
class Crowd {
public:
  Crowd(const std::vector<std::string> &names) {
    for (const std::string &n : names) {
      xof *abfd = xof_openr(n.c_str(), nullptr);
      char c;
      xof_bread(&c, 1, abfd);
      objs.push_back(abfd);
    }
  }
  ~Crowd() {
    for (xof *abfd : objs)
      xof_close(abfd);
  }
  std::vector<xof *> objs;
};

// An object opened over a descriptor cannot be reopened by name: the cache closes others.
TEST_F(Cache, StreamsThatCannotBeReopenedStayOpen) {
  std::string name = make_file("by-fd", "descriptor");
  xof *pinned = xof_fdopenr(name.c_str(), nullptr, open(name.c_str(), O_RDONLY));
  ASSERT_NE(pinned, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  {
    Crowd crowd(names);
    EXPECT_NE(pinned->iostream, nullptr);
    EXPECT_EQ(crowd.objs.front()->iostream, nullptr);
    EXPECT_EQ(xof_cache_open_files, XOF_CACHE_MAX_OPEN);
  }
  EXPECT_EQ(read(pinned, 20), "descriptor");
  EXPECT_TRUE(xof_close(pinned));
}

// A stream used again becomes the most recent: the cache closes the least recent other one.
TEST_F(Cache, UseMakesAStreamTheLastToBeClosed) {
  // Objects borrow their names: these live to the end of the test.
  std::vector<std::string> names;
  for (int i = 0; i <= XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("lru" + std::to_string(i), "lru"));
  std::vector<xof *> objs;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++) {
    objs.push_back(xof_openr(names[i].c_str(), nullptr));
    ASSERT_NE(objs.back(), nullptr);
  }
  EXPECT_EQ(read(objs[0], 1), "l");
  objs.push_back(xof_openr(names.back().c_str(), nullptr));
  ASSERT_NE(objs.back(), nullptr);
  EXPECT_NE(objs[0]->iostream, nullptr);
  EXPECT_EQ(objs[1]->iostream, nullptr);
  for (xof *abfd : objs)
    EXPECT_TRUE(xof_close(abfd));
}

// A relative seek on a closed file starts from the position it was closed at.
TEST_F(Cache, RelativeSeekAfterAReopen) {
  std::string name = make_file("rel", "0123456789");
  xof *abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(read(abfd, 5), "01234");
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  Crowd crowd(names);
  ASSERT_EQ(abfd->iostream, nullptr);
  ASSERT_EQ(xof_seek(abfd, 2, SEEK_CUR), 0);
  EXPECT_EQ(read(abfd, 3), "789");
  EXPECT_TRUE(xof_close(abfd));
}

// The status of an input the cache closed is the one it had while open: asking does not
// reopen the file, for the file itself or for a member read through it; a file that is
// reopened is asked afresh.
TEST_F(Cache, StatusOfAClosedInputNeedsNoReopen) {
  std::string name = make_file("status", "0123456789");
  xof *abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  xof *member = _xof_new_xof_contained_in(abfd);
  ASSERT_NE(member, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  Crowd crowd(names);
  ASSERT_EQ(abfd->iostream, nullptr);
  struct stat st;
  for (xof *asked : {abfd, member}) {
    ASSERT_EQ(xof_stat(asked, &st), 0);
    EXPECT_EQ(st.st_size, 10);
    EXPECT_EQ(xof_get_size(asked), 10);
    EXPECT_EQ(abfd->iostream, nullptr);
  }
  // Grown meanwhile: the reopened stream sees the new size.
  FILE *f = fopen(name.c_str(), "ab");
  fputs("abc", f);
  fclose(f);
  EXPECT_EQ(read(abfd, 2), "01");
  EXPECT_EQ(xof_get_size(abfd), 13);
  EXPECT_TRUE(xof_close(member));
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Cache, CloseAllEmptiesTheRingAndFilesReopen) {
  std::string name_a = make_file("all-a", "aaaa"), name_b = make_file("all-b", "bbbb");
  xof *a = xof_openr(name_a.c_str(), nullptr);
  xof *b = xof_openr(name_b.c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(read(a, 2), "aa");
  EXPECT_TRUE(xof_cache_close_all());
  EXPECT_EQ(xof_cache_open_files, 0);
  EXPECT_EQ(xof_last_cache, nullptr);
  EXPECT_EQ(a->iostream, nullptr);
  EXPECT_EQ(read(a, 2), "aa");
  EXPECT_EQ(read(b, 4), "bbbb");
  EXPECT_TRUE(xof_close(a));
  EXPECT_TRUE(xof_close(b));
}

TEST_F(Cache, StreamsAreCloseOnExec) {
  std::string name = make_file("cloexec", "x");
  xof *in = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  xof *out = xof_openw(path("cloexec.out").c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  for (xof *abfd : {in, out}) {
    int flags = fcntl(fileno(static_cast<FILE *>(abfd->iostream)), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
  }
  xof_close(in);
  out->format = xof_object;
  xof_close(out);
}

TEST_F(Cache, ReopenedOutputKeepsItsContents) {
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  std::string out = path("out");
  xof *abfd = xof_openw(out.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(xof_bwrite("first-", 6, abfd), 6u);
  EXPECT_EQ(abfd->where, 6u);
  {
    Crowd crowd(names);
    EXPECT_EQ(abfd->iostream, nullptr);
    ASSERT_EQ(xof_bwrite("second", 6, abfd), 6u);
  }
  // Read before the close, whose header would cover the first write.
  ASSERT_EQ(xof_flush(abfd), 0);
  FILE *f = fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 12u);
  fclose(f);
  EXPECT_STREQ(buf, "first-second");
  abfd->format = xof_object;
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Cache, OutputThatCannotBeReopenedIsAnError) {
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  std::string out = path("gone");
  xof *abfd = xof_openw(out.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(xof_bwrite("data", 4, abfd), 4u);
  Crowd crowd(names);
  ASSERT_EQ(abfd->iostream, nullptr);
  // Someone removed the output meanwhile: reopening must not make a new empty file.
  ASSERT_EQ(unlink(out.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(xof_bwrite("more", 4, abfd), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  EXPECT_NE(err.find("reopening " + out + ": "), std::string::npos) << err;
  EXPECT_NE(access(out.c_str(), F_OK), 0);
  abfd->format = xof_object;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(xof_close(abfd));
  testing::internal::GetCapturedStderr();
  xof_close_all_done(abfd);
}

TEST_F(Cache, NonEmptyOutputIsRemovedBeforeItIsWritten) {
  struct Case {
    const char *old_contents;
    bool new_file;
  };
  // An empty file is simply truncated by the open; a non-empty one is removed
  // first, so another name of the old file keeps the old bytes.
  const Case cases[] = {{"old contents", true}, {"", false}};
  for (const Case &c : cases) {
    std::string out = make_file("out", c.old_contents);
    std::string other = path("other");
    ASSERT_EQ(link(out.c_str(), other.c_str()), 0);
    struct stat before, after;
    stat(out.c_str(), &before);
    xof *abfd = xof_openw(out.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
    abfd->format = xof_object;
    ASSERT_TRUE(xof_close(abfd));
    stat(out.c_str(), &after);
    EXPECT_EQ(after.st_ino != before.st_ino, c.new_file) << c.old_contents;
    EXPECT_EQ(after.st_size, 8);
    unlink(other.c_str());
    unlink(out.c_str());
  }
}

TEST_F(Cache, ExistingOutputIsReplaced) {
  std::string out = make_file("existing", "old contents");
  std::string link = path("link");
  ASSERT_EQ(symlink(out.c_str(), link.c_str()), 0);
  // Opening through the symbolic link removes the link, not its target.
  xof *abfd = xof_openw(link.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  abfd->format = xof_object;
  ASSERT_TRUE(xof_close(abfd));
  FILE *f = fopen(out.c_str(), "rb");
  char buf[13] = {};
  fread(buf, 1, 12, f);
  fclose(f);
  EXPECT_STREQ(buf, "old contents");
}

// Writes at scattered places, rewrites inside and across earlier ones, short hops and big
// blocks: the file holds what the same writes in order would leave, holes reading as zeros.
TEST_F(Cache, GatheredWritesLeaveTheFileTheWritesInOrderWould) {
  std::mt19937 rng(7);
  for (int round = 0; round < 8; round++) {
    std::string out = path("gathered" + std::to_string(round));
    xof *abfd = xof_openw(out.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
    std::string model;
    for (int i = 0; i < 3000; i++) {
      // Mostly short pieces near the last one, sometimes far or large.
      size_t at = rng() % 4 == 0 ? rng() % 0x300000 : abfd->where + rng() % 24;
      size_t len = rng() % 50 == 0 ? rng() % 0x90000 : 1 + rng() % 300;
      std::string piece(len, static_cast<char>('a' + i % 26));
      ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
      ASSERT_EQ(xof_bwrite(piece.data(), len, abfd), len);
      if (model.size() < at + len)
        model.resize(at + len, '\0');
      model.replace(at, len, piece);
      // A read sees every write before it.
      if (i % 500 == 0) {
        ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
        EXPECT_EQ(read(abfd, len), piece) << i;
      }
    }
    struct stat st;
    ASSERT_EQ(xof_stat(abfd, &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), model.size());
    abfd->format = xof_object;
    ASSERT_TRUE(xof_close(abfd));
    EXPECT_TRUE(file_holds(out, model)) << "round " << round;
    unlink(out.c_str());
  }
}

// Pieces written a few at a time at each of several places that move forward with short
// hops, as a final link writes each input's sections into their output sections, with now
// and then a rewrite over bytes written before: the file holds what the writes in order leave.
TEST_F(Cache, WritesTakingTurnsAtSeveralPlacesLandInPlace) {
  std::mt19937 rng(11);
  std::string out = path("turns");
  xof *abfd = xof_openw(out.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  std::vector<size_t> cursors = {0x10, 0x40000, 0x41000, 0x200000, 0x280000};
  std::string model;
  for (int i = 0; i < 6000; i++) {
    size_t &cursor = cursors[rng() % (i % 3 == 0 ? cursors.size() : 2)];
    size_t at = rng() % 40 == 0 ? cursor - rng() % 64 : cursor + rng() % 24;
    size_t len = 1 + rng() % 400;
    std::string piece(len, static_cast<char>('a' + i % 26));
    ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
    ASSERT_EQ(xof_bwrite(piece.data(), len, abfd), len);
    if (model.size() < at + len)
      model.resize(at + len, '\0');
    model.replace(at, len, piece);
    cursor = std::max(cursor, at + len);
  }
  abfd->format = xof_object;
  ASSERT_TRUE(xof_close(abfd));
  EXPECT_TRUE(file_holds(out, model));
}

// A short hop after a gathered block over bytes that reached the file before it keeps
// those bytes: only a hop over bytes never written is filled with zeros.
TEST_F(Cache, HopOverBytesWrittenBeforeKeepsThem) {
  std::string out = path("hop");
  xof *abfd = xof_openw(out.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  auto write_at = [&](size_t at, const std::string &bytes) {
    ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
    ASSERT_EQ(xof_bwrite(bytes.data(), bytes.size(), abfd), bytes.size());
  };
  write_at(100, std::string(50, 'z'));
  // A read gives the host what was gathered.
  ASSERT_EQ(xof_seek(abfd, 100, SEEK_SET), 0);
  EXPECT_EQ(read(abfd, 1), "z");
  write_at(0, std::string(100, 'x'));
  write_at(160, std::string(10, 'y'));
  abfd->format = xof_object;
  ASSERT_TRUE(xof_close(abfd));
  std::string model =
      std::string(100, 'x') + std::string(50, 'z') + std::string(10, '\0') + std::string(10, 'y');
  EXPECT_TRUE(file_holds(out, model));
}

// Pieces with small gaps written past the size of a gathered block, then the gaps filled
// in behind them: every byte ends where it was written.
TEST_F(Cache, GapsFilledBehindAFullBlockLandInPlace) {
  std::string out = path("filled");
  xof *abfd = xof_openw(out.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  const size_t piece = 0x2000 - 9, stride = 0x2000, count = 100;
  std::string model(stride * count, '\0');
  for (size_t i = 0; i < count; i++) {
    std::string bytes(piece, static_cast<char>('a' + i % 26));
    ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(i * stride), SEEK_SET), 0);
    ASSERT_EQ(xof_bwrite(bytes.data(), piece, abfd), piece);
    model.replace(i * stride, piece, bytes);
    // The gaps of the pieces written so far, as a final link fills them after each file.
    if (i % 10 == 9)
      for (size_t j = i - 9; j <= i; j++) {
        ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(j * stride + piece), SEEK_SET), 0);
        ASSERT_EQ(xof_bwrite("\x90\x90\x90\x90\x90\x90\x90\x90\x90", 9, abfd), 9u);
        model.replace(j * stride + piece, 9, std::string(9, '\x90'));
      }
  }
  abfd->format = xof_object;
  ASSERT_TRUE(xof_close(abfd));
  EXPECT_TRUE(file_holds(out, model));
}

// Reads at scattered places, small and large, and across the end of the file.
TEST_F(Cache, ReadsAnywhereGiveTheFilesBytes) {
  std::mt19937 rng(11);
  std::string contents(0x50000, '\0');
  for (char &c : contents)
    c = static_cast<char>(rng());
  std::string name = make_file("scattered", contents);
  xof *abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  for (int i = 0; i < 2000; i++) {
    size_t at = rng() % (contents.size() + 16);
    size_t len = rng() % 8 == 0 ? rng() % 0x20000 : rng() % 100;
    ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
    xof_set_error(xof_error_no_error);
    std::string want = at < contents.size() ? contents.substr(at, len) : "";
    EXPECT_TRUE(read(abfd, len) == want) << at << "+" << len;
    EXPECT_EQ(xof_get_error() == xof_error_file_truncated, want.size() < len) << at << "+" << len;
    EXPECT_EQ(xof_tell(abfd), static_cast<file_ptr>(at + want.size()));
  }
  EXPECT_TRUE(xof_close(abfd));
}

// A limit on reading ahead only shortens the windows reads fill: reads before, across and
// past it still give the file's bytes.
TEST_F(Cache, ReadsGiveTheFilesBytesWhateverTheReadAheadLimit) {
  std::mt19937 rng(12);
  std::string contents(0x30000, '\0');
  for (char &c : contents)
    c = static_cast<char>(rng());
  std::string name = make_file("limited", contents);
  xof *abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  for (file_ptr limit :
       {file_ptr{1}, file_ptr{0x100}, file_ptr{0x10003}, file_ptr{0x2fff0}, file_ptr{0x40000}}) {
    _xof_limit_read_ahead(abfd, limit);
    for (int i = 0; i < 500; i++) {
      size_t at = rng() % (contents.size() + 16);
      size_t len = rng() % 8 == 0 ? rng() % 0x18000 : rng() % 300;
      ASSERT_EQ(xof_seek(abfd, static_cast<file_ptr>(at), SEEK_SET), 0);
      std::string want = at < contents.size() ? contents.substr(at, len) : "";
      EXPECT_TRUE(read(abfd, len) == want) << limit << ": " << at << "+" << len;
    }
  }
  _xof_limit_read_ahead(nullptr, 0);
  EXPECT_TRUE(xof_close(abfd));
}

// An archive file holding two members of 60 and 40 bytes after an 8-byte header.
class Members : public Cache {
protected:
  void SetUp() override {
    Cache::SetUp();
    std::string contents = "!<arch>\n" + std::string(60, 'A') + std::string(40, 'B');
    // Names are borrowed: the object refers to this string.
    archive_name = make_file("lib.a", contents);
    archive = xof_openr(archive_name.c_str(), nullptr);
    ASSERT_NE(archive, nullptr);
    archive->format = xof_archive;
    member = _xof_new_xof_contained_in(archive);
    ASSERT_NE(member, nullptr);
    elt.parsed_size = 60;
    member->arelt_data = &elt;
    member->origin = 8;
    member->filename = "a.o";
  }
  void TearDown() override {
    xof_close(member);
    xof_close(archive);
    Cache::TearDown();
  }
  std::string archive_name;
  xof *archive = nullptr, *member = nullptr;
  areltdata elt{};
};

TEST_F(Members, ReadsStopAtTheMembersEnd) {
  struct Case {
    file_ptr at;
    size_t asked;
    std::string got;
    bool truncated;
  };
  const Case cases[] = {
      {0, 100, std::string(60, 'A'), true},
      {30, 40, std::string(30, 'A'), true},
      {50, 10, std::string(10, 'A'), false},
      {60, 1, "", true},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(xof_seek(member, c.at, SEEK_SET), 0);
    xof_set_error(xof_error_no_error);
    EXPECT_EQ(read(member, c.asked), c.got) << c.at << "+" << c.asked;
    EXPECT_EQ(xof_get_error() == xof_error_file_truncated, c.truncated) << c.at;
    EXPECT_EQ(xof_tell(member), c.at + static_cast<file_ptr>(c.got.size()));
  }
  // Past the end the member yields nothing.
  member->where = 70;
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(read(member, 5), "");
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
}

// A member's limit is a place in the member: the archive's stream reads ahead to the
// member's byte there, and reads across it still give the bytes.
TEST_F(Members, ReadAheadLimitOfAMemberLiesInTheMember) {
  _xof_limit_read_ahead(member, 20);
  ASSERT_EQ(xof_seek(member, 10, SEEK_SET), 0);
  EXPECT_EQ(read(member, 5), "AAAAA");
  EXPECT_EQ(read(member, 20), std::string(20, 'A'));
  ASSERT_EQ(xof_seek(archive, 60, SEEK_SET), 0);
  EXPECT_EQ(read(archive, 16), std::string(8, 'A') + std::string(8, 'B'));
  _xof_limit_read_ahead(nullptr, 0);
}

// Members and their archive share one host stream, so their seeks always reach it.
TEST_F(Members, RelativeSeeksAndTheArchivesOwnSeeksReachTheSharedStream) {
  ASSERT_EQ(xof_seek(member, 50, SEEK_SET), 0);
  ASSERT_EQ(xof_seek(member, 5, SEEK_CUR), 0); // relative: not moved by the member's origin
  EXPECT_EQ(xof_tell(member), 55);
  EXPECT_EQ(read(member, 10), "AAAAA");
  // The archive's position is still 0, but the stream is not.
  ASSERT_EQ(archive->where, 0u);
  ASSERT_EQ(xof_seek(archive, 0, SEEK_SET), 0);
  EXPECT_EQ(read(archive, 8), "!<arch>\n");
}

TEST_F(Members, MemberOfAClosedArchiveReopensIt) {
  std::vector<std::string> names;
  for (int i = 0; i < XOF_CACHE_MAX_OPEN; i++)
    names.push_back(make_file("crowd" + std::to_string(i), "c"));
  ASSERT_EQ(xof_seek(member, 10, SEEK_SET), 0);
  {
    Crowd crowd(names);
    ASSERT_EQ(archive->iostream, nullptr);
    EXPECT_EQ(xof_tell(member), 10);
    EXPECT_EQ(read(member, 5), "AAAAA");
  }
  ASSERT_EQ(xof_seek(member, 55, SEEK_SET), 0);
  EXPECT_EQ(read(member, 10), "AAAAA");
}

} // namespace
