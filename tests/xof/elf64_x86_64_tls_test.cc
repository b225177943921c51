// The x86-64 TLS transition decision: which model an access becomes in an
// executable or a shared library, and the code-sequence checks that refuse a
// rewrite of code they do not recognise.
#include <gtest/gtest.h>

#include "x86_64_link.h"

namespace {

using x86link::messages;

// Two TLS variables, one global and one local, then the code under test.
std::string tls_text(const std::string &code) {
  // The variables come before the switch to .text, so the code under test begins at offset 0 there
  // and the offsets in the expected messages can be counted from its first byte.
  return ".section .tbss,\"awT\",@nobits\n.globl g\ng: .zero 4\nl: .zero 4\n"
         ".text\n.globl __tls_get_addr\n" +
         code;
}

// The full 16-byte sequence: a prefix byte, a 7-byte leaq, three prefix bytes and a 5-byte call.
// The relocated field of the leaq starts at offset 4, or at 3 when the first prefix is left out,
// and the messages below show those offsets.
const char *const gd = ".byte 0x66\nleaq SYM@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\n"
                       "call __tls_get_addr@PLT\n";

// Puts the symbol's name in place of each SYM. The search restarts from the beginning after a
// replacement, so a name that itself contains SYM would keep the loop going for good.
std::string with(const char *code, const char *sym) {
  std::string s = code;
  for (size_t at; (at = s.find("SYM")) != std::string::npos;)
    s.replace(at, 3, sym);
  return s;
}

// One access and the decision expected for it. A zero expect can stand for failure because no case
// expects relocation type 0. Such a case has to give a message, since the check searches for it
// without testing for null.
struct transition_case {
  const char *what;
  std::string code;
  bool shared;
  int rel;         // which relocation of .text
  bool relocating; // contents given, with the GOT kind below
  int tls_type;
  unsigned int expect; // 0: the transition fails
  const char *message; // the expected failure, from "TLS transition" on
};

class X86_64Tls : public x86link::X86_64Link {
protected:
  void SetUp() override {
    X86_64Link::SetUp();
    // The decision alone: the objects are added without the relocation scan.
    bed.check_relocs = nullptr;
  }
};

TEST_F(X86_64Tls, Decisions) {
  // The two cheaper models: initial exec loads the variable's offset from the GOT, and local exec
  // has it in the instruction. In an executable a local symbol can go straight to local exec,
  // while a global one gets no further than initial exec until relocation shows that it has no
  // dynamic index.
  const unsigned int ie = R_X86_64_GOTTPOFF, le = R_X86_64_TPOFF32;
  const transition_case cases[] = {
      {"GD against a local becomes LE", with(gd, "l"), false, 0, false, 0, le, nullptr},
      {"GD against a global becomes IE", with(gd, "g"), false, 0, false, 0, ie, nullptr},
      {"GD stays in a shared library", with(gd, "g"), true, 0, false, 0, R_X86_64_TLSGD, nullptr},
      {"GD in a shared library with an IE slot becomes IE", with(gd, "g"), true, 0, true,
       GOT_KIND_TLS_IE, ie, nullptr},
      {"IE of a global without dynamic index becomes LE when relocating",
       "movq g@gottpoff(%rip), %r12\n", false, 0, true, GOT_KIND_TLS_IE, le, nullptr},
      {"IE of a global stays IE while scanning", "movq g@gottpoff(%rip), %r12\n", false, 0, false,
       0, ie, nullptr},
      {"IE against a local becomes LE", "addq l@gottpoff(%rip), %rax\n", false, 0, false, 0, le,
       nullptr},
      {"IE stays in a shared library", "movq g@gottpoff(%rip), %rax\n", true, 0, false, 0, ie,
       nullptr},
      {"LD becomes LE", "leaq l@tlsld(%rip), %rdi\ncall __tls_get_addr@PLT\n", false, 0, false, 0,
       le, nullptr},
      {"LD stays in a shared library", "leaq l@tlsld(%rip), %rdi\ncall __tls_get_addr@PLT\n", true,
       0, false, 0, R_X86_64_TLSLD, nullptr},
      {"descriptor load becomes LE", "leaq l@tlsdesc(%rip), %rax\ncall *l@tlscall(%rax)\n", false,
       0, false, 0, le, nullptr},
      {"descriptor call becomes LE", "leaq l@tlsdesc(%rip), %rax\ncall *l@tlscall(%rax)\n", false,
       1, false, 0, le, nullptr},
      {"other types are left alone", "movl g(%rip), %eax\n", false, 0, false, 0, R_X86_64_PC32,
       nullptr},

      {"GD without its prefix",
       "leaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\ncall __tls_get_addr@PLT\n", false, 0, false,
       0, 0,
       "TLS transition from R_X86_64_TLSGD to R_X86_64_TPOFF32 against `l' at 0x3 in section "
       "`.text' failed"},
      {"GD calling another function",
       ".byte 0x66\nleaq g@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48\ncall other@PLT\n", false, 0,
       false, 0, 0,
       "TLS transition from R_X86_64_TLSGD to R_X86_64_GOTTPOFF against `g' at 0x4 in section "
       "`.text' failed"},
      {"GD whose call goes through the GOT",
       ".byte 0x66\nleaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48,0xe8\n"
       ".long __tls_get_addr@GOTPCREL\n",
       false, 0, false, 0, 0, "TLS transition from R_X86_64_TLSGD"},
      {"GD as the last relocation",
       ".byte 0x66\nleaq l@tlsgd(%rip), %rdi\n.byte 0x66,0x66,0x48,0xe8\n.long 0\n", false, 0,
       false, 0, 0, "TLS transition from R_X86_64_TLSGD"},
      {"GD too near the start of the section",
       ".reloc 2, R_X86_64_TLSGD, l\n.reloc 6, R_X86_64_PLT32, __tls_get_addr\n.zero 16\n", false,
       0, false, 0, 0, "at 0x2 in section `.text' failed"},
      {"GD too near the end of the section",
       ".byte 0x66\nleaq l@tlsgd(%rip), %rdi\n.reloc ., R_X86_64_PLT32, __tls_get_addr\n", false, 0,
       false, 0, 0, "at 0x4 in section `.text' failed"},
      {"LD without its call", "leaq l@tlsld(%rip), %rdi\nnop\nnop\nnop\nnop\nnop\n", false, 0,
       false, 0, 0, "TLS transition from R_X86_64_TLSLD to R_X86_64_TPOFF32"},
      {"IE through leaq", "leaq l@gottpoff(%rip), %rax\n", false, 0, false, 0, 0,
       "TLS transition from R_X86_64_GOTTPOFF to R_X86_64_TPOFF32 against `l' at 0x3"},
      {"IE at offset 1", ".byte 0x8b\n.reloc ., R_X86_64_GOTTPOFF, l\n.long 0\n", false, 0, false,
       0, 0, "at 0x1 in section"},
      {"descriptor load into a memory operand", "leaq l@tlsdesc(%rax), %rax\n", false, 0, false, 0,
       0, "TLS transition from R_X86_64_GOTPC32_TLSDESC to R_X86_64_TPOFF32"},
      {"descriptor call of another form", ".reloc ., R_X86_64_TLSDESC_CALL, l\nnop\nnop\n", false,
       0, false, 0, 0, "TLS transition from R_X86_64_TLSDESC_CALL to R_X86_64_TPOFF32"},
      {"descriptor call at the end", "nop\n.reloc ., R_X86_64_TLSDESC_CALL, l\n.byte 0xff\n", false,
       0, false, 0, 0, "R_X86_64_TLSDESC_CALL to R_X86_64_TPOFF32 against `l' at 0x1"},
  };
  for (const transition_case &c : cases) {
    SCOPED_TRACE(c.what);
    messages.clear();
    // The object is added as for an executable whatever the case asks for. The case's own mode is
    // set after that, so it can affect the decision but not the way the symbols were added.
    info.shared = false;
    info.executable = true;
    xof *abfd = add(tls_text(c.code));
    ASSERT_NE(abfd, nullptr) << messages;
    info.shared = c.shared;
    info.executable = !c.shared;
    asection *text = xof_get_section_by_name(abfd, ".text");
    Elf_Internal_Rela *rels = relocs(abfd, text);
    ASSERT_NE(rels, nullptr);
    // relend lies one past the last relocation. The GD and LD checks need the relocation of the
    // call that follows, so they depend on this bound when the access is the last one.
    Elf_Internal_Rela *rel = rels + c.rel, *relend = rels + text->reloc_count;
    ASSERT_LT(rel, relend);
    unsigned long r_symndx = ELF64_R_SYM(rel->r_info);
    elf_link_hash_entry *h = nullptr;
    // In an ELF symbol table sh_info is the index of the first symbol that is not local. Below it
    // h stays null, which marks a local symbol. From there on the hash array counts from 0: with
    // an sh_info of 5, symbol 6 is element 1.
    if (r_symndx >= symtab(abfd)->sh_info)
      h = elf_follow_links(elf_sym_hashes(abfd)[r_symndx - symtab(abfd)->sh_info]);
    // The buffer is filled and passed on just for the relocating cases. The others pass null, as
    // during the scan, when no contents have been read for the caller.
    std::vector<xof_byte> contents(text->size);
    if (c.relocating)
      ASSERT_TRUE(xof_get_section_contents(abfd, text, contents.data(), 0, text->size));
    // Goes in as the type found in the file and comes out as the type decided on, so an access
    // that keeps its model returns with the same value.
    unsigned int r_type = static_cast<unsigned int>(ELF64_R_TYPE(rel->r_info));
    xof_boolean ok = elf64_x86_64_tls_transition(
        &info, abfd, text, c.relocating ? contents.data() : nullptr, symtab(abfd),
        elf_sym_hashes(abfd), &r_type, c.tls_type, rel, relend, h, r_symndx);
    if (c.expect == 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(xof_get_error(), xof_error_bad_value);
      // A part of the message is enough, so a case can check the two types, the offset or the
      // symbol without spelling out the rest.
      EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    } else {
      EXPECT_TRUE(ok) << messages;
      EXPECT_EQ(r_type, c.expect);
      // A transition that succeeds has to be silent as well, including one that leaves the type as
      // it was.
      EXPECT_EQ(messages, "");
    }
  }
}

} // namespace
