// DWARF version 1 constants (the .debug and .line sections), as far as the
// line lookup for messages needs them.
#ifndef KN_ELF_DWARF_H
#define KN_ELF_DWARF_H

// Entry tags.
enum dwarf_tag : unsigned {
  TAG_padding = 0x0000,
  TAG_entry_point = 0x0003,
  TAG_global_subroutine = 0x0006,
  TAG_compile_unit = 0x0011,
  TAG_subroutine = 0x0014,
  TAG_inlined_subroutine = 0x001d,
};

// Attribute forms: the low four bits of an attribute code.
enum dwarf_form : unsigned {
  FORM_ADDR = 0x1,
  FORM_REF = 0x2,
  FORM_BLOCK2 = 0x3,
  FORM_BLOCK4 = 0x4,
  FORM_DATA2 = 0x5,
  FORM_DATA4 = 0x6,
  FORM_DATA8 = 0x7,
  FORM_STRING = 0x8,
};

// Attribute codes: the attribute number shifted left by four, with its form.
enum dwarf_attribute : unsigned {
  AT_sibling = 0x0010 | FORM_REF,
  AT_name = 0x0030 | FORM_STRING,
  AT_stmt_list = 0x0100 | FORM_DATA4,
  AT_low_pc = 0x0110 | FORM_ADDR,
  AT_high_pc = 0x0120 | FORM_ADDR,
};

#endif // KN_ELF_DWARF_H
