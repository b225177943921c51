// The ELF target template and the four generic vectors.
#include <gtest/gtest.h>
#include <string>

#include "elf_files.h"
#include "elf_test_vectors.h"
#include "xof/elfxx-target.h"
#include "xof/targets.h"

namespace {

// A table that names nothing carries every default of the template.
TEST(ElfTemplate, EmptyTableHoldsTheDefaults) {
  // The empty braces leave each member to its default initializer, so the nonzero values and
  // functions checked below come from the declaration of the structure itself. A back end that
  // names just some members gets the rest from there, which makes a changed default visible in
  // tables that never mention it.
  const elf_backend_data bed = {};
  EXPECT_EQ(bed.elf_machine_code, 0);
  EXPECT_EQ(bed.maxpagesize, 1u);
  EXPECT_EQ(bed.minpagesize, 1u);
  EXPECT_EQ(bed.commonpagesize, 1u);
  EXPECT_EQ(bed.dynamic_sec_flags, 0x104103u);
  EXPECT_EQ(bed.elf_backend_section_from_shdr, _xof_elf_make_section_from_shdr);
  EXPECT_EQ(bed.get_sec_type_attr, _xof_elf_get_sec_type_attr);
  EXPECT_EQ(bed.elf_backend_section_from_phdr, _xof_elf_make_section_from_phdr);
  EXPECT_EQ(bed.elf_backend_reloc_type_class, _xof_elf_reloc_type_class);
  EXPECT_EQ(bed.is_function_type, _xof_elf_is_function_type);
  EXPECT_EQ(bed.link_order_error_handler, _xof_default_error_handler);
  EXPECT_EQ(bed.obj_attrs_section_type, 0x6ffffff5);
  EXPECT_EQ(bed.elf_backend_archive_symbol_lookup, _xof_elf_archive_symbol_lookup);
  EXPECT_EQ(bed.elf_backend_omit_section_dynsym, _xof_elf_link_omit_section_dynsym);
  EXPECT_EQ(bed.relocs_compatible, _xof_elf_default_relocs_compatible);
  EXPECT_EQ(bed.gc_keep, _xof_elf_gc_keep);
  EXPECT_EQ(bed.gc_mark_dynamic_ref, xof_elf_gc_mark_dynamic_ref_symbol);
  EXPECT_EQ(bed.gc_mark_hook, _xof_elf_gc_mark_hook);
  EXPECT_EQ(bed.elf_backend_copy_indirect_symbol, _xof_elf_link_hash_copy_indirect);
  EXPECT_EQ(bed.elf_backend_hide_symbol, _xof_elf_link_hash_hide_symbol);
  EXPECT_EQ(bed.elf_backend_emit_relocs, _xof_elf_link_output_relocs);
  EXPECT_EQ(bed.action_discarded, _xof_elf_default_action_discarded);
  EXPECT_EQ(bed.elf_backend_eh_frame_address_size, _xof_elf_eh_frame_address_size);
  EXPECT_EQ(bed.elf_backend_can_make_relative_eh_frame, _xof_elf_can_make_relative);
  EXPECT_EQ(bed.elf_backend_can_make_lsda_relative_eh_frame, _xof_elf_can_make_relative);
  EXPECT_EQ(bed.elf_backend_encode_eh_address, _xof_elf_encode_eh_address);
  EXPECT_EQ(bed.common_definition, _xof_elf_common_definition);
  EXPECT_EQ(bed.common_section_index, _xof_elf_common_section_index);
  EXPECT_EQ(bed.common_section, _xof_elf_common_section);
  EXPECT_EQ(bed.elf_hash_symbol, _xof_elf_hash_symbol);
  EXPECT_EQ(bed.got_elt_size, _xof_elf_default_got_elt_size);
  EXPECT_EQ(bed.got_header_size, 0u);
  ASSERT_NE(bed.elf_backend_init_index_section, nullptr);
  // The hook is called without a null check elsewhere in mind, so the default is a real function;
  // here it must also accept null arguments.
  bed.elf_backend_init_index_section(nullptr, nullptr); // does nothing
  // Hooks with no default stay null, which is how a back end without its own function for the step
  // is told apart.
  EXPECT_EQ(bed.check_relocs, nullptr);
  EXPECT_EQ(bed.elf_backend_relocate_section, nullptr);
  EXPECT_EQ(bed.merge_symbol, nullptr);
  // The two arrays are matched by position, so a member added to one needs its value at the same
  // place in the other. The nonzero defaults are the three rela settings at 3 to 5, plt_alignment
  // 2 at 12, want_got_sym and want_dynbss at 15 and 16, and default_execstack at 18.
  unsigned bits[] = {bed.collect,          bed.type_change_ok,     bed.may_use_rel_p,
                     bed.may_use_rela_p,   bed.default_use_rela_p, bed.rela_plts_and_copies_p,
                     bed.rela_normal,      bed.sign_extend_vma,    bed.want_got_plt,
                     bed.plt_readonly,     bed.want_plt_sym,       bed.plt_not_loaded,
                     bed.plt_alignment,    bed.can_gc_sections,    bed.can_refcount,
                     bed.want_got_sym,     bed.want_dynbss,        bed.want_p_paddr_set_to_zero,
                     bed.default_execstack};
  unsigned expected[] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1, 1, 0, 1};
  // std::equal takes its length from bits, so expected must have at least as many elements.
  EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), std::begin(expected)));
}

TEST(ElfTemplate, DiscardedSectionActionsBySection) {
  // Zeroed sections with a name, and flags for the debug one, are enough: the function needs no
  // open file behind them.
  asection debug = {}, eh = {}, except = {}, text = {};
  debug.name = ".debug_info";
  debug.flags = SECT_DEBUG_INFO;
  eh.name = ".eh_frame";
  except.name = ".gcc_except_table";
  text.name = ".text";
  // The result is a set of bits. Debug sections get PRETEND without COMPLAIN, the two exception
  // tables get neither, and an ordinary section such as .text gets both.
  EXPECT_EQ(_xof_elf_default_action_discarded(&debug), unsigned(PRETEND));
  EXPECT_EQ(_xof_elf_default_action_discarded(&eh), 0u);
  EXPECT_EQ(_xof_elf_default_action_discarded(&except), 0u);
  EXPECT_EQ(_xof_elf_default_action_discarded(&text), unsigned(COMPLAIN | PRETEND));
}

TEST(ElfTemplate, EhAddressIsPcRelativeSigned4) {
  // The encoded value is the target address less the address of the field being written. The
  // target is 0x4000 + 8 = 0x4008, the field is at 0x1000 + 0x20 + 4 = 0x1024, and the difference
  // is 0x2fe4. osec is used as an output section with its own address, while loc is placed through
  // output_section and output_offset.
  asection out = {}, osec = {}, loc = {};
  out.vma = 0x1000;
  loc.output_section = &out;
  loc.output_offset = 0x20;
  osec.vma = 0x4000;
  xof_vma encoded = 0;
  // The return value 0x1b is the DWARF pointer encoding for a signed 4-byte value relative to its
  // own position; the address itself comes back through the last argument.
  EXPECT_EQ(_xof_elf_encode_eh_address(nullptr, nullptr, &osec, 8, &loc, 4, &encoded), 0x1b);
  EXPECT_EQ(encoded, 0x4008u - 0x1024u);
}

struct GenericVector {
  const xof_target *vec;
  const char *name;
  xof_endian order;
  // The vector of the same class with the opposite byte order. The pairs point at each other, so
  // the table below lists them both ways.
  const xof_target *alternative;
  unsigned arch_size;
};

class GenericVectors : public testing::TestWithParam<GenericVector> {};

TEST_P(GenericVectors, AreNamedAndPaired) {
  const GenericVector &g = GetParam();
  EXPECT_STREQ(g.vec->name, g.name);
  EXPECT_EQ(g.vec->flavour, xof_target_elf_flavour);
  EXPECT_EQ(g.vec->byteorder, g.order);
  EXPECT_EQ(g.vec->header_byteorder, g.order);
  EXPECT_EQ(g.vec->object_flags, 0x1ffu);
  EXPECT_EQ(g.vec->section_flags, 0x3c1a13fu);
  EXPECT_EQ(g.vec->alternative_target, g.alternative);
  // Looking the name up must give the same object, not just an equal one, which shows that the
  // vector is registered under that name.
  EXPECT_EQ(xof_find_target(g.name, nullptr), g.vec);
  // Generic vectors link through the generic linker.
  EXPECT_EQ(g.vec->_xof_link_hash_table_create, _xof_generic_link_hash_table_create);
  EXPECT_EQ(g.vec->_xof_final_link, _xof_generic_final_link);
  auto *bed = static_cast<const elf_backend_data *>(g.vec->backend_data);
  // Machine code 0 is EM_NONE: the table claims no particular machine, so recognition has to go by
  // class and byte order.
  EXPECT_EQ(bed->elf_machine_code, 0);
  EXPECT_EQ(bed->s->arch_size, g.arch_size);
}

INSTANTIATE_TEST_SUITE_P(
    All, GenericVectors,
    testing::Values(GenericVector{&xof_elf64_little_generic_vec, "elf64-little", XOF_ENDIAN_LITTLE,
                                  &xof_elf64_big_generic_vec, 64},
                    GenericVector{&xof_elf64_big_generic_vec, "elf64-big", XOF_ENDIAN_BIG,
                                  &xof_elf64_little_generic_vec, 64},
                    GenericVector{&xof_elf32_little_generic_vec, "elf32-little", XOF_ENDIAN_LITTLE,
                                  &xof_elf32_big_generic_vec, 32},
                    GenericVector{&xof_elf32_big_generic_vec, "elf32-big", XOF_ENDIAN_BIG,
                                  &xof_elf32_little_generic_vec, 32}));

class GenericRecognition : public elffiles::ElfFiles {};

// A clang target triple and the name of the vector expected to claim its objects.
struct Machine {
  const char *triple;
  const char *vector;
};

class GenericMachines : public GenericRecognition, public testing::WithParamInterface<Machine> {};

// Machines no vector of the list names are claimed by class and byte order.
TEST_P(GenericMachines, ClaimedByClassAndByteOrder) {
  std::string obj =
      make("f.c", "int g; int f(void) { return g; }\n",
           std::string("clang --target=") + GetParam().triple + " -fintegrated-as -c %s -o %o");
  xof *abfd = open(obj);
  // The error text is printed on failure, because a null file alone would not say whether
  // recognition or reading went wrong.
  ASSERT_NE(abfd, nullptr) << xof_errmsg(xof_get_error());
  EXPECT_STREQ(abfd->xvec->name, GetParam().vector);
}

INSTANTIATE_TEST_SUITE_P(Cases, GenericMachines,
                         testing::Values(Machine{"sparc-linux-gnu", "elf32-big"},
                                         Machine{"sparcv9-linux-gnu", "elf64-big"},
                                         Machine{"riscv64-linux-gnu", "elf64-little"},
                                         Machine{"armv7-linux-gnueabi", "elf32-little"}));

// With a vector for the machine in the list, the generic ones yield to it.
TEST_F(GenericRecognition, YieldsToAVectorOfTheMachine) {
  // The null pointer ends the list. The generic 64-bit little-endian vector also fits an x86-64
  // object by class and byte order, so this list gives recognition two candidates.
  static const xof_target *const list[] = {&elftest::x86_64_vec, &xof_elf64_little_generic_vec,
                                           &xof_elf64_big_generic_vec, nullptr};
  std::string obj = assemble("a.s", "nop\n");
  // The list is a global of the library. It is put back right after open and before the assertion,
  // since a failed ASSERT would return from the test and leave the short list in place for those
  // that follow.
  const xof_target *const *saved = xof_target_vector;
  xof_target_vector = list;
  xof *abfd = open(obj);
  xof_target_vector = saved;
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &elftest::x86_64_vec);
}

std::string messages;
// Unlike a handler that stores the bare format, this one expands it, so the test can check the
// machine number. It works for messages that begin with "%B: ", as the file argument is taken off
// first and those four characters are skipped.
void record(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Only the first argument (the file) is a pointer; the machine follows.
  va_arg(ap, void *);
  // A message longer than 199 characters is cut by vsnprintf, not written past the buffer.
  char buf[200];
  vsnprintf(buf, sizeof buf, fmt + 4, ap); // drop the leading "%B: "
  va_end(ap);
  messages += buf;
  messages += '\n';
}

TEST_F(GenericRecognition, RelocationsAreUnknownAndRefuseALink) {
  // Unwind tables are turned off because .eh_frame would bring relocations of its own, and the
  // message check below expects a single line.
  std::string obj =
      make("f.c", "extern int g; int f(void) { return g; }\nint h(void) { return 1; }\n",
           "clang --target=sparc-linux-gnu -fintegrated-as -fno-asynchronous-unwind-tables "
           "-c %s -o %o");
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  std::vector<asymbol *> syms = symbols(abfd);
  asection *text = xof_get_section_by_name(abfd, ".text");
  ASSERT_NE(text, nullptr);
  std::vector<arelent *> relocs(
      static_cast<size_t>(abfd->xvec->_get_reloc_upper_bound(abfd, text)));
  long n = abfd->xvec->_xof_canonicalize_reloc(abfd, text, relocs.data(), syms.data());
  ASSERT_GT(n, 0);
  // The generic vector knows no relocation types of the machine, yet reading them succeeds: the
  // entries are there with a placeholder howto, and it is linking that is refused.
  for (long i = 0; i < n; i++)
    EXPECT_STREQ(relocs[static_cast<size_t>(i)]->howto->name, "UNKNOWN");

  messages.clear();
  xof_error_handler_type saved = xof_set_error_handler(record);
  // No link info is passed, so the refusal has to come before it is used. The number in the
  // message is e_machine, 2 for SPARC.
  EXPECT_FALSE(abfd->xvec->_xof_link_add_symbols(abfd, nullptr));
  xof_set_error_handler(saved);
  EXPECT_EQ(xof_get_error(), xof_error_wrong_format);
  // Only .text has relocations.
  EXPECT_EQ(messages, "Relocations in generic ELF (EM: 2)\n");
}

// Without relocations a generic-ELF input joins a link through the generic linker.
TEST_F(GenericRecognition, InputWithoutRelocationsAddsItsSymbols) {
  // An initialised int needs no relocation, so this object passes the point where the one in the
  // test above is refused.
  std::string obj =
      make("d.c", "int g = 1;\n", "clang --target=sparc-linux-gnu -fintegrated-as -c %s -o %o");
  xof *abfd = open(obj);
  ASSERT_NE(abfd, nullptr);
  xof *out = new_object();
  // The output gets the vector that matches the input's class and byte order, 32-bit big-endian,
  // because the hash table is created and freed through it.
  out->xvec = &xof_elf32_big_generic_vec;
  static const xof_link_callbacks callbacks = {};
  xof_link_info info = {};
  info.output_xof = out;
  info.callbacks = &callbacks;
  info.executable = 1;
  info.hash = out->xvec->_xof_link_hash_table_create(out);
  ASSERT_NE(info.hash, nullptr);
  EXPECT_TRUE(abfd->xvec->_xof_link_add_symbols(abfd, &info));
  xof_link_hash_entry *h = xof_link_hash_lookup(info.hash, "g", false, false, false);
  ASSERT_NE(h, nullptr);
  // Defined, not merely present: g was added with its section and value from the input.
  EXPECT_EQ(h->type, xof_link_hash_defined);
  // The table is freed through out->xvec, so this has to happen before the vector is exchanged on
  // the next line.
  out->xvec->_xof_link_hash_table_free(info.hash);
  // The file is closed under the plain test vector, after the ELF vector's last use, so closing
  // goes through that vector's functions.
  out->xvec = &xoftest::test_vec;
  xof_close(out);
}

} // namespace
