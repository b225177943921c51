/*
 * Checks how a file's format is recognised by asking a list of target vectors in turn, and how
 * that choice is remembered, refused or undone. The first part replaces the process-wide target
 * list with four scripted vectors: a test fills in their answers, calls the format check, and then
 * looks at the chosen vector, the error and how often each vector was asked. The fixture resets
 * the answers and counters and restores the global lists, so it must surround every such test. The
 * second part runs the real target list on a small file of arbitrary bytes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xof/format.h"
#include "xof/targets.h"

namespace {

// What a test vector's recogniser does when asked.
enum class answer {
  wrong_format,        // not mine
  accept,              // mine (for an archive: a full match only with a symbol index)
  wrong_object_format, // an archive whose first member is of another format
  ambiguous,           // an archive whose members are ambiguous
  truncated,           // a hard error
};

constexpr int kVectors = 4;
// The answers and counters are globals because the recognisers are plain function pointers with no
// link to the running test.
answer answers[kVectors];
int calls[kVectors];
xof_target test_vecs[kVectors];
const char *const test_names[kVectors] = {"t0", "t1", "t2", "t3"};

// One instance per vector: N tells the shared body which answer to give and which counter to
// raise.
template <int N> const xof_target *probe(xof *abfd) {
  ++calls[N];
  // A recogniser may count on starting at offset 0 with the error preset to wrong_format, so each
  // probe checks both.
  EXPECT_EQ(xof_tell(abfd), 0);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  switch (answers[N]) {
  case answer::accept:
    return &test_vecs[N];
  case answer::wrong_format:
    // No error is set here: the preset wrong_format already tells the caller that the file is not
    // ours.
    return nullptr;
  case answer::wrong_object_format:
    xof_set_error(xof_error_wrong_object_format);
    return nullptr;
  case answer::ambiguous:
    xof_set_error(xof_error_file_ambiguously_recognized);
    return nullptr;
  case answer::truncated:
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }
  return nullptr;
}

// Template arguments must be constants, so this table lets the loop in SetUp pick an instance by a
// run-time index.
const xof_target *(*const probes[kVectors])(xof *) = {probe<0>, probe<1>, probe<2>, probe<3>};

std::string scratch_file(const char *name, const std::string &contents) {
  // The result is ignored because the directory often exists already; a real problem shows up when
  // the file is opened.
  mkdir(KN_TEST_TMPDIR, 0755);
  std::string path = std::string(KN_TEST_TMPDIR) + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
  return path;
}

// Copies the strings, so the caller can free the list afterwards. A null list gives an empty
// result.
std::vector<std::string> names_of(const char **list) {
  std::vector<std::string> names;
  for (const char **name = list; name != nullptr && *name != nullptr; ++name)
    names.push_back(*name);
  return names;
}

// Recognition against a list of four test vectors (t0 is the default) plus raw
// binary, on a scratch file opened without a target.
class Recognition : public ::testing::Test {
protected:
  void SetUp() override {
    // Keeps a setting in the environment from choosing the target in place of the default.
    unsetenv("MOXTARGET");
    for (int i = 0; i < kVectors; ++i) {
      // Copying the binary vector fills every other member with working values; only the name and
      // the recognisers are then replaced.
      test_vecs[i] = binary_vec;
      test_vecs[i].name = test_names[i];
      for (int f = 0; f < xof_type_end; ++f)
        test_vecs[i]._xof_check_format[f] = _xof_dummy_target;
      test_vecs[i]._xof_check_format[xof_object] = probes[i];
      test_vecs[i]._xof_check_format[xof_archive] = probes[i];
      answers[i] = answer::wrong_format;
      calls[i] = 0;
    }
    saved_list_ = xof_target_vector;
    saved_default_ = xof_default_vector[0];
    saved_assoc_ = xof_associated_vector;
    // The lists must be in place before the file is opened, since the open assigns the default
    // vector.
    xof_target_vector = list_;
    xof_default_vector[0] = &test_vecs[0];

    path_ = scratch_file("recognition.bin", "some bytes that are no format at all");
    abfd_ = xof_openr(path_.c_str(), nullptr);
    ASSERT_NE(abfd_, nullptr);
    ASSERT_TRUE(abfd_->target_defaulted);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp has failed, so the handle may still be null.
    if (abfd_ != nullptr)
      xof_close(abfd_);
    xof_target_vector = saved_list_;
    xof_default_vector[0] = saved_default_;
    xof_associated_vector = saved_assoc_;
  }

  // Raw binary sits in the middle on purpose: a search that failed to skip it would find a match
  // between t1 and t2.
  const xof_target *list_[kVectors + 2] = {&test_vecs[0], &test_vecs[1], &binary_vec,
                                           &test_vecs[2], &test_vecs[3], nullptr};
  const xof_target *const *saved_list_ = nullptr;
  const xof_target *saved_default_ = nullptr;
  const xof_target *const *saved_assoc_ = nullptr;
  std::string path_;
  xof *abfd_ = nullptr;
};

TEST_F(Recognition, TheDefaultVectorWinsAtOnce) {
  // t1 and t2 would match as well, which would be ambiguous if the default did not end the search
  // before they are asked.
  answers[0] = answers[1] = answers[2] = answer::accept;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[0]);
  EXPECT_EQ(abfd_->format, xof_object);
  EXPECT_EQ(calls[1] + calls[2] + calls[3], 0);
}

TEST_F(Recognition, ASingleFullMatchIsChosen) {
  answers[2] = answer::accept;
  answers[3] = answer::wrong_object_format;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[2]);
  // The search goes on to the end of the list after a match, since only then is it known to be the
  // only one.
  EXPECT_EQ(calls[0] + calls[1] + calls[2] + calls[3], 4);
}

TEST_F(Recognition, TwoFullMatchesAreAmbiguousAndNamedInListOrder) {
  answers[1] = answers[3] = answer::accept;
  const xof_target *before = abfd_->xvec;
  const char **matching = nullptr;
  EXPECT_FALSE(xof_check_format_matches(abfd_, xof_object, &matching));
  EXPECT_EQ(xof_get_error(), xof_error_file_ambiguously_recognized);
  EXPECT_EQ(names_of(matching), (std::vector<std::string>{"t1", "t3"}));
  free(matching);
  // A failed check puts back the vector the file had before and leaves its format unknown.
  EXPECT_EQ(abfd_->xvec, before);
  EXPECT_EQ(abfd_->format, xof_unknown);
}

TEST_F(Recognition, AnAssociatedVectorSettlesAnAmbiguity) {
  answers[1] = answers[3] = answer::accept;
  // Both t1 and t3 match, but only t3 is in the associated list, so it is taken without an error.
  const xof_target *assoc[] = {&test_vecs[3], nullptr};
  xof_associated_vector = assoc;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[3]);
}

TEST_F(Recognition, NothingMatchingIsNotRecognized) {
  const char **matching = nullptr;
  EXPECT_FALSE(xof_check_format_matches(abfd_, xof_object, &matching));
  EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized);
  // The list is left null when there is nothing to name, so there is nothing to free.
  EXPECT_EQ(matching, nullptr);
  // Every test vector was asked once; raw binary never.
  EXPECT_EQ(calls[0] + calls[1] + calls[2] + calls[3], 4);
}

TEST_F(Recognition, AHardErrorEndsTheSearch) {
  answers[1] = answer::truncated;
  answers[2] = answer::accept;
  EXPECT_FALSE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(xof_get_error(), xof_error_file_truncated);
  // t2 comes after t1 in the list and would have matched, so a count of 0 shows that the search
  // stopped at the error.
  EXPECT_EQ(calls[2], 0);
  EXPECT_EQ(abfd_->format, xof_unknown);
}

TEST_F(Recognition, AFullMatchBeatsPartialOnes) {
  answers[1] = answer::wrong_object_format;
  answers[3] = answer::accept;
  // With a symbol index t3's answer is a full match. Without it t3 would be just another partial
  // beside t1, and the result ambiguous.
  abfd_->has_armap = true;
  EXPECT_TRUE(xof_check_format(abfd_, xof_archive));
  EXPECT_EQ(abfd_->xvec, &test_vecs[3]);
}

// Accepting an archive that has no index is only a partial match, yet it is enough when no other
// vector claims the file.
TEST_F(Recognition, AnArchiveWithoutIndexIsAPartialMatch) {
  answers[2] = answer::accept;
  EXPECT_TRUE(xof_check_format(abfd_, xof_archive));
  EXPECT_EQ(abfd_->xvec, &test_vecs[2]);
  EXPECT_EQ(abfd_->format, xof_archive);
}

// Three vectors match partially, but t0 is the default and did accept the archive, so there is no
// ambiguity.
TEST_F(Recognition, ThePartialDefaultWinsOverOtherPartials) {
  answers[0] = answer::accept; // archive without index: partial
  answers[1] = answer::wrong_object_format;
  answers[3] = answer::ambiguous;
  EXPECT_TRUE(xof_check_format(abfd_, xof_archive));
  EXPECT_EQ(abfd_->xvec, &test_vecs[0]);
}

// Found by fuzzing: the partial default was chosen although its reader had failed on the
// first member and dropped the archive's data, and the member walk read through nothing.
struct failed_partial {
  // Index of the single vector that answers; the others stay at wrong_format.
  int vector;
  answer given;
  xof_error_type error;
};

// Runs one case for the default vector and others further down the list, so that neither position
// turns a failed partial into a choice.
class FailedPartials : public Recognition, public testing::WithParamInterface<failed_partial> {};

TEST_P(FailedPartials, AreNoChoice) {
  answers[GetParam().vector] = GetParam().given;
  EXPECT_FALSE(xof_check_format(abfd_, xof_archive));
  // The recogniser's own error reaches the caller instead of a general "not recognized".
  EXPECT_EQ(xof_get_error(), GetParam().error);
  EXPECT_EQ(abfd_->format, xof_unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedPartials,
    testing::Values(failed_partial{0, answer::wrong_object_format, xof_error_wrong_object_format},
                    failed_partial{2, answer::wrong_object_format, xof_error_wrong_object_format},
                    failed_partial{3, answer::ambiguous, xof_error_file_ambiguously_recognized}));

TEST_F(Recognition, SeveralPartialsAreAmbiguous) {
  answers[1] = answer::accept;
  // Alone this answer could not be chosen, but beside another partial it still counts and is named
  // in the list.
  answers[3] = answer::wrong_object_format;
  const char **matching = nullptr;
  EXPECT_FALSE(xof_check_format_matches(abfd_, xof_archive, &matching));
  EXPECT_EQ(xof_get_error(), xof_error_file_ambiguously_recognized);
  EXPECT_EQ(names_of(matching), (std::vector<std::string>{"t1", "t3"}));
  free(matching);
}

TEST_F(Recognition, TheNamedTargetIsTriedFirstAndAlone) {
  // Looking the target up by name also assigns it to the file, which replaces the default picked
  // at opening.
  ASSERT_EQ(xof_find_target("t2", abfd_), &test_vecs[2]);
  answers[1] = answers[2] = answer::accept;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[2]);
  EXPECT_EQ(calls[0] + calls[1] + calls[3], 0);
}

TEST_F(Recognition, AFailingNamedTargetFallsBackToTheListWithoutItself) {
  ASSERT_EQ(xof_find_target("t2", abfd_), &test_vecs[2]);
  answers[3] = answer::accept;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[3]);
  // t2 was asked once as the named target and is skipped when the search goes on to the list it is
  // also part of.
  EXPECT_EQ(calls[2], 1);
}

// The failed archive check goes through the whole list, so t1 must be put back or the second check
// would start from another vector.
TEST_F(Recognition, AfterFailureTheOpeningVectorIsBackForTheNextTry) {
  ASSERT_EQ(xof_find_target("t1", abfd_), &test_vecs[1]);
  EXPECT_FALSE(xof_check_format(abfd_, xof_archive));
  EXPECT_EQ(abfd_->xvec, &test_vecs[1]);
  answers[1] = answer::accept;
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_EQ(abfd_->xvec, &test_vecs[1]);
}

TEST_F(Recognition, ARecognisedFormatIsOnlyCompared) {
  answers[2] = answer::accept;
  ASSERT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_TRUE(xof_check_format(abfd_, xof_object));
  EXPECT_FALSE(xof_check_format(abfd_, xof_archive));
  // Later checks compare the stored format and ask no recogniser, whether they succeed or fail.
  EXPECT_EQ(calls[2], 1);
}

TEST_F(Recognition, OutOfRangeFormatsAreInvalid) {
  EXPECT_FALSE(xof_check_format(abfd_, static_cast<xof_format>(7)));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
}

// The real target list: raw binary is recognised only when named.
class RealList : public ::testing::Test {
protected:
  void SetUp() override {
    unsetenv("MOXTARGET");
    // The length is given because the bytes include a zero, where a plain C string would end.
    path_ = scratch_file("random.bin", std::string("\x13\x9c\xf1\x07\x55\xaa\x00\x42", 8));
  }
  std::string path_;
};

TEST_F(RealList, RandomBytesAreNotRecognisedWithoutATarget) {
  xof *abfd = xof_openr(path_.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  EXPECT_FALSE(xof_check_format(abfd, xof_object));
  EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized);
  // After the failure the file is back on the default vector it was opened with.
  EXPECT_EQ(abfd->xvec, &xof_elf64_x86_64_vec);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(RealList, NamedBinaryRecognisesAnything) {
  xof *abfd = xof_openr(path_.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  EXPECT_TRUE(xof_check_format(abfd, xof_object));
  EXPECT_EQ(abfd->xvec, &binary_vec);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(RealList, BinaryCannotBeAnArchive) {
  xof *abfd = xof_openr(path_.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  EXPECT_FALSE(xof_check_format(abfd, xof_archive));
  EXPECT_EQ(xof_get_error(), xof_error_file_not_recognized);
  EXPECT_EQ(abfd->format, xof_unknown);
  // The named vector stays in place although it turned the format down and nothing else in the
  // list matched.
  EXPECT_EQ(abfd->xvec, &binary_vec);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(RealList, AnObjectReadAndWrittenTakesNoSectionsOnceRecognised) {
  xof *abfd = xof_fopen(path_.c_str(), "binary", "r+b", -1);
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(abfd->direction, both_direction);
  EXPECT_TRUE(xof_check_format(abfd, xof_object));
  // For a file open in both directions, recognition counts as the start of output, and from then
  // on adding a section is refused with null.
  EXPECT_TRUE(abfd->output_has_begun);
  EXPECT_EQ(xof_make_section(abfd, ".extra"), nullptr);
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(RealList, OutputsCannotBeRecognised) {
  std::string out = std::string(KN_TEST_TMPDIR) + "/format-out.bin";
  xof *abfd = xof_openw(out.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  // A file opened for writing has nothing to recognise; its format is given with xof_set_format
  // instead.
  EXPECT_FALSE(xof_check_format(abfd, xof_object));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  ASSERT_TRUE(xof_set_format(abfd, xof_object));
  EXPECT_TRUE(xof_close(abfd));
}

TEST_F(RealList, SetFormatPreparesOnceAndThenCompares) {
  std::string out = std::string(KN_TEST_TMPDIR) + "/format-set.bin";
  xof *abfd = xof_openw(out.c_str(), "binary");
  ASSERT_NE(abfd, nullptr);
  EXPECT_FALSE(xof_set_format(abfd, xof_archive));
  // A refused format leaves the file unset, so the next call can still choose another one.
  EXPECT_EQ(abfd->format, xof_unknown);
  EXPECT_TRUE(xof_set_format(abfd, xof_object));
  // Repeating the same format succeeds and asking for a different one fails, as the first success
  // is final.
  EXPECT_TRUE(xof_set_format(abfd, xof_object));
  EXPECT_FALSE(xof_set_format(abfd, xof_archive));
  EXPECT_EQ(abfd->format, xof_object);
  EXPECT_TRUE(xof_close(abfd));

  // The reverse of the rule for outputs: a file opened for reading can't be given a format.
  xof *in = xof_openr(path_.c_str(), "binary");
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(xof_set_format(in, xof_object));
  EXPECT_EQ(xof_get_error(), xof_error_invalid_operation);
  EXPECT_TRUE(xof_close(in));
}

TEST(FormatString, NamesEachFormat) {
  EXPECT_STREQ(xof_format_string(xof_unknown), "unknown");
  EXPECT_STREQ(xof_format_string(xof_object), "object");
  EXPECT_STREQ(xof_format_string(xof_archive), "archive");
  EXPECT_STREQ(xof_format_string(xof_core), "core");
  // The end marker is no format itself, so it stands for values outside the named ones.
  EXPECT_STREQ(xof_format_string(xof_type_end), "invalid");
}

} // namespace
