// Undefined-reference messages name the symbol as the demangling settings say: demangled in
// the current style, or raw when demangling is off (--no-demangle, COLLECT_NO_DEMANGLE).
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "demangle.h"
#include "kn/kn.h"
#include "kn/kncallbacks.h"
#include "kn/knmain.h"
#include "tests/xof/xof_test_support.h"

namespace {

// One symbol name and the settings it is reported under. With demangling off, the style has no
// effect on the expected text. shown is just the name between the quotes, not the whole message.
struct msg_case {
  const char *what;
  bool demangling;
  demangling_styles style;
  const char *symbol;
  const char *shown;
};

// GoogleTest finds this through argument-dependent lookup, so a failing case is printed by its
// label instead of as raw bytes.
void PrintTo(const msg_case &c, std::ostream *os) { *os << c.what; }

class UndefinedMessage : public xoftest::WithTestTarget,
                         public testing::WithParamInterface<msg_case> {
protected:
  // The base set-up comes first, then main_o, because the section, the output and the hash table
  // are all made from that object. config and link_info are globals, so both start from fresh
  // values before the fields this message needs are filled in.
  void SetUp() override {
    WithTestTarget::SetUp();
    program_name = const_cast<char *>("kn");
    config = kn_config_type{};
    config.make_executable = true;
    main_o = new_object();
    main_o->filename = "main.o";
    // A list whose first entry is null: the object has no symbols.
    main_o->outsymbols = &no_symbols;
    text = xof_make_section(main_o, ".text");
    link_info = xof_link_info{};
    link_info.callbacks = &link_callbacks;
    link_info.output_xof = main_o;
    link_info.hash = _xof_generic_link_hash_table_create(main_o);
    saved_style = current_demangling_style;
  }
  // The hash table is freed while link_info still points to it, and before main_o, the object it
  // was created for, is deleted.
  void TearDown() override {
    ostra::cplus_demangle_set_style(saved_style);
    demangling = false;
    _xof_generic_link_hash_table_free(link_info.hash);
    link_info = xof_link_info{};
    _xof_delete_xof(main_o);
    WithTestTarget::TearDown();
  }

  asymbol *no_symbols = nullptr;
  xof *main_o = nullptr;
  asection *text = nullptr;
  demangling_styles saved_style = auto_demangling;
};

TEST_P(UndefinedMessage, NamesTheSymbol) {
  const msg_case &c = GetParam();
  demangling = c.demangling;
  ASSERT_EQ(ostra::cplus_demangle_set_style(c.style), c.style);
  testing::internal::CaptureStderr();
  link_callbacks.undefined_symbol(&link_info, c.symbol, main_o, text, 0x8, true);
  // The location repeats the arguments above: file main.o, section .text, offset 0x8. For _Z1fv
  // under the auto style the quoted name is f().
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("main.o:(.text+0x8): undefined reference to `") + c.shown + "'\n");
}

INSTANTIATE_TEST_SUITE_P(
    Styles, UndefinedMessage,
    testing::Values(
        msg_case{"ABI function", true, auto_demangling, "_Z1fv", "f()"},
        msg_case{"ABI member template", true, auto_demangling, "_ZN1A1fIiEEvT_",
                 "void A::f<int>(int)"},
        msg_case{"ABI vtable", true, auto_demangling, "_ZTV1A", "vtable for A"},
        msg_case{"old-style member under auto", true, auto_demangling, "foo__3barFi",
                 "bar::foo(int)"},
        msg_case{"old-style member under mox", true, mox_demangling, "foo__3barFi",
                 "bar::foo(int)"},
        msg_case{"versioned ABI function", true, auto_demangling, "_Z1fv@@V1", "f()@@V1"},
        msg_case{"C name", true, auto_demangling, "main", "main"},
        msg_case{"demangling off", false, auto_demangling, "_Z1fv", "_Z1fv"},
        msg_case{"demangling off, old style", false, auto_demangling, "foo__3barFi", "foo__3barFi"},
        msg_case{"mox-v3 leaves old-style names raw", true, mox_v3_demangling, "foo__3barFi",
                 "foo__3barFi"},
        msg_case{"mox-v3 demangles ABI names", true, mox_v3_demangling, "_ZTV1A", "vtable for A"},
        msg_case{"moxada decodes Ada names", true, moxada_demangling,
                 "system__img_int__image_integer", "system.img_int.image_integer"},
        msg_case{"none shows names as they are", true, no_demangling, "_Z1fv", "_Z1fv"}));

} // namespace
