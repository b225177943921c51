// The a.out file format: the exec header, symbol entries, the two relocation
// entry forms, magic numbers, symbol types and the stab codes the a.out code
// reads. Every multi-byte field is stored in the target's header byte order.
#ifndef KN_AOUT_AOUT_H
#define KN_AOUT_AOUT_H

// The exec header at file offset 0.
struct external_exec {
  unsigned char e_info[4]; // magic (bits 0-15), machine (16-23), flags (24-31)
  unsigned char e_text[4];
  unsigned char e_data[4];
  unsigned char e_bss[4];
  unsigned char e_syms[4];
  unsigned char e_entry[4];
  unsigned char e_trsize[4];
  unsigned char e_drsize[4];
};
#define EXEC_BYTES_SIZE 32

#define OMAGIC 0x107 // impure
#define NMAGIC 0x108 // pure text
#define ZMAGIC 0x10b // demand paged
#define QMAGIC 0xcc  // demand paged, the header inside the first text page
#define BMAGIC 0x10d // read as OMAGIC

// Bit 31 of e_info: a dynamically linked file.
#define EX_DYNAMIC 0x80000000u

enum machine_type {
  M_UNKNOWN = 0,
  M_68010 = 1,
  M_68020 = 2,
  M_SPARC = 3,
  M_NS32032 = 64,
  M_NS32532 = 69,
  M_386 = 100,
  M_ARM = 103,
  M_SPARCLET = 131,
  M_MIPS1 = 151,
  M_MIPS2 = 152,
  M_CRIS = 255,
};

// A symbol entry.
struct external_nlist {
  unsigned char e_strx[4]; // offset of the name in the string table; 0 = no name
  unsigned char e_type[1];
  unsigned char e_other[1];
  unsigned char e_desc[2];
  unsigned char e_value[4];
};
#define EXTERNAL_NLIST_SIZE 12

// The type byte.
#define N_EXT 0x01
#define N_TYPE 0x1e
#define N_STAB 0xe0

#define N_UNDF 0x00
#define N_ABS 0x02
#define N_TEXT 0x04
#define N_DATA 0x06
#define N_BSS 0x08
#define N_INDR 0x0a
#define N_COMM 0x12
#define N_WEAKU 0x0d
#define N_WEAKA 0x0e
#define N_WEAKT 0x0f
#define N_WEAKD 0x10
#define N_WEAKB 0x11
#define N_SETA 0x14
#define N_SETT 0x16
#define N_SETD 0x18
#define N_SETB 0x1a
#define N_SETV 0x1c
#define N_WARNING 0x1e
#define N_FN 0x1f

// Stab codes.
#define N_FUN 0x24
#define N_SLINE 0x44
#define N_DSLINE 0x46
#define N_BSLINE 0x48
#define N_SO 0x64
#define N_BINCL 0x82
#define N_SOL 0x84
#define N_EINCL 0xa2
#define N_EXCL 0xc2

// The standard relocation entry.
struct reloc_std_external {
  unsigned char r_address[4];
  unsigned char r_index[3];
  unsigned char r_type[1];
};
#define RELOC_STD_SIZE 8

#define RELOC_STD_BITS_PCREL_BIG 0x80
#define RELOC_STD_BITS_PCREL_LITTLE 0x01
#define RELOC_STD_BITS_LENGTH_BIG 0x60
#define RELOC_STD_BITS_LENGTH_SH_BIG 5
#define RELOC_STD_BITS_LENGTH_LITTLE 0x06
#define RELOC_STD_BITS_LENGTH_SH_LITTLE 1
#define RELOC_STD_BITS_EXTERN_BIG 0x10
#define RELOC_STD_BITS_EXTERN_LITTLE 0x08
#define RELOC_STD_BITS_BASEREL_BIG 0x08
#define RELOC_STD_BITS_BASEREL_LITTLE 0x10
#define RELOC_STD_BITS_JMPTABLE_BIG 0x04
#define RELOC_STD_BITS_JMPTABLE_LITTLE 0x20
#define RELOC_STD_BITS_RELATIVE_BIG 0x02
#define RELOC_STD_BITS_RELATIVE_LITTLE 0x40

// The extended relocation entry.
struct reloc_ext_external {
  unsigned char r_address[4];
  unsigned char r_index[3];
  unsigned char r_type[1];
  unsigned char r_addend[4];
};
#define RELOC_EXT_SIZE 12

#define RELOC_EXT_BITS_EXTERN_BIG 0x80
#define RELOC_EXT_BITS_EXTERN_LITTLE 0x01
#define RELOC_EXT_BITS_TYPE_BIG 0x1f
#define RELOC_EXT_BITS_TYPE_SH_BIG 0
#define RELOC_EXT_BITS_TYPE_LITTLE 0xf8
#define RELOC_EXT_BITS_TYPE_SH_LITTLE 3

#endif
