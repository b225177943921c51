// Constants of DWARF debugging information, versions 1 to 4, as far as the
// line readers use them.
#ifndef KN_DWARF2_H
#define KN_DWARF2_H

enum dwarf_tag {
  DW_TAG_padding = 0x00,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_variable = 0x34,
  DW_TAG_entry_point = 0x03,
  DW_TAG_subprogram = 0x2e,
};

enum dwarf_children { DW_CHILDREN_no = 0, DW_CHILDREN_yes = 1 };

enum dwarf_attribute {
  DW_AT_sibling = 0x01,
  DW_AT_location = 0x02,
  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_language = 0x13,
  DW_AT_comp_dir = 0x1b,
  DW_AT_producer = 0x25,
  DW_AT_abstract_origin = 0x31,
  DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b,
  DW_AT_external = 0x3f,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_MIPS_linkage_name = 0x2007,
};

enum dwarf_form {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_ref_sig8 = 0x20,
};

enum dwarf_location_op { DW_OP_addr = 0x03 };

enum dwarf_line_number_ops {
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9,
};

enum dwarf_line_number_x_ops {
  DW_LNE_end_sequence = 1,
  DW_LNE_set_address = 2,
  DW_LNE_define_file = 3,
  DW_LNE_set_discriminator = 4,
};

// DWARF version 1: an attribute's low four bits are its form.
enum dwarf1_tag {
  TAG_padding = 0x0000,
  TAG_compile_unit = 0x0011,
  TAG_entry_point = 0x0003,
  TAG_global_subroutine = 0x0006,
  TAG_inlined_subroutine = 0x001d,
  TAG_subroutine = 0x0014,
};

enum dwarf1_form {
  FORM_ADDR = 0x1,
  FORM_REF = 0x2,
  FORM_BLOCK2 = 0x3,
  FORM_BLOCK4 = 0x4,
  FORM_DATA2 = 0x5,
  FORM_DATA4 = 0x6,
  FORM_DATA8 = 0x7,
  FORM_STRING = 0x8,
};

enum dwarf1_attribute {
  AT_sibling = 0x0010 | FORM_REF,
  AT_name = 0x0030 | FORM_STRING,
  AT_stmt_list = 0x0100 | FORM_DATA4,
  AT_low_pc = 0x0110 | FORM_ADDR,
  AT_high_pc = 0x0120 | FORM_ADDR,
};

#endif
