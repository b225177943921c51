/*
 * Drives xof objects through their life: opened by name, descriptor, stream or callbacks, or
 * created in memory, then sought, read, written and closed. The tests share one fixture, and with
 * no target name given they expect its test vector as the default. Most state is set by hand on
 * the object: a close that writes needs a known format first, and what it writes depends on the
 * target, while the permissions it leaves depend on the flags and the umask. The error code is
 * global to the library, so several tests reset it before a call whose failure they check.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/xof/xof_test_support.h"

namespace {

class Objects : public xoftest::WithTestTarget {};

mode_t file_mode(const std::string &name) {
  struct stat st;
  EXPECT_EQ(stat(name.c_str(), &st), 0) << name;
  // The mask drops the file-type bits, so the result compares directly with a value such as 0755.
  // The set-id and sticky bits stay in, so an unexpected one fails the comparison.
  return st.st_mode & 07777;
}

TEST_F(Objects, ExecutableOutputGetsTheExecuteBitsTheUmaskAllows) {
  struct Case {
    mode_t umask;
    flagword flags;
    mode_t want;
  };
  // A plain file starts at 0666 less the umask, and an executable or dynamic object then gains
  // 0111 less the umask. With 027 that is 0640 plus 0110, giving 0750. Relocations alone add no
  // execute bits, so the last row stays at 0644.
  const Case cases[] = {
      {022, OBJ_EXECUTABLE, 0755},     {077, OBJ_EXECUTABLE, 0700},
      {022, OBJ_DYNAMIC_OBJECT, 0755}, {027, OBJ_EXECUTABLE | OBJ_HAS_RELOCS, 0750},
      {022, OBJ_HAS_RELOCS, 0644},
  };
  for (const Case &c : cases) {
    // The umask belongs to the whole process. It stays set across both the open and the close, so
    // either step sees the case's value, and the old one is put back at the end of the round.
    mode_t old = umask(c.umask);
    std::string name = path("out");
    xof *abfd = xof_openw(name.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
    abfd->format = xof_object;
    abfd->flags = c.flags;
    EXPECT_TRUE(xof_close(abfd));
    EXPECT_EQ(file_mode(name), c.want) << std::oct << c.umask << " " << c.flags;
    umask(old);
    // The rounds share one name, and an existing file keeps its mode when it is opened for writing
    // again. Without the unlink a 0755 from one case could leak into the next.
    unlink(name.c_str());
  }
}

TEST_F(Objects, BothDirectionsAndDevicesKeepTheirPermissions) {
  mode_t old = umask(022);
  std::string name = path("rw");
  // The flags and umask below are those that give 0755 in the test above. The one difference is
  // the mode "w+b", which makes the direction both ways, and the close then adds no execute bits.
  xof *abfd = xof_fopen(name.c_str(), nullptr, "w+b", -1);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->direction, both_direction);
  abfd->format = xof_object;
  abfd->flags = OBJ_EXECUTABLE;
  EXPECT_TRUE(xof_close(abfd));
  EXPECT_EQ(file_mode(name), 0644u);

  // The device's mode varies between hosts, so it is read beforehand rather than written as a
  // constant. A privileged run could really change it, which is what the second reading would
  // catch.
  mode_t devnull = file_mode("/dev/null");
  abfd = xof_openw("/dev/null", nullptr);
  ASSERT_NE(abfd, nullptr);
  abfd->format = xof_object;
  abfd->flags = OBJ_EXECUTABLE;
  EXPECT_TRUE(xof_close(abfd));
  EXPECT_EQ(file_mode("/dev/null"), devnull);
  umask(old);
}

TEST_F(Objects, CloseWritesThroughTheTarget) {
  std::string name = path("obj");
  xof *abfd = xof_openw(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &xoftest::test_vec);
  EXPECT_TRUE(abfd->target_defaulted);
  // The unknown format cannot be written: the object stays open.
  EXPECT_FALSE(xof_close(abfd));
  abfd->format = xof_object;
  EXPECT_TRUE(xof_close(abfd));

  abfd = xof_openr(name.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->direction, read_direction);
  // The eight bytes are the seven letters and their terminator. The buffer is not cleared, so the
  // string comparison relies on the file holding the zero byte too.
  char buf[8];
  EXPECT_EQ(xof_bread(buf, 8, abfd), 8u);
  EXPECT_STREQ(buf, "TESTOBJ");
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Objects, OpeningFailures) {
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_openr(path("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  // The file is missing here as well, yet the error names the target: the target is looked up
  // before the file is opened.
  EXPECT_EQ(xof_openr(path("missing").c_str(), "vax-dec-vms"), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_invalid_target);
  // A different error was left by the call before, so finding system_call again shows that this
  // open set it.
  EXPECT_EQ(xof_openw(path("no/such/dir").c_str(), nullptr), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
}

TEST_F(Objects, DescriptorsAndStreams) {
  std::string name = path("data");
  FILE *f = fopen(name.c_str(), "wb");
  fputs("0123456789", f);
  fclose(f);

  int fd = open(name.c_str(), O_RDONLY);
  // The direction follows the access mode of the descriptor: O_RDONLY gives read_direction here
  // and O_RDWR gives both_direction further down.
  xof *abfd = xof_fdopenr(name.c_str(), nullptr, fd);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->direction, read_direction);
  EXPECT_FALSE(abfd->cacheable);
  // No format was set, yet this close succeeds: an object open for reading has nothing to write,
  // unlike the writable one in CloseWritesThroughTheTarget.
  EXPECT_TRUE(xof_close(abfd));

  fd = open(name.c_str(), O_RDWR);
  abfd = xof_fdopenr(name.c_str(), nullptr, fd);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->direction, both_direction);
  // Closing would write the object; only the stream is closed here.
  EXPECT_TRUE(xof_close_all_done(abfd));

  abfd = xof_openstreamr(name.c_str(), nullptr, fopen(name.c_str(), "rb"));
  ASSERT_NE(abfd, nullptr);
  // The host refuses a position before the start as invalid: a truncated file to the caller.
  EXPECT_EQ(xof_seek(abfd, -1, SEEK_SET), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  // The refused seek leaves the position where it was.
  EXPECT_EQ(xof_tell(abfd), 0);
  char buf[4] = {};
  // Three bytes from offset 6 are "678" and move the position to 9. The fourth byte of the cleared
  // buffer ends the string.
  ASSERT_EQ(xof_seek(abfd, 6, SEEK_SET), 0);
  EXPECT_EQ(xof_bread(buf, 3, abfd), 3u);
  EXPECT_STREQ(buf, "678");
  EXPECT_EQ(xof_tell(abfd), 9);
  EXPECT_TRUE(xof_close(abfd));
}

// The closure for the callback tests. The open callback returns it as the stream, so the read and
// close callbacks receive the same object and can count on it. The text is 17 bytes long, with
// "contents" in the last eight, from offset 9.
struct Callbacks {
  std::string data = "callback contents";
  int opens = 0, closes = 0;
};

TEST_F(Objects, CallerCallbacks) {
  Callbacks cb;
  xof *abfd = xof_openr_iovec(
      "iovec", nullptr,
      [](xof *, void *closure) -> void * {
        static_cast<Callbacks *>(closure)->opens++;
        return closure;
      },
      &cb,
      [](xof *, void *stream, void *buf, file_ptr n, file_ptr off) -> file_ptr {
        const std::string &d = static_cast<Callbacks *>(stream)->data;
        // An offset at or past the end is the end of the data, not an error. The test also keeps
        // the subtraction below from going negative.
        if (off >= static_cast<file_ptr>(d.size()))
          return 0;
        // A request is cut to what is left: 8 bytes at offset 9 gives min(8, 17 - 9) = 8, while 8
        // bytes at offset 15 would give 2.
        file_ptr len = std::min<file_ptr>(n, static_cast<file_ptr>(d.size()) - off);
        memcpy(buf, d.data() + off, static_cast<size_t>(len));
        return len;
      },
      [](xof *, void *stream) -> int {
        static_cast<Callbacks *>(stream)->closes++;
        // The close below still returns true, so this 1 is not taken as a failure.
        return 1;
      },
      nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(cb.opens, 1);
  char buf[9] = {};
  ASSERT_EQ(xof_seek(abfd, 9, SEEK_SET), 0);
  EXPECT_EQ(xof_bread(buf, 8, abfd), 8u);
  EXPECT_STREQ(buf, "contents");
  // A refused write reads as a full device, whatever the vector said.
  errno = 0;
  // The count is unsigned, so failure shows as the all-ones value. The cleared errno proves that
  // the ENOSPC comes from this call.
  EXPECT_EQ(xof_bwrite("x", 1, abfd), static_cast<xof_size_type>(-1));
  EXPECT_EQ(xof_get_error(), xof_error_system_call);
  EXPECT_EQ(errno, ENOSPC);
  struct stat st;
  // The 99 is a marker. With the last callback left null, xof_stat still succeeds and has to
  // overwrite the size with 0.
  st.st_size = 99;
  EXPECT_EQ(xof_stat(abfd, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(xof_close(abfd));
  EXPECT_EQ(cb.closes, 1);
}

// Closing a member of a callback archive (as the archive's cache does when a recognition
// attempt fails) leaves the archive's stream open for the next attempt.
TEST_F(Objects, ClosingACallbackMemberLeavesItsArchiveOpen) {
  Callbacks cb;
  xof *archive = xof_openr_iovec(
      "iovec", nullptr, [](xof *, void *closure) -> void * { return closure; }, &cb,
      [](xof *, void *stream, void *buf, file_ptr n, file_ptr off) -> file_ptr {
        const std::string &d = static_cast<Callbacks *>(stream)->data;
        if (off >= static_cast<file_ptr>(d.size()))
          return 0;
        file_ptr len = std::min<file_ptr>(n, static_cast<file_ptr>(d.size()) - off);
        memcpy(buf, d.data() + off, static_cast<size_t>(len));
        return len;
      },
      [](xof *, void *stream) -> int {
        static_cast<Callbacks *>(stream)->closes++;
        return 1;
      },
      nullptr);
  ASSERT_NE(archive, nullptr);
  // Depth 1 is a member directly in the archive, depth 2 a member of that member, so the stream
  // must be found through one link and then through two.
  for (int depth : {1, 2}) {
    xof *outer = _xof_new_xof_contained_in(archive);
    xof *member = depth == 1 ? outer : _xof_new_xof_contained_in(outer);
    char buf[9] = {};
    ASSERT_EQ(xof_seek(member, 9, SEEK_SET), 0);
    EXPECT_EQ(xof_bread(buf, 8, member), 8u);
    EXPECT_STREQ(buf, "contents");
    // Once the link is cut, the close cannot tell from my_archive that the stream belongs to
    // another object, and must still leave it alone.
    member->my_archive = nullptr;
    EXPECT_TRUE(xof_close(member));
    if (depth == 2) {
      outer->my_archive = nullptr;
      EXPECT_TRUE(xof_close(outer));
    }
    EXPECT_EQ(cb.closes, 0);
    // Clearing the buffer keeps the text read through the member from passing for a read through
    // the archive.
    memset(buf, 0, sizeof buf);
    ASSERT_EQ(xof_seek(archive, 9, SEEK_SET), 0);
    EXPECT_EQ(xof_bread(buf, 8, archive), 8u) << depth;
    EXPECT_STREQ(buf, "contents");
    ASSERT_EQ(xof_seek(archive, 0, SEEK_SET), 0);
  }
  EXPECT_TRUE(xof_close(archive));
  // Three member objects were closed over the two rounds, and the single count comes from the
  // archive's own close.
  EXPECT_EQ(cb.closes, 1);
}

TEST_F(Objects, PoolLimits) {
  xof *abfd = new_object();
  ASSERT_NE(abfd, nullptr);
  xof_set_error(xof_error_no_error);
  // The limit is on the size itself: 2^32 bytes are refused. The next request, 2^31 times 4, is
  // 2^33, which still fits in 64 bits and is refused as well; the last product does not fit in 64
  // bits at all.
  EXPECT_EQ(xof_alloc(abfd, 1ULL << 32), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);
  xof_set_error(xof_error_no_error);
  EXPECT_EQ(xof_alloc2(abfd, 1ULL << 31, 4), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_no_memory);
  EXPECT_EQ(xof_zalloc2(abfd, ~0ULL, 2), nullptr);

  // The pool still works after the refusals. A request for zero bytes gives a real pointer and
  // takes up 8 bytes, so two in a row differ.
  char *a = static_cast<char *>(xof_alloc(abfd, 0));
  char *b = static_cast<char *>(xof_alloc(abfd, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 8);
  auto *z = static_cast<unsigned char *>(xof_zalloc2(abfd, 10, 10));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z[99], 0);
  _xof_delete_xof(abfd);
}

// A member reads like its archive: same vectors, and recognition may try every target only
// when it could for the archive.
TEST_F(Objects, MemberTakesItsArchivesVectors) {
  // Trying both values shows that the flag is copied from the archive rather than fixed.
  for (bool defaulted : {true, false}) {
    xof *archive = new_object();
    ASSERT_NE(archive, nullptr);
    archive->iovec = &cache_iovec;
    archive->target_defaulted = defaulted;
    xof *member = _xof_new_xof_contained_in(archive);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->my_archive, archive);
    EXPECT_EQ(member->xvec, &xoftest::test_vec);
    EXPECT_EQ(member->iovec, &cache_iovec);
    EXPECT_EQ(member->iostream, nullptr); // found through the archive by the cache
    EXPECT_EQ(member->direction, read_direction);
    EXPECT_EQ(member->target_defaulted, defaulted);
    // The member points at its archive, so it goes first.
    _xof_delete_xof(member);
    _xof_delete_xof(archive);
  }
}

TEST_F(Objects, CreateWithoutATemplateTakesTheDefaultTarget) {
  xof *abfd = xof_create("fresh", nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &xoftest::test_vec);
  EXPECT_TRUE(abfd->target_defaulted);
  // The format is already set, unlike after xof_openw, where the caller sets it before closing.
  EXPECT_EQ(abfd->format, xof_object);
  _xof_delete_xof(abfd);
}

TEST_F(Objects, FreeingCachedInformationDropsThePool) {
  xof *abfd = new_object();
  ASSERT_NE(abfd, nullptr);
  // A section gives the pool and the section list something to lose, so the null checks below mean
  // something.
  xof_make_section(abfd, ".text");
  EXPECT_TRUE(_xof_free_cached_info(abfd));
  EXPECT_EQ(abfd->memory, nullptr);
  EXPECT_EQ(abfd->sections, nullptr);
  EXPECT_EQ(abfd->section_last, nullptr);
  EXPECT_TRUE(_xof_free_cached_info(abfd)); // nothing left to free
  _xof_delete_xof(abfd);
}

TEST_F(Objects, IdsAreConsecutive) {
  xof *a = new_object();
  xof *b = new_object();
  // The ids are compared with each other because earlier tests in the same process have used up
  // some numbers.
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(a->arch_info, &xof_default_arch_struct);
  EXPECT_EQ(a->section_htab.size, 251u);
  _xof_delete_xof(a);
  _xof_delete_xof(b);
}

TEST_F(Objects, MemoryBackedWriteGrowsWithZeros) {
  xof *abfd = new_object();
  ASSERT_TRUE(xof_make_writable(abfd));
  EXPECT_FALSE(xof_make_writable(abfd));
  // While writing, a position past the end is allowed, and the one byte written at 300 makes the
  // size 301 with zeros in the gap.
  ASSERT_EQ(xof_seek(abfd, 300, SEEK_SET), 0);
  ASSERT_EQ(xof_bwrite("!", 1, abfd), 1u);
  auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
  ASSERT_EQ(bim->size, 301u);
  for (int i = 0; i < 300; i++)
    ASSERT_EQ(bim->buffer[i], 0) << i;
  EXPECT_EQ(bim->buffer[300], '!');
  EXPECT_EQ(xof_tell(abfd), 301);
  EXPECT_EQ(xof_seek(abfd, 0, SEEK_CUR), 0);
  // Seeking before the start fails and keeps the buffer.
  EXPECT_EQ(xof_seek(abfd, -302, SEEK_CUR), -1);
  EXPECT_EQ(xof_seek(abfd, -1, SEEK_SET), -1);
  EXPECT_EQ(xof_tell(abfd), 301);
  EXPECT_EQ(bim->size, 301u);
  EXPECT_EQ(xof_seek(abfd, -301, SEEK_CUR), 0);
  EXPECT_EQ(xof_tell(abfd), 0);
  abfd->format = xof_object;
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Objects, MemoryBackedReadStopsAtTheEnd) {
  xof *abfd = new_object();
  ASSERT_TRUE(xof_make_writable(abfd));
  ASSERT_EQ(xof_bwrite("0123456789", 10, abfd), 10u);
  // Turning the direction by hand keeps the ten raw bytes as they are; xof_make_readable would
  // first write the object through its target. A seek past the end now fails, though the same seek
  // while writing grows the buffer.
  abfd->direction = read_direction;

  EXPECT_EQ(xof_seek(abfd, 10, SEEK_SET), 0); // the end itself is a position
  EXPECT_EQ(xof_seek(abfd, 20, SEEK_SET), -1);
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  EXPECT_EQ(xof_tell(abfd), 10);

  ASSERT_EQ(xof_seek(abfd, 6, SEEK_SET), 0);
  char buf[8] = {};
  // The failed seek above left the same error code, so it is reset to show that the short read
  // sets it again.
  xof_set_error(xof_error_no_error);
  // Seven bytes are asked for at offset 6 of 10, so four come back and the position stops at the
  // end.
  EXPECT_EQ(xof_bread(buf, 7, abfd), 4u);
  EXPECT_STREQ(buf, "6789");
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  EXPECT_EQ(xof_bread(buf, 1, abfd), 0u);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Objects, MemoryObjectWrittenThenRead) {
  xof *templ = new_object();
  xof *abfd = xof_create("mem", templ);
  // The template is gone before the new object is used, so the object must not depend on it.
  _xof_delete_xof(templ);
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->format, xof_object);
  // An object that has not been made writable has no contents to turn round.
  EXPECT_FALSE(xof_make_readable(abfd));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  ASSERT_TRUE(xof_make_writable(abfd));
  // The section and the symbol flag are there to be lost: after the turn the flags, the section
  // count and the lookup by name must all be as for an object not yet recognised.
  xof_make_section(abfd, ".data");
  abfd->flags |= OBJ_HAS_SYMBOLS;

  // Closing the writer's side writes the contents; then they read back.
  ASSERT_TRUE(xof_make_readable(abfd));
  EXPECT_EQ(abfd->direction, read_direction);
  EXPECT_EQ(abfd->flags, static_cast<flagword>(OBJ_MEMORY_BACKED));
  EXPECT_EQ(abfd->section_count, 0u);
  EXPECT_EQ(xof_get_section_by_name(abfd, ".data"), nullptr);
  EXPECT_TRUE(abfd->target_defaulted);
  ASSERT_EQ(xof_seek(abfd, 0, SEEK_SET), 0);
  char buf[8];
  EXPECT_EQ(xof_bread(buf, 8, abfd), 8u);
  EXPECT_STREQ(buf, "TESTOBJ");
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(Objects, StringTableEmit) {
  xof *abfd = new_object();
  ASSERT_TRUE(xof_make_writable(abfd));
  xof_strtab_hash *tab = _xof_xcoff_stringtab_init();
  _xof_stringtab_add(tab, "ab", true, false);
  _xof_stringtab_add(tab, "c", true, false);
  ASSERT_TRUE(_xof_stringtab_emit(abfd, tab));
  auto *bim = static_cast<xof_in_memory *>(abfd->iostream);
  // Each string follows a two-byte length, low byte first, that counts its terminator: "ab" gives
  // 3 and "c" gives 2, so the whole is 2 + 3 + 2 + 2 = 9 bytes.
  const unsigned char want[] = {3, 0, 'a', 'b', 0, 2, 0, 'c', 0};
  ASSERT_EQ(bim->size, sizeof want);
  EXPECT_EQ(memcmp(bim->buffer, want, sizeof want), 0);
  _xof_stringtab_free(tab);
  abfd->format = xof_object;
  EXPECT_TRUE(xof_close(abfd));
}

} // namespace
