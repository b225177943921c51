// The effects of command-line options on the link-wide settings.
#include "kn/lexsup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "elf/common.h"
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"

namespace {

// The defaults start-up gives the settings that these tests look at.
void reset_settings() {
  // Whatever an earlier parse left allocated is released before the assignments below overwrite
  // the pointers. On the first call they are null, which free accepts. A setting freed here must
  // therefore hold null or a block from malloc, not a literal.
  std::free(const_cast<char *>(command_line.rpath));
  std::free(const_cast<char *>(command_line.rpath_link));
  // This releases the array alone; the filter names it points to are left as they are.
  std::free(command_line.auxiliary_filters);
  std::free(const_cast<char *>(link_info.emit_note_gnu_build_id));
  for (xof_hash_table *table : {link_info.keep_hash, link_info.wrap_hash, link_info.notice_hash})
    if (table != nullptr) {
      // The contents go first, because this call still reads the table structure, which is a
      // separate block freed on the next line.
      xof_hash_table_free(table);
      std::free(table);
    }
  // Members that are not named in the braces become zero, false or null, so a setting an earlier
  // test turned on goes off again without being listed. The two maxima stand until a split-by
  // option replaces them.
  config = kn_config_type{.magic_demand_paged = true,
                          .make_executable = true,
                          .build_constructors = true,
                          .text_read_only = true,
                          .rpath_separator = ':',
                          .split_by_reloc = UINT32_MAX,
                          .split_by_file = UINT64_MAX};
  // The -1 means that no option has spoken yet. It differs from both 0 and 1, which the relax and
  // check-sections switches store.
  command_line = args_type{.disable_target_specific_optimizations = -1,
                           .warn_mismatch = true,
                           .warn_search_mismatch = true,
                           .check_section_addresses = -1};
  // This also nulls the pointers freed above, so the next call does not free them a second time.
  link_info = xof_link_info{};
  link_info.emit_hash = true;
  link_info.combreloc = true;
  link_info.spare_dynamic_tags = 5;
  link_info.allow_undefined_version = true;
  force_make_executable = false;
  version_printed = false;
  trace_file_tries = false;
  // The row that gives -G a file name expects to find this 8 untouched.
  g_switch_value = 8;
  // Expected messages in the tests below start with this name, as in "kn: unrecognized option".
  program_name = const_cast<char *>("kn");
  knlang_reset_for_test();
}

// Starts the option scanner afresh on the next vector, in the order parse_args
// asks for, so that the scan begins at argv[1] as it does in a run.
void reset_scanner() {
  std::string a0 = "kn";
  char *argv[] = {a0.data(), nullptr};
  // Zero makes the scanner start over and forget any position it kept inside the previous vector.
  // The scan that follows has no word after the program name, so it ends at once without consuming
  // anything.
  ostra::optind = 0;
  ostra::getopt(1, argv, "-");
}

// Parses ARGS (after the program name) with EMULATION chosen.
void parse(std::vector<std::string> args, const char *emulation = "elf_x86_64") {
  // The settings are cleared first, so that anything the choice of emulation and
  // knemul_before_parse put into them is still there when the options are read.
  reset_settings();
  knemul_choose_mode(emulation);
  knemul_before_parse();
  // The words outlive this call because a row's check runs after it returns, and a setting may
  // still point into argv. The next parse replaces them.
  static std::vector<std::string> store;
  store = args;
  store.insert(store.begin(), "kn");
  static std::vector<char *> argv;
  // Pointers are collected once the vector has its final size. Inserting "kn" moves the strings,
  // and a short string keeps its characters inside the object, so an earlier data() pointer would
  // go stale.
  argv.clear();
  for (std::string &s : store)
    argv.push_back(s.data());
  // The closing null is not counted in argc, which comes from the number of words.
  argv.push_back(nullptr);
  reset_scanner();
  parse_args(static_cast<int>(store.size()), argv.data());
}

// One row of a table. The title also becomes the test's name, so titles in one table must still
// differ after other characters have turned into underscores. The check is a plain function
// pointer, so its lambda can capture nothing and reads the global settings.
struct effect_case {
  const char *what;
  std::vector<std::string> args;
  void (*check)();
};

// Googletest finds this by argument-dependent lookup and prints the row's title in a failure
// instead of the bytes of the structure.
void PrintTo(const effect_case &c, std::ostream *os) { *os << c.what; }

// The printer is declared before the type is complete, so that it is already visible wherever
// googletest instantiates its printing for these rows.
struct fatal_case;
void PrintTo(const fatal_case &c, std::ostream *os);

class OptionEffect : public testing::TestWithParam<effect_case> {};

// The check runs after the whole command line has been read. It sees what the last of several
// conflicting options left, together with what parse_args settles at its end.
TEST_P(OptionEffect, SetsSettings) {
  parse(GetParam().args);
  GetParam().check();
}

// Many rows give an option and then its opposite, so that the expected value shows the later one
// at work and not merely the value from the reset.
const effect_case effect_cases[] = {
    {"z now then lazy clears both bind-now flags",
     {"-z", "now", "-z", "lazy", "-z", "origin"},
     [] {
       // The origin keyword sets a bit in each of the two words, so equality here shows both that
       // lazy removed the bits set by now and that nothing else was left behind.
       EXPECT_EQ(link_info.flags, DF_ORIGIN);
       EXPECT_EQ(link_info.flags_1, DF_1_ORIGIN);
     }},
    {"z keywords joined to -z",
     {"-znodelete", "-z", "initfirst", "-z", "foo"},
     [] { EXPECT_EQ(link_info.flags_1, DF_1_NODELETE | DF_1_INITFIRST); }},
    {"page sizes with base prefixes",
     {"-z", "max-page-size=0x200000", "-z", "common-page-size=010"},
     [] {
       // The usual C prefixes choose the base: 0x200000 is 2 * 16^5 = 2097152, and 010 is octal,
       // hence 8 and not 10.
       EXPECT_EQ(config.maxpagesize, 2097152u);
       EXPECT_EQ(config.commonpagesize, 8u);
     }},
    {"z flags and stacks",
     {"-z", "muldefs", "-z", "nocombreloc", "-z", "execstack", "-z", "relro", "-z", "nocopyreloc"},
     [] {
       EXPECT_TRUE(link_info.allow_multiple_definition);
       EXPECT_FALSE(link_info.combreloc);
       EXPECT_TRUE(link_info.execstack);
       // The stack choice is held in two flags, since neither keyword may have been given. Asking
       // for one must leave the other clear.
       EXPECT_FALSE(link_info.noexecstack);
       EXPECT_TRUE(link_info.relro);
       EXPECT_TRUE(link_info.nocopyreloc);
     }},
    {"hash style gnu after both leaves only gnu",
     {"--hash-style=both", "--hash-style", "gnu"},
     [] {
       // A later style replaces the earlier one instead of adding to it: "both" turns the two
       // tables on, then "gnu" has to turn the first off again.
       EXPECT_FALSE(link_info.emit_hash);
       EXPECT_TRUE(link_info.emit_gnu_hash);
     }},
    {"build-id alone is sha1",
     {"--build-id"},
     [] { EXPECT_STREQ(link_info.emit_note_gnu_build_id, "sha1"); }},
    {"build-id none turns the note off",
     {"--build-id=md5", "--build-id=none"},
     [] { EXPECT_EQ(link_info.emit_note_gnu_build_id, nullptr); }},
    {"Bgroup",
     {"-Bgroup"},
     [] {
       EXPECT_EQ(link_info.flags_1, DF_1_GROUP);
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_ERROR);
       EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_GENERATE_ERROR);
     }},
    {"new dtags and eh-frame-hdr",
     {"--enable-new-dtags", "--eh-frame-hdr"},
     [] {
       EXPECT_TRUE(link_info.new_dtags);
       EXPECT_TRUE(link_info.eh_frame_hdr);
     }},
    {"rpath keeps one copy of a directory, not of a prefix",
     {"-rpath", "/ab", "-rpath", "/a", "-rpath=/ab", "--rpath", "/c"},
     [] { EXPECT_STREQ(command_line.rpath, "/ab:/a:/c"); }},
    {"rpath-link keeps duplicates",
     {"-rpath-link", "/a", "-rpath-link", "/a"},
     [] { EXPECT_STREQ(command_line.rpath_link, "/a:/a"); }},
    {"R with a missing name is rpath",
     {"-R", "/no/such/dir"},
     [] { EXPECT_STREQ(command_line.rpath, "/no/such/dir"); }},
    {"R with a directory is rpath", {"-R", "/"}, [] { EXPECT_STREQ(command_line.rpath, "/"); }},
    {"shared sets unresolved modes to ignore",
     {"-shared"},
     [] {
       // No option here names a mode for unresolved symbols, so -shared decides both. The next row
       // shows that it gives way to an explicit choice.
       EXPECT_TRUE(link_info.shared);
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_IGNORE);
       EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_IGNORE);
     }},
    {"ignore-in-shared-libs keeps objects at the current mode",
     {"--unresolved-symbols=ignore-in-shared-libs", "--shared"},
     [] {
       // The first option has already settled both modes, so the later --shared cannot move the
       // objects to ignore as it does in the row above.
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_ERROR);
       EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_IGNORE);
     }},
    {"unset modes take the current mode after parsing",
     {"--warn-unresolved-symbols"},
     [] {
       // The option changes just the mode to report with. Neither setting was assigned on the way,
       // so both pick up that mode once the last option has been read.
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_WARNING);
       EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_GENERATE_WARNING);
     }},
    {"warn before no-undefined makes warnings",
     {"--warn-unresolved-symbols", "--no-undefined", "--allow-shlib-undefined"},
     [] {
       // --no-undefined copies the report mode in force at its turn, here a warning, so the order
       // of the first two options matters. The last option touches the shared libraries alone.
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_WARNING);
       EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_IGNORE);
     }},
    {"error after warn turns warnings back into errors",
     {"--warn-unresolved-symbols", "--no-undefined", "--error-unresolved-symbols"},
     [] { EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_ERROR); }},
    {"pie",
     {"-pie"},
     [] {
       // A position-independent executable counts as shared too, so code that must tell it from a
       // library has to look at pie as well.
       EXPECT_TRUE(link_info.shared);
       EXPECT_TRUE(link_info.pie);
     }},
    {"G with a number is the small-data size",
     {"-G", "0x10"},
     [] {
       // The whole value reads as a number, 0x10 = 16, so -G is not taken as the old spelling of
       // -shared.
       EXPECT_EQ(g_switch_value, 16);
       EXPECT_FALSE(link_info.shared);
     }},
    {"G joined to its number", {"-G8"}, [] { EXPECT_EQ(g_switch_value, 8); }},
    {"G before a file name means shared",
     {"-G", "x.o"},
     [] {
       // "x.o" does not read as a number, so -G falls back to its other meaning and the size keeps
       // the 8 from the reset.
       EXPECT_TRUE(link_info.shared);
       EXPECT_EQ(g_switch_value, 8);
     }},
    {"r clears constructors and paging",
     {"-r"},
     [] {
       // Four settings change along with the relocatable flag. Dynamic linking is off as well,
       // although nothing on the command line mentions it.
       EXPECT_TRUE(link_info.relocatable);
       EXPECT_FALSE(config.build_constructors);
       EXPECT_FALSE(config.magic_demand_paged);
       EXPECT_FALSE(config.text_read_only);
       EXPECT_FALSE(config.dynamic_link);
     }},
    {"Ur and task-link build constructors",
     {"--task-link", "SYM"},
     [] {
       // Unlike -r in the row above, this relocatable link keeps constructor building on.
       EXPECT_TRUE(link_info.task_link);
       EXPECT_TRUE(link_info.relocatable);
       EXPECT_TRUE(config.build_constructors);
     }},
    {"omagic with two dashes is N, no-omagic undoes it",
     {"--omagic", "--no-omagic"},
     [] {
       // --no-omagic brings back read-only text and demand paging but not dynamic linking, so the
       // pair does not return to the starting state.
       EXPECT_TRUE(config.text_read_only);
       EXPECT_TRUE(config.magic_demand_paged);
       EXPECT_FALSE(config.dynamic_link);
     }},
    {"static aliases", {"-Bdynamic", "-non_shared"}, [] { EXPECT_FALSE(config.dynamic_link); }},
    {"dynamic aliases", {"-dn", "-call_shared"}, [] { EXPECT_TRUE(config.dynamic_link); }},
    {"a keywords", {"-a", "archive", "-a", "default"}, [] { EXPECT_TRUE(config.dynamic_link); }},
    {"common definition aliases",
     {"-dp"},
     [] { EXPECT_TRUE(command_line.force_common_definition); }},
    {"sort-common alone is descending",
     {"--sort-common"},
     [] { EXPECT_EQ(config.sort_common, sort_descending); }},
    {"sort-common ascending",
     {"--sort-common=ascending"},
     [] { EXPECT_EQ(config.sort_common, sort_ascending); }},
    {"sort-section",
     {"--sort-section", "alignment"},
     [] { EXPECT_EQ(sort_section, by_alignment); }},
    {"split-by options without values",
     {"--split-by-reloc", "--split-by-file"},
     [] {
       // Without a value each option has its own default: 32768 relocations, and a file size of 1.
       EXPECT_EQ(config.split_by_reloc, 32768u);
       EXPECT_EQ(config.split_by_file, 1u);
     }},
    {"split-by-file with a size",
     {"--split-by-file=0x100"},
     [] { EXPECT_EQ(config.split_by_file, 256u); }},
    {"wrap and trace-symbol tables",
     {"--wrap", "malloc", "-y", "free", "--trace-symbol=open"},
     [] {
       // A failed ASSERT returns from the lambda, so the lookups below are never handed a null
       // table.
       ASSERT_NE(link_info.wrap_hash, nullptr);
       ASSERT_NE(link_info.notice_hash, nullptr);
       EXPECT_NE(xof_hash_lookup(link_info.wrap_hash, "malloc", false, false), nullptr);
       // The two options fill separate tables, so a traced name is absent here. The false
       // arguments keep the lookup from adding the name it is asked for.
       EXPECT_EQ(xof_hash_lookup(link_info.wrap_hash, "free", false, false), nullptr);
       EXPECT_NE(xof_hash_lookup(link_info.notice_hash, "free", false, false), nullptr);
       EXPECT_NE(xof_hash_lookup(link_info.notice_hash, "open", false, false), nullptr);
       // The table starts with 61 slots, and one wrapped name does not make it grow.
       EXPECT_EQ(link_info.wrap_hash->size, 61u);
     }},
    {"split-by-reloc with a count",
     {"--split-by-reloc=0x100"},
     [] { EXPECT_EQ(config.split_by_reloc, 256u); }},
    {"reduce-memory-overheads keeps a given hash size",
     {"--hash-size=31", "--reduce-memory-overheads"},
     [] {
       // A size given earlier is kept. The next row gives none, so the size is still 0 from the
       // reset and becomes 1021.
       EXPECT_EQ(config.hash_table_size, 31u);
       EXPECT_TRUE(link_info.reduce_memory_overheads);
     }},
    {"reduce-memory-overheads picks 1021",
     {"--reduce-memory-overheads"},
     [] { EXPECT_EQ(config.hash_table_size, 1021u); }},
    {"hash-size without a number fails the link later",
     {"--hash-size=none"},
     [] {
       // A value that is not a number does not stop the parse. It clears the flag that permits an
       // output file, and the size stays at 0.
       EXPECT_FALSE(config.make_executable);
       EXPECT_EQ(config.hash_table_size, 0u);
     }},
    {"dynamic-list-data undoes Bsymbolic",
     {"-Bsymbolic", "--dynamic-list-data"},
     [] {
       // The symbolic and dynamic-list choices exclude each other here, so the later option clears
       // the earlier one as well as storing its own.
       EXPECT_EQ(command_line.symbolic, symbolic_unset);
       EXPECT_EQ(command_line.dynamic_list, dynamic_list_data);
     }},
    {"Bsymbolic-functions",
     {"-Bsymbolic-functions"},
     [] { EXPECT_EQ(command_line.symbolic, symbolic_functions); }},
    {"strip and discard",
     {"-s", "-S", "-x", "--discard-none", "--no-strip-discarded"},
     [] {
       // Stripping is a single value, not a set of flags: -S after -s leaves strip_debugger, and
       // --discard-none likewise overrides -x.
       EXPECT_EQ(link_info.strip, strip_debugger);
       EXPECT_EQ(link_info.discard, discard_none);
       EXPECT_FALSE(link_info.strip_discarded);
     }},
    {"auxiliary filters append",
     {"-f", "a.so", "--auxiliary", "b.so", "-F", "c.so"},
     [] {
       // Both spellings append to one array in command-line order. A null entry ends it, so two
       // filters take three slots, and -F goes to a setting of its own.
       ASSERT_NE(command_line.auxiliary_filters, nullptr);
       EXPECT_STREQ(command_line.auxiliary_filters[0], "a.so");
       EXPECT_STREQ(command_line.auxiliary_filters[1], "b.so");
       EXPECT_EQ(command_line.auxiliary_filters[2], nullptr);
       EXPECT_STREQ(command_line.filter_shlib, "c.so");
     }},
    {"names of the dynamic object",
     {"-soname", "libx.so.1", "-I", "/lib/ld.so", "-init", "begin", "-fini", "end"},
     [] {
       // With a single dash, -soname, -init and -fini must match as long names. The letters s, i
       // and f are short options too, and a reading as letters would leave these settings unset.
       EXPECT_STREQ(command_line.soname, "libx.so.1");
       EXPECT_STREQ(command_line.interpreter, "/lib/ld.so");
       EXPECT_STREQ(link_info.init_function, "begin");
       EXPECT_STREQ(link_info.fini_function, "end");
     }},
    {"exact long name wins over a longer one",
     {"--no-undefined"},
     [] { EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_GENERATE_ERROR); }},
    {"unique prefix of a long option",
     {"--export-dyn"},
     [] { EXPECT_TRUE(link_info.export_dynamic); }},
    {"unique prefix of a two-dash-only option",
     {"--no-om"},
     [] { EXPECT_TRUE(config.text_read_only); }},
    {"relax switches",
     {"--relax"},
     [] { EXPECT_EQ(command_line.disable_target_specific_optimizations, 0); }},
    {"check-sections",
     {"--no-check-sections"},
     [] { EXPECT_EQ(command_line.check_section_addresses, 0); }},
    {"O reads a number", {"-O", "0", "-O1"}, [] { EXPECT_TRUE(link_info.optimize); }},
    {"map to standard output", {"-M"}, [] { EXPECT_STREQ(config.map_filename, "-"); }},
    {"cref notices every symbol",
     {"--cref"},
     [] {
       EXPECT_TRUE(command_line.cref);
       EXPECT_TRUE(link_info.notice_all);
     }},
    {"spare dynamic tags",
     {"--spare-dynamic-tags", "012"},
     [] { EXPECT_EQ(link_info.spare_dynamic_tags, 10u); }},
    {"needed settings",
     {"--no-copy-dt-needed-entries", "--as-needed", "--whole-archive"},
     [] {
       // Copying needed entries and --as-needed act on different flags, one for dynamic objects
       // and one for regular ones, so turning the first off leaves the second on.
       EXPECT_FALSE(add_DT_NEEDED_for_dynamic);
       EXPECT_TRUE(add_DT_NEEDED_for_regular);
       EXPECT_TRUE(whole_archive);
     }},
};

// The full name of a row is built from the prefix, the suite and its title, as in
// Table/OptionEffect.SetsSettings/build_id_alone_is_sha1.
INSTANTIATE_TEST_SUITE_P(Table, OptionEffect, testing::ValuesIn(effect_cases),
                         [](const testing::TestParamInfo<effect_case> &info) {
                           std::string name;
                           // Test names may hold letters, digits and underscores, so other
                           // characters are replaced. The cast matters because isalnum is
                           // undefined for a negative char.
                           for (const char *p = info.param.what; *p; p++)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// Rows whose effect is a single setting; where the reset value already is the
// row's value, an earlier option of the opposite sense comes first.
bool has_library_dir(const char *name) {
  // Names are compared whole, so "P,/y-one" and "/y-one" count as different directories. An empty
  // list gives false.
  for (search_dirs_type *d = search_head; d != nullptr; d = d->next)
    if (std::strcmp(d->name, name) == 0)
      return true;
  return false;
}

// These rows run through the same OptionEffect test as the first table.
const effect_case setting_cases[] = {
    {"X discards temporary locals", {"-x", "-X"}, [] { EXPECT_EQ(link_info.discard, discard_l); }},
    {"Y path replaced and split",
     {"-Y", "/y-old", "-Y", "P,/y-one:/y-two"},
     [] {
       // The second -Y replaces the first before anything reaches the search list. Its leading
       // "P," is dropped and the rest is split at the colon, which gives two directories.
       EXPECT_TRUE(has_library_dir("/y-one"));
       EXPECT_TRUE(has_library_dir("/y-two"));
       EXPECT_FALSE(has_library_dir("/y-old"));
       EXPECT_FALSE(has_library_dir("P,/y-one"));
     }},
    {"no accept unknown input arch",
     {"--accept-unknown-input-arch", "--no-accept-unknown-input-arch"},
     [] { EXPECT_FALSE(command_line.accept_unknown_input_arch); }},
    {"add needed",
     {"--no-copy-dt-needed-entries", "--add-needed"},
     [] { EXPECT_TRUE(add_DT_NEEDED_for_dynamic); }},
    {"dy links dynamically", {"-Bstatic", "-dy"}, [] { EXPECT_TRUE(config.dynamic_link); }},
    {"check sections",
     {"--no-check-sections", "--check-sections"},
     [] { EXPECT_EQ(command_line.check_section_addresses, 1); }},
    {"embedded relocs", {"--embedded-relocs"}, [] { EXPECT_TRUE(command_line.embedded_relocs); }},
    {"fatal warnings", {"--fatal-warnings"}, [] { EXPECT_TRUE(config.fatal_warnings); }},
    {"no fatal warnings",
     {"--fatal-warnings", "--no-fatal-warnings"},
     [] { EXPECT_FALSE(config.fatal_warnings); }},
    {"force exe suffix",
     {"--force-exe-suffix"},
     [] { EXPECT_TRUE(command_line.force_exe_suffix); }},
    {"no gc sections",
     {"--gc-sections", "--no-gc-sections"},
     [] { EXPECT_FALSE(link_info.gc_sections); }},
    {"no print gc sections",
     {"--print-gc-sections", "--no-print-gc-sections"},
     [] { EXPECT_FALSE(link_info.print_gc_sections); }},
    {"no allow shlib undefined takes the report mode",
     {"--warn-unresolved-symbols", "--no-allow-shlib-undefined"},
     [] { EXPECT_EQ(link_info.unresolved_syms_in_shared_libs, RM_GENERATE_WARNING); }},
    {"allow multiple definition",
     {"--allow-multiple-definition"},
     [] { EXPECT_TRUE(link_info.allow_multiple_definition); }},
    {"no undefined version",
     {"--no-undefined-version"},
     [] { EXPECT_FALSE(link_info.allow_undefined_version); }},
    {"default imported symver",
     {"--default-imported-symver"},
     [] { EXPECT_TRUE(link_info.default_imported_symver); }},
    {"no warn mismatch", {"--no-warn-mismatch"}, [] { EXPECT_FALSE(command_line.warn_mismatch); }},
    {"noinhibit exec with an underscore",
     {"--noinhibit_exec"},
     [] { EXPECT_TRUE(force_make_executable); }},
    {"no relax",
     {"--no-relax"},
     [] { EXPECT_EQ(command_line.disable_target_specific_optimizations, 1); }},
    {"Bshareable is shared",
     {"-Bshareable"},
     [] {
       // The pie flag is what separates this row from the next, where shared is true as well.
       EXPECT_TRUE(link_info.shared);
       EXPECT_FALSE(link_info.pie);
       EXPECT_EQ(link_info.unresolved_syms_in_objects, RM_IGNORE);
     }},
    {"pic executable is pie",
     {"--pic-executable"},
     [] {
       EXPECT_TRUE(link_info.shared);
       EXPECT_TRUE(link_info.pie);
     }},
    {"sort common with an underscore",
     {"--sort_common"},
     [] { EXPECT_EQ(config.sort_common, sort_descending); }},
    {"traditional format",
     {"--traditional-format"},
     [] { EXPECT_TRUE(link_info.traditional_format); }},
    {"dll verbose is verbose",
     {"--dll-verbose"},
     [] {
       // One option sets two things: the version counts as printed, and attempts to open files are
       // traced.
       EXPECT_TRUE(version_printed);
       EXPECT_TRUE(trace_file_tries);
     }},
    {"warning switches",
     {"--warn-multiple-gp", "--warn-section-align", "--warn-shared-textrel", "--warn-alternate-em"},
     [] {
       EXPECT_TRUE(config.warn_multiple_gp);
       EXPECT_TRUE(config.warn_section_align);
       EXPECT_TRUE(link_info.warn_shared_textrel);
       EXPECT_TRUE(link_info.warn_alternate_em);
     }},
};

// A second instantiation of a suite needs a prefix of its own. It also keeps titles here from
// clashing with equal ones in the first table.
INSTANTIATE_TEST_SUITE_P(Settings, OptionEffect, testing::ValuesIn(setting_cases),
                         [](const testing::TestParamInfo<effect_case> &info) {
                           std::string name;
                           for (const char *p = info.param.what; *p; p++)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// -qmagic is accepted and does nothing, not even a message.
TEST(OptionTable, QmagicIsIgnored) {
  // Both streams are captured because a message could go to either one. They are collected before
  // the checks so that a failure report is not swallowed.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  // The word has to match as one long name. Read as letters it would be -q followed by -m with the
  // value "agic".
  parse({"-qmagic"});
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  EXPECT_FALSE(link_info.shared);
  EXPECT_TRUE(config.magic_demand_paged);
}

// Each test gets the same small symbol list, written anew, and passes its path on the command
// line.
class RetainSymbols : public testing::Test {
protected:
  void SetUp() override {
    // The result is ignored because the directory usually exists already from an earlier test, and
    // mkdir then fails without changing it.
    mkdir(KN_TEST_TMPDIR, 0777);
    path = std::string(KN_TEST_TMPDIR) + "/keep.syms";
    FILE *f = std::fopen(path.c_str(), "w");
    // The list mixes leading blanks, a tab, a run of spaces and newlines, so the reader must split
    // at any white space and not just at line ends.
    std::fputs("  main\n\tprintf   exit\n", f);
    std::fclose(f);
  }
  std::string path;
};

TEST_F(RetainSymbols, ListedNamesAreKept) {
  testing::internal::CaptureStderr();
  // -s comes first so that the file has something to override, which is what the warning reports.
  parse({"-s", "--retain-symbols-file", path});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kn: `-retain-symbols-file' overrides `-s' and `-S'\n");
  EXPECT_EQ(link_info.strip, strip_some);
  ASSERT_NE(link_info.keep_hash, nullptr);
  for (const char *name : {"main", "printf", "exit"})
    EXPECT_NE(xof_hash_lookup(link_info.keep_hash, name, false, false), nullptr) << name;
  // Looking for "exi" shows that names are stored and matched whole, not by a prefix.
  EXPECT_EQ(xof_hash_lookup(link_info.keep_hash, "exi", false, false), nullptr);
  EXPECT_TRUE(config.make_executable);
}

// The duplicate is reported but the parse goes on, so the list from the first file stays in force
// while the link is marked as failed.
TEST_F(RetainSymbols, SecondFileIsAnErrorThatFailsTheLink) {
  testing::internal::CaptureStderr();
  parse({"--retain-symbols-file", path, "--retain-symbols-file", path});
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("kn: error: duplicate retain-symbols-file\n"), std::string::npos);
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(link_info.strip, strip_some);
}

// A file that cannot be opened leaves the strip setting as it was, which shows that the setting
// changes only after success. The reason after the name comes from the system, so just the part
// before it is matched.
TEST_F(RetainSymbols, MissingFileIsAnError) {
  testing::internal::CaptureStderr();
  parse({"--retain-symbols-file", path + ".none"});
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("keep.syms.none: "), std::string::npos) << messages;
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(link_info.strip, strip_none);
}

// A directory can be opened for reading on Linux, but the read itself fails. The error thus
// appears later than for a missing file, and strip must still be unchanged. SetUp has created the
// directory.
TEST_F(RetainSymbols, UnreadableFileIsAnError) {
  testing::internal::CaptureStderr();
  parse({"--retain-symbols-file", KN_TEST_TMPDIR});
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages, std::string("kn: ") + KN_TEST_TMPDIR + ": Is a directory\n");
  EXPECT_FALSE(config.make_executable);
  EXPECT_EQ(link_info.strip, strip_none);
}

// Rebuilds a getopt-style string from the option table and counts the entries by dash rule.
// Adding, removing or reordering options can change these values, and they must then be updated
// together with the table.
TEST(OptionTable, ShortOptionsAndDashes) {
  std::string shortopts;
  int one_dash = 0, two_dashes = 0, exactly_two = 0, no_help = 0;
  for (const kn_option &o : kn_options) {
    if (o.shortopt != '\0') {
      shortopts += o.shortopt;
      if (o.opt.has_arg == ostra::required_argument)
        shortopts += ':';
      // A double colon marks an optional value. The expected string below has none, so a short
      // option that gained one would show up there.
      if (o.opt.has_arg == ostra::optional_argument)
        shortopts += "::";
    }
    // Each comparison adds 0 or 1.
    one_dash += o.control == ONE_DASH;
    two_dashes += o.control == TWO_DASHES;
    exactly_two += o.control == EXACTLY_TWO_DASHES;
    no_help += o.control == NO_HELP;
  }
  // The letters stand in table order, with a colon after those that need a value: "a:" takes one,
  // "d" does not.
  EXPECT_EQ(shortopts, "a:A:b:c:de:Ef:F:gG:h:I:l:L:m:MnNo:O:qriR:sStT:u:vVxXy:Y:()");
  EXPECT_EQ(one_dash, 39);
  EXPECT_EQ(two_dashes, 103);
  EXPECT_EQ(exactly_two, 4);
  EXPECT_EQ(no_help, 5);
}

// A command line that must end the program. The message is a regular expression sought anywhere in
// standard error, so it need not cover all the output.
struct fatal_case {
  std::vector<std::string> args;
  const char *emulation;
  const char *message;
};

void PrintTo(const fatal_case &c, std::ostream *os) { *os << c.message; }

class OptionError : public testing::TestWithParam<fatal_case> {};

// The parse runs in a child process, so the exit and any changed settings stay out of the test
// program. Returning from parse, or leaving with a status other than 1, fails the row.
TEST_P(OptionError, Stops) {
  const fatal_case &c = GetParam();
  EXPECT_EXIT(parse(c.args, c.emulation), testing::ExitedWithCode(1), c.message);
}

// "--no-undef" is refused because it begins both --no-undefined and --no-undefined-version,
// whereas the effect table has unique prefixes that pass. The -z row uses an emulation that does
// not handle that letter, though elf_x86_64 does. In the third row -r is accepted and -rs is what
// fails. The last size, 2^32, is refused while 0x200000 is taken above.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionError,
    testing::Values(
        fatal_case{{"--no-undef"}, "elf_x86_64", "kn: unrecognized option '--no-undef'"},
        fatal_case{{"-z", "now"}, "i386linux", "kn: unrecognized option '-z'"},
        fatal_case{{"--omagic", "-r", "-rs"}, "elf_x86_64", "kn: bad -rpath option"},
        fatal_case{{"-z", "max-page-size=0x100000000"},
                   "elf_x86_64",
                   "kn: invalid maxium page size `0x100000000'"}));

TEST(OptionError, SharedNeedsAnEmulationThatHasIt) {
  // knemul_before_parse is left out on purpose: without that step even elf_x86_64, which accepts
  // both options in the tables above, behaves like an emulation lacking shared output.
  auto parse_without_shared = [](const char *option) {
    reset_settings();
    knemul_choose_mode("elf_x86_64");
    // Local strings are enough here, since the parse is expected to exit before this function
    // returns.
    std::string a0 = "kn", a1 = option;
    char *argv[] = {a0.data(), a1.data(), nullptr};
    reset_scanner();
    parse_args(2, argv);
  };
  EXPECT_EXIT(parse_without_shared("-shared"), testing::ExitedWithCode(1),
              "kn: -shared not supported");
  EXPECT_EXIT(parse_without_shared("-pie"), testing::ExitedWithCode(1), "kn: -pie not supported");
}

TEST(Emulations, NeutralAnswersOfEmptySlots) {
  // This emulation leaves these hooks empty, so each wrapper must answer by itself: false, null,
  // zero, or the pattern it was given. That is why null arguments can be passed.
  knemul_choose_mode("i386linux");
  EXPECT_FALSE(knemul_handle_option('z'));
  EXPECT_FALSE(knemul_parse_args(0, nullptr));
  EXPECT_FALSE(knemul_recognized_file(nullptr));
  EXPECT_FALSE(knemul_unrecognized_file(nullptr));
  EXPECT_EQ(knemul_place_orphan(nullptr, ".x", 0), nullptr);
  EXPECT_EQ(knemul_find_potential_libraries("c", nullptr), 0);
  // Raw aligned bytes supply an address of the right type. No pattern is constructed, since the
  // test just compares the returned pointer with the one passed in.
  alignas(8) char storage[8];
  auto *pattern = reinterpret_cast<xof_elf_version_expr *>(storage);
  EXPECT_EQ(knemul_new_vers_pattern(pattern), pattern);
}

TEST(Emulations, TargetsAndScripts) {
  // A value inherited from the environment would override the emulation's own target, so it is
  // removed before the default is checked.
  unsetenv("MOXTARGET");
  knemul_choose_mode("mknelf_i386");
  EXPECT_STREQ(knemul_choose_target(0, nullptr), "elf32-i386");
  // The variable wins over the emulation's choice. It is removed again afterwards so that the
  // i386linux default can be seen.
  setenv("MOXTARGET", "elf64-little", 1);
  EXPECT_STREQ(knemul_choose_target(0, nullptr), "elf64-little");
  unsetenv("MOXTARGET");

  knemul_choose_mode("i386linux");
  EXPECT_STREQ(knemul_choose_target(0, nullptr), "a.out-i386-linux");
  struct script_case {
    std::vector<std::string> args;
    const char *script;
  };
  const script_case cases[] = {
      {{}, "knscripts/i386linux.x"},       {{"-n"}, "knscripts/i386linux.xn"},
      {{"-N"}, "knscripts/i386linux.xbn"}, {{"-r"}, "knscripts/i386linux.xr"},
      {{"-Ur"}, "knscripts/i386linux.xu"},
  };
  // The options pick the suffix of the script: none gives .x, -n gives .xn, -N .xbn, -r .xr and
  // -Ur .xu.
  for (const script_case &c : cases) {
    // Each parse resets the settings first, so the -N of one case does not carry over into the -r
    // case after it.
    parse(c.args, "i386linux");
    // It starts at 0 so that the 1 checked below must come from the call. That 1 says the returned
    // string names a file and is not script text.
    int isfile = 0;
    EXPECT_STREQ(knemul_get_script(&isfile), c.script);
    EXPECT_EQ(isfile, 1);
  }
}

} // namespace
