// ELF core files made here byte by byte: recognition by class, byte order
// and machine, the pseudo-sections and process facts their notes give, and
// the files refused or warned about.
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xof/elf-core.h"
#include "xof/format.h"
#include "xof/libxof.h"

namespace {

using bytes = std::vector<unsigned char>;

// note_area() turns this into a note record: a 12-byte header, the owner with its NUL, then the
// descriptor, the last two padded to 4. With owner "CORE" or "LINUX" the name takes 8 bytes, so
// the descriptor begins 20 bytes into the note. That is the 20 the tests keep adding.
struct note_spec {
  std::string owner; // empty: no name
  uint32_t type;
  bytes desc;
};

// build() appends filesz bytes to the image for this load, while memsz goes into the program
// header alone. A memsz above filesz therefore describes a zero-filled tail that has no bytes in
// the file.
struct load_spec {
  uint64_t vaddr, filesz, memsz;
  uint32_t flags;
};

// A core image: the ELF header, the program headers (one PT_NOTE, then the
// PT_LOADs), the note area, then the loads' bytes.
struct core_image {
  // The defaults describe a little-endian x86-64 core. A test changes what it needs before calling
  // build() or notes_at(), since both compute their offsets from the fields as they stand at that
  // moment.
  bool elf64 = true, little = true;
  uint16_t type = ET_CORE, machine = EM_X86_64;
  std::vector<note_spec> notes;
  std::vector<load_spec> loads;
  // These bytes are zero and count towards the size of the PT_NOTE segment. Fewer than 12 of them
  // cannot hold another note header.
  size_t stray = 0; // bytes after the last note
  uint64_t entry = 0;

  // Stores the low N bytes of V in the image's byte order and grows B with zeros when the field
  // ends past it, so writing at b.size() appends. The 2-byte value 0x3e becomes 3e 00 when little
  // and 00 3e when big.
  void put(bytes &b, size_t off, uint64_t v, int n) const {
    if (b.size() < off + n)
      b.resize(off + n);
    for (int i = 0; i < n; i++)
      b[off + i] = static_cast<unsigned char>(little ? v >> (8 * i) : v >> (8 * (n - 1 - i)));
  }
  // Rounds the size up to a multiple of 4 with zero bytes: 17 becomes 20, and 20 stays. The
  // rounding counts from the start of the buffer, which suits the file as well because notes_at()
  // is itself a multiple of 4.
  static void align4(bytes &b) { b.resize((b.size() + 3) & ~size_t{3}); }

  bytes note_area() const {
    bytes area;
    for (const note_spec &n : notes) {
      size_t o = area.size();
      // The recorded length includes the NUL but not the padding, so "CORE" gives 5. An empty
      // owner gives 0, not 1, and then no NUL is written either.
      uint32_t namesz = n.owner.empty() ? 0 : static_cast<uint32_t>(n.owner.size() + 1);
      put(area, o, namesz, 4);
      put(area, o + 4, n.desc.size(), 4);
      put(area, o + 8, n.type, 4);
      area.insert(area.end(), n.owner.begin(), n.owner.end());
      if (namesz != 0)
        area.push_back(0);
      align4(area);
      area.insert(area.end(), n.desc.begin(), n.desc.end());
      align4(area);
    }
    area.resize(area.size() + stray);
    return area;
  }

  // Where the note area starts.
  size_t notes_at() const {
    // One header is for the PT_NOTE and the others are for the loads. A 64-bit image with one load
    // has its notes at 64 + 2 * 56 = 176, and a 32-bit image without loads has them at 52 + 32 =
    // 84.
    return (elf64 ? 64 : 52) + (1 + loads.size()) * (elf64 ? 56 : 32);
  }

  // The file offsets are worked out before the data is appended, so they hold only because the
  // phdr() calls grow the buffer to exactly notes_at() bytes. A header more or less, or data
  // appended earlier, would shift everything after it.
  bytes build() const {
    size_t ehsize = elf64 ? 64 : 52, phentsize = elf64 ? 56 : 32;
    bytes b(ehsize);
    const unsigned char ident[8] = {0x7f, 'E', 'L', 'F',
                                    static_cast<unsigned char>(elf64 ? ELFCLASS64 : ELFCLASS32),
                                    static_cast<unsigned char>(little ? ELFDATA2LSB : ELFDATA2MSB),
                                    EV_CURRENT, 0};
    memcpy(b.data(), ident, 8);
    put(b, 16, type, 2);
    put(b, 18, machine, 2);
    put(b, 20, EV_CURRENT, 4);
    // The entry address and the two table offsets that follow it are 8 bytes wide in a 64-bit
    // header and 4 in a 32-bit one. The section table offset is left zero.
    int w = elf64 ? 8 : 4;
    put(b, 24, entry, w);
    put(b, 24 + w, ehsize, w); // e_phoff
    // Skips those three fields and the 4-byte flags: 52 for a 64-bit header, 40 for a 32-bit one.
    // The program header size and count of a 64-bit image thus sit at 54 and 56, where later tests
    // overwrite them.
    size_t rest = 24 + 3 * w + 4;
    put(b, rest, ehsize, 2);
    put(b, rest + 2, phentsize, 2);
    put(b, rest + 4, 1 + loads.size(), 2);

    bytes area = note_area();
    size_t offset = notes_at();
    phdr(b, ehsize, PT_NOTE, 0, offset, 0, area.size(), 0, 4);
    offset += area.size();
    // The offset runs on from the end of the notes, so the loop below that appends the contents
    // has to visit the loads in the same order.
    for (size_t i = 0; i < loads.size(); i++) {
      const load_spec &l = loads[i];
      phdr(b, ehsize + (i + 1) * phentsize, PT_LOAD, l.flags, offset, l.vaddr, l.filesz, l.memsz,
           0x1000);
      offset += l.filesz;
    }
    b.insert(b.end(), area.begin(), area.end());
    for (const load_spec &l : loads)
      b.resize(b.size() + l.filesz, 0xcc);
    return b;
  }

  // The two classes order the fields differently: the flags come second in a 64-bit header and
  // next to last in a 32-bit one. The physical address is written as zero in both.
  void phdr(bytes &b, size_t o, uint32_t ptype, uint32_t flags, uint64_t off, uint64_t vaddr,
            uint64_t filesz, uint64_t memsz, uint64_t align) const {
    put(b, o, ptype, 4);
    if (elf64) {
      put(b, o + 4, flags, 4);
      put(b, o + 8, off, 8);
      put(b, o + 16, vaddr, 8);
      put(b, o + 24, 0, 8);
      put(b, o + 32, filesz, 8);
      put(b, o + 40, memsz, 8);
      put(b, o + 48, align, 8);
    } else {
      put(b, o + 4, off, 4);
      put(b, o + 8, vaddr, 4);
      put(b, o + 12, 0, 4);
      put(b, o + 16, filesz, 4);
      put(b, o + 20, memsz, 4);
      put(b, o + 24, flags, 4);
      put(b, o + 28, align, 4);
    }
  }
};

// Builds a zeroed descriptor of SIZE bytes with 32-bit values at the given offsets. Unlike
// core_image::put it is little-endian whatever the image, and each offset plus 4 has to lie within
// SIZE.
bytes words32(std::initializer_list<std::pair<size_t, uint32_t>> at, size_t size) {
  bytes d(size);
  for (auto [off, v] : at)
    for (int i = 0; i < 4; i++)
      d[off + i] = static_cast<unsigned char>(v >> (8 * i));
  return d;
}

// Takes the descriptor by value and returns it, so that calls can be nested to place several
// strings. The NUL is not copied; the zeros already in the descriptor end the text, which must fit
// after AT.
bytes with_text(bytes d, size_t at, const char *text) {
  memcpy(d.data() + at, text, strlen(text));
  return d;
}

// Holds the format strings as passed, with no arguments filled in, so tests can compare only the
// fixed text of a message.
std::vector<std::string> reports;
void record(const char *fmt, ...) { reports.push_back(fmt); }

// Each test writes its image to a file named after itself and opens it through the library.
// SetUp() diverts the library's messages into reports, and TearDown() puts the earlier handler
// back and deletes the file.
class ElfCore : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(KN_TEST_TMPDIR);
    path = std::string(KN_TEST_TMPDIR) + "/elf_core_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    reports.clear();
    saved = xof_set_error_handler(record);
  }
  void TearDown() override {
    xof_set_error_handler(saved);
    if (abfd != nullptr)
      xof_close(abfd);
    std::filesystem::remove(path);
  }

  // Replaces the file and the open handle, so sections and tdata obtained from the previous image
  // must not be used afterwards. KEEP cuts the file to that many bytes; the default keeps the
  // whole image.
  void write(const bytes &image, size_t keep = ~size_t{0}) {
    if (abfd != nullptr)
      xof_close(abfd);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()),
               static_cast<long>(keep < image.size() ? keep : image.size()));
    // The temporary stream above was destroyed at the end of its statement, so the bytes are
    // flushed before the file is opened for reading.
    abfd = xof_openr(path.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
  }

  // The vector that claims IMAGE as a core file, or null.
  const xof_target *recognise(const bytes &image, size_t keep = ~size_t{0}) {
    write(image, keep);
    return xof_check_format(abfd, xof_core) ? abfd->xvec : nullptr;
  }

  asection *section(const char *name) { return xof_get_section_by_name(abfd, name); }

  xof_error_handler_type saved;
  std::string path;
  xof *abfd = nullptr;
};

TEST_F(ElfCore, LinuxX86_64Core) {
  core_image core;
  core.entry = 0x401000;
  core.notes = {
      {"CORE", NT_PRSTATUS, bytes(336)},
      {"CORE", NT_FPREGSET, bytes(512)},
      {"CORE", NT_AUXV, bytes(48)},
      {"LINUX", NT_X86_XSTATE, bytes(64)},
      {"CORE", NT_X86_XSTATE, bytes(8)}, // only an owner "LINUX" gives registers
  };
  // The segment has 0x1000 bytes in the file and 0x3000 in memory, which is why it is looked up
  // below as load1a and load1b. The number is 1 because the PT_NOTE is program header 0.
  core.loads = {{0x400000, 0x1000, 0x3000, PF_R | PF_X}};
  ASSERT_EQ(recognise(core.build()), &xof_elf64_x86_64_vec);
  EXPECT_EQ(abfd->format, xof_core);
  EXPECT_EQ(abfd->start_address, 0x401000u);
  EXPECT_EQ(elf_tdata(abfd)->phdr[1].p_vaddr, 0x400000u);

  // Descriptors: PRSTATUS at notes+20, FPREGSET after it, and so on.
  file_ptr fpregs = static_cast<file_ptr>(core.notes_at() + 20 + 336 + 20);
  asection *reg2 = section(".reg2/0");
  ASSERT_NE(reg2, nullptr);
  EXPECT_EQ(reg2->size, 512u);
  // With notes_at() at 176 the descriptor is expected at 176 + 20 + 336 + 20 = 552. The plain
  // .reg2 has to point at the same bytes as the section named after the thread.
  EXPECT_EQ(reg2->filepos, fpregs);
  EXPECT_EQ(reg2->flags, static_cast<flagword>(SECT_CONTENTS_PRESENT));
  EXPECT_EQ(reg2->alignment_power, 2u);
  ASSERT_NE(section(".reg2"), nullptr);
  EXPECT_EQ(section(".reg2")->filepos, fpregs);

  asection *auxv = section(".auxv");
  ASSERT_NE(auxv, nullptr);
  EXPECT_EQ(auxv->size, 48u);
  EXPECT_EQ(auxv->filepos, fpregs + 512 + 20);
  EXPECT_EQ(auxv->alignment_power, 3u);
  asection *xstate = section(".reg-xstate");
  ASSERT_NE(xstate, nullptr);
  // The size tells the two notes of this type apart: 64 is the descriptor owned by "LINUX", 8
  // would be the one owned by "CORE".
  EXPECT_EQ(xstate->size, 64u);

  // The loaded part has an image in the file, the zero-filled part none.
  ASSERT_NE(section("load1a"), nullptr);
  EXPECT_EQ(section("load1a")->size, 0x1000u);
  EXPECT_NE(section("load1a")->flags & SECT_HOLDS_CODE, 0u);
  ASSERT_NE(section("load1b"), nullptr);
  EXPECT_EQ(section("load1b")->size, 0u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ElfCore, X86_64ProcessNotesThroughTheBackEnd) {
  core_image core;
  // A 336-byte x86-64 status holds the process id at 32 and the registers at 112. The 136-byte
  // process note holds the program name at 40 and the command line at 56.
  bytes status = words32({{32, 1234}}, 336);
  status[12] = 11; // the signal, 16 bits
  core.notes = {
      {"CORE", NT_PRSTATUS, status},
      {"CORE", NT_PRPSINFO, with_text(with_text(bytes(136), 40, "crash"), 56, "./crash -v ")},
  };
  ASSERT_EQ(recognise(core.build()), &xof_elf64_x86_64_vec);
  EXPECT_EQ(abfd->xvec->_core_file_failing_signal(abfd), 11);
  EXPECT_EQ(elf_tdata(abfd)->core_pid, 1234);
  EXPECT_STREQ(elf_tdata(abfd)->core_program, "crash");
  // The note's text ends in a space, which is expected to be gone from the command.
  EXPECT_STREQ(abfd->xvec->_core_file_failing_command(abfd), "./crash -v");
  file_ptr regs = static_cast<file_ptr>(core.notes_at() + 20 + 112);
  for (const char *name : {".reg/1234", ".reg"}) {
    asection *reg = section(name);
    ASSERT_NE(reg, nullptr) << name;
    EXPECT_EQ(reg->size, 216u) << name;
    EXPECT_EQ(reg->filepos, regs) << name;
  }

  // Notes of another size are not read.
  core.notes = {{"CORE", NT_PRSTATUS, bytes(335)}, {"CORE", NT_PRPSINFO, bytes(137)}};
  ASSERT_NE(recognise(core.build()), nullptr);
  EXPECT_EQ(section(".reg"), nullptr);
  EXPECT_EQ(elf_tdata(abfd)->core_command, nullptr);
}

TEST_F(ElfCore, ThreadsGetTheirOwnRegisterSections) {
  core_image core;
  ASSERT_NE(recognise(core.build()), nullptr);
  // These notes are set after recognition, so they are not in the file. They only build an area
  // that is handed to the parser directly, once for each thread.
  core.notes = {{"CORE", NT_FPREGSET, bytes(8)}};
  bytes area = core.note_area();
  elf_tdata(abfd)->core_pid = 100;
  for (int lwp : {5, 6}) {
    elf_tdata(abfd)->core_lwpid = lwp;
    // The last argument is the file offset of the area; passing the thread number makes the two
    // descriptors differ in position. The suffix is the thread number times 65536 plus the process
    // id: 5 * 65536 + 100 = 327780.
    ASSERT_TRUE(elf_parse_notes(abfd, reinterpret_cast<char *>(area.data()), area.size(), lwp));
  }
  ASSERT_NE(section(".reg2/327780"), nullptr);
  ASSERT_NE(section(".reg2/393316"), nullptr);
  ASSERT_NE(section(".reg2"), nullptr);
  EXPECT_EQ(section(".reg2")->filepos, 5 + 20); // the first thread's descriptor
}

TEST_F(ElfCore, OwnersOfOtherSystems) {
  struct owner_case {
    const char *what;
    note_spec note;
    // For NetBSD the suffix joins thread 7 and process 42: 7 * 65536 + 42 = 458794.
    const char *section;     // made, or null
    // Not always the size of the descriptor: the 728-byte win32 thread note yields 716, as its
    // first 12 bytes stay outside the section.
    xof_size_type size;      // of that section
    // Zero where the note sets nothing. In the QNX row the signal is the upper half of the word at
    // 12, so 0x000b0000 means signal 11.
    int pid, signal, lwpid;  // facts afterwards
    const char *command;     // or null
  } cases[] = {
      {"NetBSD process", {"NetBSD-CORE@7", 1, with_text(words32({{8, 11}, {0x50, 42}}, 0x9c), 0x7c, "sleep")},
       ".note.netbsdcore.procinfo/458794", 0x9c, 42, 11, 7, "sleep"},
      {"NetBSD registers", {"NetBSD-CORE", 33, bytes(16)}, ".reg", 16, 0, 0, 0, nullptr},
      {"NetBSD other type", {"NetBSD-CORE", 32, bytes(16)}, nullptr, 0, 0, 0, 0, nullptr},
      {"NetBSD process too short", {"NetBSD-CORE", 1, bytes(0x50)}, nullptr, 0, 0, 0, 0, nullptr},
      // 2^64 + 7: the thread number wraps to 7 instead of overflowing.
      {"NetBSD thread number too long", {"NetBSD-CORE@18446744073709551623", 33, bytes(16)}, ".reg",
       16, 0, 0, 7, nullptr},
      {"OpenBSD process", {"OpenBSD", 10, with_text(words32({{8, 6}, {0x20, 77}}, 0x60), 0x48, "vi")},
       nullptr, 0, 77, 6, 0, "vi"},
      {"OpenBSD auxv", {"OpenBSD", 11, bytes(24)}, ".auxv", 24, 0, 0, 0, nullptr},
      {"OpenBSD cookie", {"OpenBSD", 23, bytes(8)}, ".wcookie", 8, 0, 0, 0, nullptr},
      {"QNX status", {"QNX", 8, words32({{0, 9}, {4, 3}, {12, 0x000b0000}}, 16)},
       ".qnx_core_status/3", 16, 9, 11, 3, nullptr},
      {"SPU context", {"SPU/1/regs", 1, bytes(12)}, "SPU/1/regs", 12, 0, 0, 0, nullptr},
      {"win32 thread", {"win32", NT_WIN32PSTATUS, words32({{0, 2}, {8, 5}}, 728)}, ".reg/5", 716,
       0, 0, 0, nullptr},
      {"win32 process", {"win32", NT_WIN32PSTATUS, words32({{0, 1}, {8, 33}, {12, 4}}, 728)},
       nullptr, 0, 33, 4, 0, nullptr},
      {"win32 short", {"win32", NT_WIN32PSTATUS, words32({{0, 1}, {8, 33}}, 727)}, nullptr, 0, 0,
       0, 0, nullptr},
  };
  // A new image and handle for each row keep the facts of one note from showing up in the next.
  for (const owner_case &c : cases) {
    core_image core;
    core.notes = {c.note};
    ASSERT_NE(recognise(core.build()), nullptr) << c.what;
    elf_obj_tdata *t = elf_tdata(abfd);
    EXPECT_EQ(t->core_pid, c.pid) << c.what;
    EXPECT_EQ(t->core_signal, c.signal) << c.what;
    EXPECT_EQ(t->core_lwpid, c.lwpid) << c.what;
    if (c.command != nullptr) {
      ASSERT_NE(t->core_command, nullptr) << c.what;
      EXPECT_STREQ(t->core_command, c.command) << c.what;
    }
    // Every core has its PT_NOTE section; anything else comes from the note.
    if (c.section == nullptr) {
      EXPECT_EQ(abfd->section_count, 1u) << c.what;
      continue;
    }
    asection *s = section(c.section);
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(s->size, c.size) << c.what;
  }
}

TEST_F(ElfCore, I386LinuxCoreThroughTheBackEnd) {
  core_image core;
  core.elf64 = false;
  core.machine = EM_386;
  // In the 32-bit layouts the signal is at 12, the process id at 24 and the 68 bytes of registers
  // at 72, while the names are at 28 and 44. The registers are thus expected at 84 + 20 + 72 = 176
  // in the file.
  core.notes = {
      {"CORE", NT_PRSTATUS, words32({{12, 6}, {24, 4321}}, 144)},
      {"CORE", NT_PRPSINFO, with_text(with_text(bytes(124), 28, "prog"), 44, "prog -x ")},
  };
  ASSERT_EQ(recognise(core.build()), &xof_elf32_i386_vec);
  EXPECT_EQ(xof_elf32_core_file_failing_signal(abfd), 6);
  EXPECT_EQ(abfd->xvec->_core_file_failing_signal(abfd), 6);
  EXPECT_STREQ(abfd->xvec->_core_file_failing_command(abfd), "prog -x");
  ASSERT_NE(section(".reg/4321"), nullptr);
  asection *reg = section(".reg");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->size, 68u);
  EXPECT_EQ(reg->filepos, static_cast<file_ptr>(core.notes_at() + 20 + 72));

  // The executable matches by the name after its last slash and by vector.
  struct {
    const char *filename;
    const xof_target *vec;
    bool matches;
  } cases[] = {
      {"/usr/bin/prog", &xof_elf32_i386_vec, true},
      {"prog", &xof_elf32_i386_vec, true},
      {"/usr/bin/other", &xof_elf32_i386_vec, false},
      {"/usr/bin/prog", &xof_elf64_x86_64_vec, false},
  };
  for (const auto &c : cases) {
    // Only the name and the vector are filled in; the comparison has nothing else of the
    // executable to go by.
    xof exec = {};
    exec.filename = c.filename;
    exec.xvec = c.vec;
    EXPECT_EQ(abfd->xvec->_core_file_matches_executable_p(abfd, &exec), c.matches) << c.filename;
  }
}

TEST_F(ElfCore, BigEndianCoreOfAnUnlistedMachine) {
  core_image core;
  core.elf64 = false;
  core.little = false;
  core.machine = EM_SPARC;
  // Type 32 gives .reg here although it gave no section in the x86-64 rows of
  // OwnersOfOtherSystems, so the meaning of a NetBSD register note depends on the machine. The
  // suffix for thread 2 without a process id is 2 * 65536 = 131072.
  core.notes = {{"NetBSD-CORE@2", 32, bytes(40)}, {"NetBSD-CORE@2", 34, bytes(24)}};
  ASSERT_EQ(recognise(core.build()), &xof_elf32_big_generic_vec);
  ASSERT_NE(section(".reg"), nullptr);
  EXPECT_EQ(section(".reg")->size, 40u);
  ASSERT_NE(section(".reg2/131072"), nullptr);
  EXPECT_EQ(section(".reg2")->size, 24u);
}

TEST_F(ElfCore, FilesThatAreNotCores) {
  core_image object;
  object.type = ET_EXEC;
  core_image bad_notes;
  bad_notes.notes = {{"CORE", NT_FPREGSET, bytes(8)}};
  bad_notes.stray = 7;
  core_image unknown_machine;
  unknown_machine.machine = 0x1234;
  bytes cut = object.build();
  cut.resize(40);
  struct {
    const char *what;
    bytes image;
    const xof_target *vec;
  } cases[] = {
      {"an executable", object.build(), nullptr},
      {"7 stray bytes after the notes", bad_notes.build(), nullptr},
      {"not ELF", bytes(64, 'x'), nullptr},
      {"a header cut short", cut, nullptr},
      {"an unlisted machine", unknown_machine.build(), &xof_elf64_little_generic_vec},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(recognise(c.image), c.vec) << c.what;
    EXPECT_EQ(abfd->format, c.vec != nullptr ? xof_core : xof_unknown) << c.what;
  }

  // The generic vector yields an x86-64 core to the x86-64 vector.
  core_image x86_64;
  // The file is opened but not checked. The next two lines set by hand the state in which the
  // generic recogniser is called directly, so its own refusal can be seen.
  write(x86_64.build());
  abfd->xvec = &xof_elf64_little_generic_vec;
  abfd->format = xof_core;
  EXPECT_EQ(xof_elf64_core_file_p(abfd), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  EXPECT_EQ(abfd->tdata, nullptr);
  // The refusal left no tdata, so the handle is marked unrecognised again before TearDown() closes
  // it.
  abfd->format = xof_unknown;
}

TEST_F(ElfCore, WrongProgramHeaderSizeIsWrongFormat) {
  core_image core;
  bytes image = core.build();
  // One more than the 56 bytes of a 64-bit program header. The error read below is the one left
  // after no vector has claimed the file.
  image[54] = 57; // e_phentsize
  EXPECT_EQ(recognise(image), nullptr);
  EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized);
}

// e_phnum 0xffff: section header 0 holds the count.
TEST_F(ElfCore, ProgramHeaderCountEscapedInSectionHeaderZero) {
  core_image core;
  core.notes = {{"CORE", NT_FPREGSET, bytes(8)}};
  core.loads = {{0x400000, 0x10, 0x10, PF_R}};
  bytes image = core.build();
  struct {
    const char *what;
    // The true count is 2, the PT_NOTE and one load. The last row times 56 is 4294967320, which is
    // 2^32 + 24, so a product kept in 32 bits would wrap to a harmless-looking 24.
    uint32_t sh_info;
    bool recognised;
  } cases[] = {
      {"true count", 2, true},
      {"count past the end of the file", 1000, false},
      {"more than the records can hold", 76695845, false},
  };
  for (const auto &c : cases) {
    bytes b = image;
    // Section header 0 is added behind the finished image, so no offset in the image changes. Its
    // sh_info field lies 44 bytes into the 64-byte header.
    size_t shoff = b.size();
    b.resize(shoff + 64);
    core.put(b, 40, shoff, 8);  // e_shoff
    core.put(b, 56, 0xffff, 2); // e_phnum
    core.put(b, shoff + 44, c.sh_info, 4);
    EXPECT_EQ(recognise(b) != nullptr, c.recognised) << c.what;
    if (c.recognised) {
      // The count from the section header is expected to have replaced 0xffff in the header held
      // in memory. The load is named plain load1 because its file and memory sizes agree.
      EXPECT_EQ(elf_elfheader(abfd)->e_phnum, 2u);
      EXPECT_NE(section(".reg2"), nullptr);
      EXPECT_NE(section("load1"), nullptr);
    }
  }
}

TEST_F(ElfCore, TruncatedCoreIsWarnedAboutAndAccepted) {
  core_image core;
  core.loads = {{0x400000, 0x2000, 0x2000, PF_R | PF_W}};
  bytes image = core.build();
  // Cuts off half of the load's 0x2000 bytes; the headers and the program header table stay whole.
  ASSERT_EQ(recognise(image, image.size() - 0x1000), &xof_elf64_x86_64_vec);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("is truncated: expected core file size >="), std::string::npos);
}

} // namespace
