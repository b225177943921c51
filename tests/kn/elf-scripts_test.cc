/*
 * Checks how the linker picks one of its built-in ELF linker scripts and what those scripts say.
 * The first part sets fields of the global config and link_info as options would, asks
 * elf_choose_script_variant for a variant and puts the globals back. The second part fetches texts
 * by target and variant and searches them for exact pieces, spaces included, so a change of
 * spacing in a script can fail a test too. The last test joins the two through elf_get_script.
 */
#include "kn/emultempl/elf-scripts.h"

#include <gtest/gtest.h>
#include <string>

#include "elf/common.h"
#include "kn/kn.h"
#include "kn/knmain.h"

namespace {

// The options that pick a variant, as the option parser leaves them.
struct selection_case {
  const char *what;
  // The cases below fill these fields by position, so their order matters. The -pie cases set
  // shared as well as pie: a choice that looked at shared first would give a shared-library
  // script.
  bool relocatable, build_constructors, text_read_only, demand_paged;
  bool pie, shared, combreloc, relro, bind_now;
  elf_script_variant expected;
};

class ScriptSelection : public testing::TestWithParam<selection_case> {};

// Both globals are copied whole and put back at the end. The check is an EXPECT, which goes on
// after a failure, so the restore runs then too and the next case is not affected.
TEST_P(ScriptSelection, PicksTheVariantOfTheOutputKind) {
  const selection_case &c = GetParam();
  kn_config_type saved_config = config;
  xof_link_info saved_info = link_info;
  link_info.relocatable = c.relocatable;
  config.build_constructors = c.build_constructors;
  config.text_read_only = c.text_read_only;
  config.magic_demand_paged = c.demand_paged;
  link_info.pie = c.pie;
  link_info.shared = c.shared;
  link_info.combreloc = c.combreloc;
  link_info.relro = c.relro;
  link_info.flags = c.bind_now ? DF_BIND_NOW : 0;
  EXPECT_EQ(elf_choose_script_variant(), c.expected) << c.what;
  config = saved_config;
  link_info = saved_info;
}

// Neighbouring cases show which option wins. relro with bind_now gives a now script, but without
// combreloc the same two give elf_script_default. -N and -n keep their own scripts with combreloc,
// relro and bind_now all set, and relocatable wins over the settings of -N.
INSTANTIATE_TEST_SUITE_P(
    Options, ScriptSelection,
    testing::Values(selection_case{"plain", false, false, true, true, false, false, true, false,
                                   false, elf_script_comb},
                    selection_case{"-z nocombreloc", false, false, true, true, false, false, false,
                                   false, false, elf_script_default},
                    selection_case{"-z relro alone", false, false, true, true, false, false, true,
                                   true, false, elf_script_comb},
                    selection_case{"-z relro -z now", false, false, true, true, false, false, true,
                                   true, true, elf_script_now},
                    selection_case{"-z now without combreloc", false, false, true, true, false,
                                   false, false, true, true, elf_script_default},
                    selection_case{"-pie", false, false, true, true, true, true, true, false, false,
                                   elf_script_pie_comb},
                    selection_case{"-pie -z relro -z now", false, false, true, true, true, true,
                                   true, true, true, elf_script_pie_now},
                    selection_case{"-pie -z nocombreloc", false, false, true, true, true, true,
                                   false, false, false, elf_script_pie},
                    selection_case{"-shared -z relro -z now", false, false, true, true, false, true,
                                   true, true, true, elf_script_shared_now},
                    selection_case{"-shared", false, false, true, true, false, true, true, false,
                                   false, elf_script_shared_comb},
                    selection_case{"-shared -z nocombreloc", false, false, true, true, false, true,
                                   false, false, false, elf_script_shared},
                    selection_case{"-r", true, false, true, true, false, false, true, false, false,
                                   elf_script_r},
                    selection_case{"-Ur", true, true, true, true, false, false, true, false, false,
                                   elf_script_Ur},
                    selection_case{"-N", false, false, false, false, false, false, true, true, true,
                                   elf_script_N},
                    selection_case{"-n", false, false, true, false, false, false, true, true, true,
                                   elf_script_n},
                    selection_case{"-r beats -N", true, false, false, false, false, false, true,
                                   false, false, elf_script_r}));

bool has(const char *text, const std::string &piece) {
  return std::string(text).find(piece) != std::string::npos;
}

// An absent piece gives npos, the largest size_t, so a missing left-hand piece fails the EXPECT_LT
// checks below.
size_t where(const char *text, const std::string &piece) { return std::string(text).find(piece); }

// The start address depends on the target and the kind of output: 0x400000 for x86-64, 0x08048000
// for i386, and 0 for a position-independent executable, which gets its real address when it is
// loaded.
TEST(ScriptContents, TextStartsOfExecutables) {
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_comb),
                  "PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", 0x400000));"));
  EXPECT_TRUE(has(elf_script_text(elf_script_i386, elf_script_comb),
                  ". = SEGMENT_START(\"text-segment\", 0x08048000) + SIZEOF_HEADERS;"));
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_pie_comb),
                  ". = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;"));
  EXPECT_FALSE(has(elf_script_text(elf_script_x86_64, elf_script_pie), "__executable_start"));
}

TEST(ScriptContents, RelroPadding) {
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_comb),
                  ". = DATA_SEGMENT_RELRO_END (24, .);"));
  EXPECT_TRUE(has(elf_script_text(elf_script_i386, elf_script_comb),
                  ". = DATA_SEGMENT_RELRO_END (12, .);"));
  EXPECT_TRUE(has(elf_script_text(elf_script_l1om, elf_script_shared),
                  ". = DATA_SEGMENT_RELRO_END (24, .);"));
  for (elf_script_target t : {elf_script_x86_64, elf_script_i386, elf_script_l1om}) {
    const char *now = elf_script_text(t, elf_script_shared_now);
    // With all symbols bound at start-up, the GOT need not stay writable afterwards. So .got takes
    // in the .got.plt input, no separate .got.plt output section follows, and the offset is 0.
    EXPECT_TRUE(has(now, ". = DATA_SEGMENT_RELRO_END (0, .);"));
    EXPECT_TRUE(has(now, ".got            : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }"));
    EXPECT_FALSE(has(now, ".got.plt        :"));
    const char *n = elf_script_text(t, elf_script_N);
    EXPECT_FALSE(has(n, "DATA_SEGMENT_RELRO_END"));
    EXPECT_FALSE(has(n, "DATA_SEGMENT_END"));
    EXPECT_FALSE(has(n, "DATA_SEGMENT_ALIGN"));
  }
}

TEST(ScriptContents, RelocationSections) {
  const char *comb = elf_script_text(elf_script_x86_64, elf_script_comb);
  EXPECT_TRUE(has(comb, ".rela.dyn"));
  // The spaces and the colon make this match an output section statement; the bare name .rela.text
  // may still occur as an input pattern.
  EXPECT_FALSE(has(comb, ".rela.text    :"));
  EXPECT_TRUE(has(comb, "PROVIDE_HIDDEN (__rela_iplt_start = .);"));
  const char *dflt = elf_script_text(elf_script_x86_64, elf_script_default);
  EXPECT_FALSE(has(dflt, ".rela.dyn"));
  EXPECT_TRUE(has(dflt, ".rela.data.rel.ro    : { *(.rela.data.rel.ro* "
                        ".rela.gnu.linkonce.d.rel.ro.*) }"));
  // i386 uses relocations without addends, so its section names start with .rel and its bounds
  // with __rel_iplt.
  const char *i386 = elf_script_text(elf_script_i386, elf_script_comb);
  EXPECT_TRUE(has(i386, "*(.rel.data.rel.ro* .rel.gnu.linkonce.d.rel.ro.*)"));
  EXPECT_TRUE(has(i386, "PROVIDE_HIDDEN (__rel_iplt_start = .);"));
  EXPECT_FALSE(has(i386, ".rela."));
  EXPECT_FALSE(has(i386, "ldata"));
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_shared_comb),
                  ".rela.plt      : { *(.rela.plt) *(.rela.iplt) }"));
  const char *l1om = elf_script_text(elf_script_l1om, elf_script_comb);
  EXPECT_TRUE(has(l1om, ".rela.plt      : { *(.rela.plt) }"));
  EXPECT_TRUE(has(l1om, ".iplt           : { *(.iplt) }"));
  EXPECT_TRUE(
      has(elf_script_text(elf_script_l1om, elf_script_r), ".rela.iplt 0 : { *(.rela.iplt) }"));
}

// The PIE script is the counterpart: it is position independent too, but as an executable it names
// an interpreter and bounds its init array for the start-up code.
TEST(ScriptContents, SharedLibrariesHaveNoInterpreterNorArrayBounds) {
  const char *shared = elf_script_text(elf_script_x86_64, elf_script_shared_comb);
  EXPECT_FALSE(has(shared, ".interp"));
  EXPECT_FALSE(has(shared, "__init_array_start"));
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_pie), ".interp"));
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_pie), "__init_array_start"));
}

TEST(ScriptContents, ConstructorOrder) {
  const char *x = elf_script_text(elf_script_x86_64, elf_script_comb);
  // The padding and colon pick the output section statement rather than another mention of .ctors.
  // On x86-64 it is checked against .data1, on the other two targets against .fini_array and
  // .dtors.
  EXPECT_LT(where(x, ".data1"), where(x, ".ctors          :"));
  for (elf_script_target t : {elf_script_i386, elf_script_l1om}) {
    const char *s = elf_script_text(t, elf_script_comb);
    EXPECT_LT(where(s, ".fini_array"), where(s, ".ctors          :"));
    EXPECT_LT(where(s, ".ctors          :"), where(s, ".dtors          :"));
  }
}

// The result of -r is input to another link, so its script sets no entry point or search path and
// discards nothing. CONSTRUCTORS appears with -Ur, which does build the constructor tables.
TEST(ScriptContents, RelocatableScripts) {
  const char *r = elf_script_text(elf_script_x86_64, elf_script_r);
  EXPECT_FALSE(has(r, "ENTRY"));
  EXPECT_FALSE(has(r, "SEARCH_DIR"));
  EXPECT_FALSE(has(r, "/DISCARD/"));
  EXPECT_FALSE(has(r, "CONSTRUCTORS"));
  EXPECT_TRUE(has(r, ".rela.lrodata 0 : { *(.rela.lrodata) }"));
  EXPECT_TRUE(has(elf_script_text(elf_script_x86_64, elf_script_Ur), "SORT(CONSTRUCTORS)"));
  EXPECT_FALSE(has(elf_script_text(elf_script_i386, elf_script_r), "lbss"));
}

TEST(ScriptContents, HeadersNameTheTarget) {
  const char *x = elf_script_text(elf_script_x86_64, elf_script_comb);
  // Searched as one piece, so the order of the header lines is checked too, and that nothing
  // stands between them. x86-64 searches lib64 before lib.
  EXPECT_TRUE(has(x, "\nOUTPUT_FORMAT(\"elf64-x86-64\", \"elf64-x86-64\",\n"
                     "              \"elf64-x86-64\")\n"
                     "OUTPUT_ARCH(i386:x86-64)\nENTRY(_start)\n"
                     "SEARCH_DIR(\"/usr/cross/x86_64-pc-linux/lib64\"); "
                     "SEARCH_DIR(\"/usr/cross/x86_64-pc-linux/lib\");\n"));
  EXPECT_TRUE(has(elf_script_text(elf_script_i386, elf_script_n),
                  "OUTPUT_ARCH(i386)\nENTRY(_start)\n"
                  "SEARCH_DIR(\"/usr/cross/i386-pc-linux/lib\");\n"));
  EXPECT_TRUE(has(elf_script_text(elf_script_l1om, elf_script_pie),
                  "OUTPUT_ARCH(l1om)\nENTRY(_start)\n"
                  "SEARCH_DIR(\"/usr/cross/x86_64-pc-linux/lib\");\n"));
}

TEST(ScriptContents, EmulationNamesPickTheirScripts) {
  // Starts as 1 so that the check below proves the call stores 0.
  int isfile = 1;
  const char *s = elf_get_script("elf_i386", &isfile);
  EXPECT_EQ(isfile, 0);
  // EXPECT_EQ on two char pointers compares addresses, so the very same stored text must come
  // back. Both sides use the variant for the current globals, whatever these are.
  EXPECT_EQ(s, elf_script_text(elf_script_i386, elf_choose_script_variant()));
  EXPECT_EQ(elf_get_script("elf_l1om", &isfile),
            elf_script_text(elf_script_l1om, elf_choose_script_variant()));
  EXPECT_EQ(elf_get_script("elf_x86_64", &isfile),
            elf_script_text(elf_script_x86_64, elf_choose_script_variant()));
}

} // namespace
