// Common symbols: the order of the allocation passes, the map lines, and when
// no space is given; KEEP marks and the -r adjustment before collection.
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "kn/kn.h"
#include "kn/knlang-layout2.h"
#include "kn/knmain.h"
#include "tests/kn/knlang_reset.h"
#include "tests/xof/xof_test_support.h"

namespace {

// A copy of the test vector with one hook replaced, so that space for commons is laid out by the
// generic routine while xoftest::test_vec itself stays unchanged.
xof_target common_vec = [] {
  xof_target t = xoftest::test_vec;
  t._xof_define_common_symbol = xof_generic_define_common_symbol;
  return t;
}();

// The alignment is a power of two: power 4 asks for 16 bytes, power 0 for none.
struct Common {
  const char *name;
  unsigned int power;
  xof_size_type size;
};

class Commons : public xoftest::WithTestTarget {
protected:
  // The output must exist, with its vector set, before the hash table is made for it. config and
  // command_line are cleared because the tests below change them and both are global.
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    command_line = args_type{};
    demangling = false;
    link_info = xof_link_info{};
    out = new_object();
    out->xvec = &common_vec;
    link_info.output_xof = out;
    link_info.hash = _xof_generic_link_hash_table_create(out);
    link_info.path_separator = ':';
    in = new_object();
    in->filename = "in.o";
    common = xof_make_section(in, "COMMON");
    knlang_reset_for_test();
  }
  // The table goes first, then link_info is cleared so that it keeps no pointer to the output that
  // is deleted next.
  void TearDown() override {
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    _xof_delete_xof(in);
    _xof_delete_xof(out);
    WithTestTarget::TearDown();
  }

  // Enters a common symbol by hand, in the state that reading an object would leave. A name
  // already in the table gives the same entry back and turns it into a common again, which the
  // table-driven tests rely on when they reuse their names.
  xof_link_hash_entry *add(const Common &c) {
    xof_link_hash_entry *h = xof_link_hash_lookup(link_info.hash, c.name, true, true, false);
    h->type = xof_link_hash_common;
    link_info.hash->commons_seen = true;
    h->u.c.size = c.size;
    // Allocated anew on each call, because a definition made in an earlier round has overwritten
    // this union. The memory belongs to the hash table and goes away with it.
    h->u.c.p = static_cast<xof_link_hash_common_entry *>(
        xof_hash_allocate(&link_info.hash->table, sizeof(xof_link_hash_common_entry)));
    h->u.c.p->alignment_power = c.power;
    h->u.c.p->section = common;
    return h;
  }

  xof *out = nullptr, *in = nullptr;
  asection *common = nullptr;
};

// Descending, big takes 0x0 to 0xf, mid follows at 0x10 and small at 0x14, with no gaps.
// Ascending, small takes byte 0, mid is aligned up from 1 to 4 and ends at 8, and big is aligned
// up to 0x10.
TEST_F(Commons, SortedPassesOrderByAlignment) {
  struct {
    sort_order order;
    xof_vma big, mid, small;
  } cases[] = {
      {sort_descending, 0x0, 0x10, 0x14},
      {sort_ascending, 0x10, 0x4, 0x0},
  };
  for (const auto &c : cases) {
    // Commons are placed at the current end of their section, so the size left by the previous row
    // has to go or the values would be shifted.
    common->size = 0;
    config.sort_common = c.order;
    xof_link_hash_entry *big = add({"big", 4, 0x10});
    xof_link_hash_entry *mid = add({"mid", 2, 4});
    xof_link_hash_entry *small = add({"small", 0, 1});
    lang_common();
    EXPECT_EQ(big->type, xof_link_hash_defined);
    EXPECT_EQ(big->u.def.value, c.big) << c.order;
    EXPECT_EQ(mid->u.def.value, c.mid) << c.order;
    EXPECT_EQ(small->u.def.value, c.small) << c.order;
  }
}

// The rows show that a relocatable link gives no space unless it is forced to, and that the
// inhibit option withholds space even in a final link.
TEST_F(Commons, NoSpaceWhenInhibitedOrRelocatable) {
  struct {
    bool inhibit, relocatable, force;
    bool defined;
  } cases[] = {
      {true, false, false, false},
      {false, true, false, false},
      {false, true, true, true},
      {false, false, false, true},
  };
  for (const auto &c : cases) {
    command_line.inhibit_common_definition = c.inhibit;
    command_line.force_common_definition = c.force;
    link_info.relocatable = c.relocatable;
    xof_link_hash_entry *h = add({"c", 2, 8});
    lang_common();
    EXPECT_EQ(h->type == xof_link_hash_defined, c.defined) << c.inhibit << c.relocatable << c.force;
  }
}

// One test: the header is printed once per run.
TEST_F(Commons, MapLines) {
  // The local variable hides the inherited function of the same name, even in its own initializer,
  // so the call needs this->.
  std::string path = this->path("map");
  config.map_file = fopen(path.c_str(), "w");
  add({"short_name", 3, 0x20});
  // Nineteen characters leave no room for a proper gap in the 20-wide name column, so the name
  // gets a line of its own. The size needs more than 32 bits and is printed with sixteen digits.
  add({"a_nineteen_chars_nm", 0, 0x100000000});
  lang_common();
  // Closing flushes the text to disk before it is read back; the pointer is then cleared so that
  // nothing writes to a closed stream.
  fclose(config.map_file);
  config.map_file = nullptr;
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string text = ss.str();
  // rfind with position 0 can only match at the start, so this asks whether the map begins with
  // the header.
  EXPECT_EQ(text.rfind("\nAllocating common symbols\n"
                       "Common symbol       size              file\n\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("short_name          0x20              in.o\n"), std::string::npos) << text;
  // Sixteen digits fill the size column: the file name follows without a blank.
  EXPECT_NE(text.find("a_nineteen_chars_nm\n                    0x0000000100000000in.o\n"),
            std::string::npos)
      << text;
}

TEST_F(Commons, KeepMarksRootsAndRelocatableKeepsDroppedSections) {
  asection *init = xof_make_section(in, ".init");
  asection *text = xof_make_section(in, ".text");
  asection *debug = xof_make_section(in, ".debug_info");
  text->flags |= SECT_DROP_FROM_OUTPUT;
  debug->flags |= SECT_DROP_FROM_OUTPUT | SECT_DEBUG_INFO;
  auto *f = static_cast<lang_input_statement_type *>(stat_alloc(sizeof(lang_input_statement_type)));
  *f = {};
  f->header.type = lang_input_statement_enum;
  f->filename = "in.o";
  f->the_xof = in;
  // The wildcards find their sections through the files on this chain, so the statement has to be
  // there before collection starts.
  lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(f), &f->next);
  for (const char *name : {".init", ".text"}) {
    auto *w = static_cast<wildcard_list *>(stat_alloc(sizeof(wildcard_list)));
    w->spec = {name, nullptr, none};
    w->next = nullptr;
    wildcard_spec file = {"*", nullptr, none};
    // The last argument is the KEEP mark: true for .init, false for .text.
    lang_add_wild(&file, w, strcmp(name, ".init") == 0);
  }
  // gc_sections stays false, so the marks and the cleared drop flags come about without collection
  // being asked for. Of the two dropped sections only .text returns; .debug_info carries the debug
  // flag and stays dropped.
  link_info.relocatable = true;
  lang_gc_sections();
  EXPECT_NE(init->flags & SECT_GC_ROOT, 0u);
  EXPECT_EQ(text->flags & SECT_GC_ROOT, 0u);
  EXPECT_EQ(text->flags & SECT_DROP_FROM_OUTPUT, 0u);
  EXPECT_NE(debug->flags & SECT_DROP_FROM_OUTPUT, 0u);
}

} // namespace
