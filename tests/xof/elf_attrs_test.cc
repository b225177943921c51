// Object attributes: storage, the section layout written, and reading
// attribute sections, well formed and malformed.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "elf_test_vectors.h"
#include "xof/elf-attrs.h"
#include "xof/format.h"
#include "xof_test_support.h"

namespace {

// Exercises the ELF object attribute code by storing attributes, comparing the bytes written for
// them and parsing bytes back. Each test makes objects on one of three targets that differ only in
// their back-end data. contents_of turns stored attributes into section bytes and parsed goes the
// other way through a file, so a test can check either direction alone or a round trip.
// gnu_subsection, section and with_second build the input, sound or damaged. Objects are noted in
// opened, which TearDown closes.
const elf_backend_data plain_bed = {};

// A processor vendor "acme" whose tag 5 is never omitted.
int acme_arg_type(int tag) { return tag == 5 ? 1 | ATTR_TYPE_FLAG_NO_DEFAULT : 1; }
const elf_backend_data acme_bed = {
    .obj_attrs_vendor = "acme",
    .obj_attrs_arg_type = acme_arg_type,
};

// Positions 4 and 5 swap their tags when written.
int swap_4_5(int position) { return position == 4 ? 5 : position == 5 ? 4 : position; }
const elf_backend_data ordered_bed = {
    .obj_attrs_vendor = "acme",
    .obj_attrs_arg_type = acme_arg_type,
    .obj_attrs_order = swap_4_5,
};

// Copies the shared test vector and changes only the back-end pointer. The pointer is kept, not
// the data behind it, so bed must outlive the target; the callers pass namespace-scope constants.
xof_target with_backend(const elf_backend_data *bed) {
  xof_target t = xoftest::test_vec;
  t.backend_data = bed;
  return t;
}
const xof_target plain_vec = with_backend(&plain_bed);
const xof_target acme_vec = with_backend(&acme_bed);
const xof_target ordered_vec = with_backend(&ordered_bed);

using bytes = std::vector<xof_byte>;

class ElfAttrs : public xoftest::WithTestTarget {
protected:
  void TearDown() override {
    for (xof *abfd : opened)
      xof_close(abfd);
    WithTestTarget::TearDown();
  }

  // The zero fill matters: obj_attributes starts out null, which stands for an object with no
  // attributes. The xvec is swapped before any attribute call, because the vendor name, types and
  // order come from its back-end data.
  xof *elf_object(const xof_target *vec) {
    xof *abfd = new_object();
    abfd->xvec = vec;
    abfd->tdata = xof_zalloc(abfd, sizeof(elf_obj_tdata));
    opened.push_back(abfd);
    return abfd;
  }

  // An object whose file holds CONTENTS, read as an attribute section.
  xof *parsed(const xof_target *vec, const bytes &contents) {
    std::string file = path("attrs.o");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is opened again for reading.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(contents.data()),
               static_cast<std::streamsize>(contents.size()));
    xof *abfd = xof_openr(file.c_str(), nullptr);
    EXPECT_NE(abfd, nullptr);
    // No format check runs here, so the target and the ELF data that recognition would have set up
    // are put in place by hand.
    abfd->xvec = vec;
    abfd->tdata = xof_zalloc(abfd, sizeof(elf_obj_tdata));
    opened.push_back(abfd);
    // sh_offset stays 0, so the section begins at the first byte of the file and sh_size covers
    // all of it.
    Elf_Internal_Shdr hdr = {};
    hdr.sh_type = SHT_GNU_ATTRIBUTES;
    hdr.sh_size = contents.size();
    _xof_elf_parse_attributes(abfd, &hdr);
    return abfd;
  }

  static bytes contents_of(xof *abfd) {
    // The size call and the writer must agree, since the buffer is exactly as long as the size
    // reported. With size 0 the writer is not called and the result is empty.
    bytes out(xof_elf_obj_attr_size(abfd));
    if (!out.empty())
      xof_elf_set_obj_attr_contents(abfd, out.data(), out.size());
    return out;
  }

  std::vector<xof *> opened;
};

// A little-endian "gnu" subsection holding one Tag_File part of BODY.
bytes gnu_subsection(const bytes &body, const char *vendor = "gnu") {
  bytes out;
  size_t namelen = strlen(vendor) + 1;
  // Both lengths count their own four bytes. For "gnu" and a body of {4, 1}, len is 4 + 4 + 1 + 4
  // + 2 = 15 and part is 1 + 4 + 2 = 7.
  uint32_t len = static_cast<uint32_t>(4 + namelen + 1 + 4 + body.size());
  uint32_t part = static_cast<uint32_t>(1 + 4 + body.size());
  for (int i = 0; i < 4; i++)
    out.push_back(static_cast<xof_byte>(len >> (8 * i)));
  out.insert(out.end(), vendor, vendor + namelen);
  out.push_back(Tag_File);
  for (int i = 0; i < 4; i++)
    out.push_back(static_cast<xof_byte>(part >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bytes section(std::initializer_list<bytes> subsections) {
  bytes out = {'A'};
  for (const bytes &s : subsections)
    out.insert(out.end(), s.begin(), s.end());
  return out;
}

TEST_F(ElfAttrs, NothingToWriteWithoutAttributes) {
  xof *abfd = elf_object(&plain_vec);
  EXPECT_EQ(xof_elf_obj_attr_size(abfd), 0u);
}

TEST_F(ElfAttrs, OneGnuIntegerMakesSixteenBytes) {
  xof *abfd = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 4, 1));
  // After the 'A', 15 covers itself, "gnu" with its NUL, and the part; 7 covers the part's tag
  // byte, its length and the pair 4, 1.
  bytes expected = {'A', 15, 0, 0, 0, 'g', 'n', 'u', 0, 1, 7, 0, 0, 0, 4, 1};
  EXPECT_EQ(contents_of(abfd), expected);
}

TEST_F(ElfAttrs, ObjectWithoutAttributesReadsDefaultsAndKeepsNoRecord) {
  xof *abfd = elf_object(&plain_vec);
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 4), 0u);
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_PROC, 200), 0u);
  // Reading a missing attribute must not allocate the record as a side effect.
  EXPECT_EQ(elf_tdata(abfd)->obj_attributes, nullptr);
  // Copied into an object with attributes, it clears the known ones.
  xof *out = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(out, OBJ_ATTR_GNU, 4, 7));
  ASSERT_TRUE(_xof_elf_copy_obj_attributes(abfd, out));
  EXPECT_EQ(xof_elf_get_obj_attr_int(out, OBJ_ATTR_GNU, 4), 0u);
  EXPECT_EQ(elf_tdata(abfd)->obj_attributes, nullptr);
}

TEST_F(ElfAttrs, LargeTagGoesToTheListAndIsWrittenInUleb128) {
  xof *abfd = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 128, 300));
  ASSERT_NE(elf_tdata(abfd)->obj_attributes, nullptr);
  ASSERT_NE(elf_tdata(abfd)->obj_attributes->other[OBJ_ATTR_GNU], nullptr);
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 128), 300u);
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 130), 0u);
  bytes out = contents_of(abfd);
  ASSERT_EQ(out.size(), 18u);
  // The headers take 1 + 4 + 4 + 1 + 4 = 14 bytes, so the pair starts at offset 14. Seven bits go
  // in each byte, lowest first: 128 gives 0x80 0x01, and 300 = 2 * 128 + 44 gives 0xac 0x02.
  EXPECT_EQ(bytes(out.begin() + 14, out.end()), (bytes{0x80, 0x01, 0xac, 0x02}));
}

TEST_F(ElfAttrs, SameLargeTagTwiceKeepsBothAndFindsTheFirst) {
  xof *abfd = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 200, 1));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 100, 3));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 200, 2));
  std::vector<std::pair<int, unsigned>> seen;
  // The list is sorted by tag, and equal tags stay in the order they were added. That is why the
  // lookup below returns 1, the older value of tag 200.
  for (auto *l = elf_tdata(abfd)->obj_attributes->other[OBJ_ATTR_GNU]; l; l = l->next)
    seen.emplace_back(l->tag, l->attr.i);
  EXPECT_EQ(seen, (std::vector<std::pair<int, unsigned>>{{100, 3}, {200, 1}, {200, 2}}));
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 200), 1u);
}

TEST_F(ElfAttrs, EmptyStringIsOmittedButNoDefaultTypeIsWritten) {
  xof *gnu = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_string(gnu, OBJ_ATTR_GNU, 5, ""));
  // An attribute at its default value takes no room, and with nothing else to write even the 'A'
  // is left out.
  EXPECT_EQ(xof_elf_obj_attr_size(gnu), 0u);

  // The processor vendor's subsection: 4 + "acme\0" + 1 + 4, then tag 5 value 0.
  xof *acme = elf_object(&acme_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(acme, OBJ_ATTR_PROC, 5, 0));
  bytes expected = {'A', 16, 0, 0, 0, 'a', 'c', 'm', 'e', 0, 1, 7, 0, 0, 0, 5, 0};
  EXPECT_EQ(contents_of(acme), expected);
}

TEST_F(ElfAttrs, ProcessorVendorFirstAndTagsInTheBackEndsOrder) {
  xof *abfd = elf_object(&ordered_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_PROC, 4, 1));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_PROC, 5, 2));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(abfd, OBJ_ATTR_GNU, 4, 3));
  // Position 4 yields tag 5, so the pair 5, 2 comes before 4, 1 although tag 4 was added first.
  // The acme length is 4 + 5 + 1 + 4 + 4 = 18 and its part 1 + 4 + 4 = 9.
  bytes expected = {'A', 18, 0,  0, 0, 'a', 'c', 'm', 'e', 0, 1, 9, 0, 0, 0, 5, 2,
                    4,   1,  15, 0, 0, 0,   'g', 'n', 'u', 0, 1, 7, 0, 0, 0, 4, 3};
  EXPECT_EQ(contents_of(abfd), expected);
}

TEST_F(ElfAttrs, WrittenSectionReadsBack) {
  xof *out = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(out, OBJ_ATTR_GNU, 4, 7));
  ASSERT_TRUE(xof_elf_add_obj_attr_string(out, OBJ_ATTR_GNU, 5, "soft"));
  ASSERT_TRUE(xof_elf_add_obj_attr_int_string(out, OBJ_ATTR_GNU, Tag_compatibility, 1, "gnu"));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(out, OBJ_ATTR_GNU, 90, 9));
  xof *in = parsed(&plain_vec, contents_of(out));
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 4), 7u);
  EXPECT_STREQ(elf_tdata(in)->obj_attributes->known[OBJ_ATTR_GNU][5].s, "soft");
  const obj_attribute &compat = elf_tdata(in)->obj_attributes->known[OBJ_ATTR_GNU][32];
  EXPECT_EQ(compat.i, 1u);
  EXPECT_STREQ(compat.s, "gnu");
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 90), 9u);
}

TEST_F(ElfAttrs, UnknownVendorBetweenTwoGnuSubsectionsIsSkipped) {
  // The middle subsection uses tag 4 as well, with value 9, so reading it by mistake would
  // overwrite the 1. Tag 6 is found only if the parser steps over the unknown vendor by exactly
  // its stated length.
  xof *in = parsed(&plain_vec, section({gnu_subsection({4, 1}), gnu_subsection({4, 9}, "other"),
                                        gnu_subsection({6, 2})}));
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 4), 1u);
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 6), 2u);
}

TEST_F(ElfAttrs, SubsectionLongerThanTheSectionIsCut) {
  bytes s = section({gnu_subsection({4, 3})});
  s[1] = 0xff; // subsection length 255 in a 16-byte section
  xof *in = parsed(&plain_vec, s);
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 4), 3u);
}

// Each of these once looped for ever or read past the section; they must end
// and keep what came before the damage.
struct Malformed {
  const char *what;
  bytes contents;
};

// Joins the object helpers of ElfAttrs with a Malformed parameter, so each damaged input runs as a
// test of its own.
class ElfAttrsMalformed : public ElfAttrs, public testing::WithParamInterface<Malformed> {};

TEST_P(ElfAttrsMalformed, ParseEndsWithinTheSection) {
  xof *in = parsed(&plain_vec, GetParam().contents);
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 4), 1u) << GetParam().what;
}

// Appends the bytes as they are behind a sound 16-byte section, without adjusting any length.
bytes with_second(bytes second) {
  bytes s = section({gnu_subsection({4, 1})});
  s.insert(s.end(), second.begin(), second.end());
  return s;
}

// Each input sets tag 4 to 1 before the damage. Length 6 ends inside "gnu", and 7 ends just before
// a NUL could follow. A part length of 0 is below the five bytes that a part's own header takes.
// The cut-off part has one of its four length bytes, and 0x80 promises a further byte that is not
// there. Three stray bytes cannot hold a subsection length.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElfAttrsMalformed,
    testing::Values(
        Malformed{"subsection length 0", with_second({0, 0, 0, 0, 'g', 'n', 'u', 0})},
        Malformed{"length shorter than its name", with_second({6, 0, 0, 0, 'g', 'n', 'u', 0})},
        Malformed{"name without NUL", with_second({7, 0, 0, 0, 'g', 'n', 'u'})},
        Malformed{"part length 0", with_second({14, 0, 0, 0, 'g', 'n', 'u', 0, 1, 0, 0, 0, 0, 4})},
        Malformed{"part length cut off", with_second({11, 0, 0, 0, 'g', 'n', 'u', 0, 1, 7})},
        Malformed{"integer runs off the end", section({gnu_subsection({4, 1, 6, 0x80})})},
        Malformed{"string without NUL", section({gnu_subsection({4, 1, 5, 'a', 'b'})})},
        Malformed{"three stray bytes", with_second({1, 2, 3})}),
    [](const testing::TestParamInfo<Malformed> &info) {
      // GoogleTest refuses spaces in parameter names, so "part length 0" becomes part_length_0.
      // The results must also stay distinct. The cast is needed because isalnum is undefined for
      // negative char values.
      std::string name = info.param.what;
      for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST_F(ElfAttrs, StringWithoutNulIsKeptUpToTheEnd) {
  xof *in = parsed(&plain_vec, section({gnu_subsection({5, 'a', 'b'})}));
  EXPECT_STREQ(elf_tdata(in)->obj_attributes->known[OBJ_ATTR_GNU][5].s, "ab");
}

TEST_F(ElfAttrs, WrongFormatByteIsIgnored) {
  bytes s = section({gnu_subsection({4, 1})});
  // The subsection behind the byte is still well formed, so reading 0 shows that the whole section
  // was passed over.
  s[0] = 'B';
  xof *in = parsed(&plain_vec, s);
  EXPECT_EQ(xof_elf_get_obj_attr_int(in, OBJ_ATTR_GNU, 4), 0u);
}

TEST_F(ElfAttrs, CopyTakesKnownAndListedAttributes) {
  xof *in = elf_object(&plain_vec);
  xof *out = elf_object(&plain_vec);
  ASSERT_TRUE(xof_elf_add_obj_attr_int(in, OBJ_ATTR_GNU, 4, 2));
  ASSERT_TRUE(xof_elf_add_obj_attr_string(in, OBJ_ATTR_GNU, 7, "x"));
  ASSERT_TRUE(xof_elf_add_obj_attr_int(in, OBJ_ATTR_GNU, 120, 5));
  ASSERT_TRUE(_xof_elf_copy_obj_attributes(in, out));
  EXPECT_EQ(contents_of(out), contents_of(in));
  // Equal bytes alone would not show this: the copy must hold its own string rather than point at
  // the input's.
  EXPECT_NE(elf_tdata(out)->obj_attributes->known[OBJ_ATTR_GNU][7].s,
            elf_tdata(in)->obj_attributes->known[OBJ_ATTR_GNU][7].s);
}

// A null string means that the side gets no compatibility tag at all, which differs from a tag
// with the value 0. An empty message means that nothing may be reported.
struct MergeCase {
  unsigned in_i;
  const char *in_s;
  unsigned out_i;
  const char *out_s;
  bool ok;
  const char *message;
};

std::string last_message;
// Keeps the format and ignores the arguments, so the expected messages still contain %B and %s. A
// later report replaces an earlier one.
void record_message(const char *fmt, ...) { last_message = fmt; }

class ElfAttrsMerge : public ElfAttrs, public testing::WithParamInterface<MergeCase> {};

TEST_P(ElfAttrsMerge, ChecksCompatibilityTag) {
  const MergeCase &c = GetParam();
  xof *in = elf_object(&plain_vec);
  xof *out = elf_object(&plain_vec);
  if (c.in_s != nullptr)
    ASSERT_TRUE(
        xof_elf_add_obj_attr_int_string(in, OBJ_ATTR_GNU, Tag_compatibility, c.in_i, c.in_s));
  if (c.out_s != nullptr)
    ASSERT_TRUE(
        xof_elf_add_obj_attr_int_string(out, OBJ_ATTR_GNU, Tag_compatibility, c.out_i, c.out_s));
  last_message.clear();
  xof_error_handler_type saved = xof_set_error_handler(record_message);
  // EXPECT rather than ASSERT, so that a failure does not return before the old handler is put
  // back.
  EXPECT_EQ(_xof_elf_merge_object_attributes(in, out), c.ok);
  xof_set_error_handler(saved);
  EXPECT_EQ(last_message, c.message);
}

// Matching "acme" tags are still refused because the vendor is not "gnu". A tag on one side only
// is a mismatch, while two tags with value 0 pass whatever their strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElfAttrsMerge,
    testing::Values(
        MergeCase{0, nullptr, 0, nullptr, true, ""}, MergeCase{1, "gnu", 1, "gnu", true, ""},
        MergeCase{1, "acme", 1, "acme", false,
                  "error: %B: Object has vendor-specific contents that must be processed by the "
                  "'%s' toolchain"},
        MergeCase{1, "gnu", 0, nullptr, false,
                  "error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'"},
        MergeCase{0, "x", 0, "y", true, ""}));

// Recognising an object reads its attribute section on the way.
TEST_F(ElfAttrs, RecognitionReadsTheAttributeSection) {
  std::string src = path("attrs.s"), obj = path("attrs.o");
  // The lengths are 4 + 4 + 1 + 4 + 5 = 18 and 1 + 4 + 5 = 10. Tag 6 has a two-byte value: 0x83
  // 0x01 is 3 + 1 * 128 = 131.
  std::ofstream(src) << "  .section .gnu.attributes,\"\",@0x6ffffff5\n"
                        "  .byte 'A'\n  .long 18\n  .asciz \"gnu\"\n  .byte 1\n  .long 10\n"
                        "  .byte 4, 1, 6, 0x83, 0x01\n";
  std::string cmd = "llvm-mc -filetype=obj -triple=x86_64-pc-linux-gnu -relax-relocations=false " +
                    src + " -o " + obj;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  elftest::use_test_vectors vectors;
  xof *abfd = xof_openr(obj.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  opened.push_back(abfd);
  ASSERT_TRUE(xof_check_format(abfd, xof_object));
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 4), 1u);
  EXPECT_EQ(xof_elf_get_obj_attr_int(abfd, OBJ_ATTR_GNU, 6), 131u);
  EXPECT_NE(xof_get_section_by_name(abfd, ".gnu.attributes"), nullptr);
}

} // namespace
