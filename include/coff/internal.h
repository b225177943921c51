// PE/COFF records as the library holds them: addresses and offsets 64 bits
// wide, indices wide enough to hold a pointer once the symbol table has been
// normalised.
#ifndef KN_COFF_INTERNAL_H
#define KN_COFF_INTERNAL_H

#include <cstdint>

struct combined_entry_type;

// ---------------------------------------------------------------------------
// File header

struct internal_extra_pe_filehdr {
  std::uint16_t e_magic;
  std::uint16_t e_cblp;
  std::uint16_t e_cp;
  std::uint16_t e_crlc;
  std::uint16_t e_cparhdr;
  std::uint16_t e_minalloc;
  std::uint16_t e_maxalloc;
  std::uint16_t e_ss;
  std::uint16_t e_sp;
  std::uint16_t e_csum;
  std::uint16_t e_ip;
  std::uint16_t e_cs;
  std::uint16_t e_lfarlc;
  std::uint16_t e_ovno;
  std::uint16_t e_res[4];
  std::uint16_t e_oemid;
  std::uint16_t e_oeminfo;
  std::uint16_t e_res2[10];
  std::uint64_t e_lfanew;
  std::uint32_t dos_message[16];
  std::uint64_t nt_signature;
};

#define GO32_STUBSIZE 2048

struct internal_filehdr {
  internal_extra_pe_filehdr pe;
  char go32stub[GO32_STUBSIZE]; // not used by PE
  std::uint16_t f_magic;
  std::uint16_t f_nscns;
  std::int32_t f_timdat;
  std::uint64_t f_symptr;
  std::int32_t f_nsyms;
  std::uint16_t f_opthdr;
  std::uint16_t f_flags;
  std::uint16_t f_target_id;
};

// File-header characteristics.
#define F_RELFLG 0x0001      // relocations stripped
#define F_EXEC 0x0002        // executable
#define F_LNNO 0x0004        // line numbers stripped
#define F_LSYMS 0x0008       // local symbols stripped
#define F_LARGE_ADDR 0x0020  // large address aware
#define F_AR32WR 0x0100      // 32-bit machine
#define F_DEBUG_STRIP 0x0200 // debugging information removed
#define F_DLL 0x2000

// ---------------------------------------------------------------------------
// Optional header

struct IMAGE_DATA_DIRECTORY {
  std::uint64_t VirtualAddress; // relative to the image base
  std::int32_t Size;
};

#define IMAGE_NUMBEROF_DIRECTORY_ENTRIES 16

struct internal_extra_pe_aouthdr {
  std::int16_t Magic;
  char MajorLinkerVersion;
  char MinorLinkerVersion;
  std::int32_t SizeOfCode;
  std::int32_t SizeOfInitializedData;
  std::int32_t SizeOfUninitializedData;
  std::uint64_t AddressOfEntryPoint;
  std::uint64_t BaseOfCode;
  std::uint64_t BaseOfData;
  std::uint64_t ImageBase;
  std::uint64_t SectionAlignment;
  std::uint64_t FileAlignment;
  std::int16_t MajorOperatingSystemVersion;
  std::int16_t MinorOperatingSystemVersion;
  std::int16_t MajorImageVersion;
  std::int16_t MinorImageVersion;
  std::int16_t MajorSubsystemVersion;
  std::int16_t MinorSubsystemVersion;
  std::int32_t Reserved1;
  std::int32_t SizeOfImage;
  std::int32_t SizeOfHeaders;
  std::int32_t CheckSum;
  std::int16_t Subsystem;
  std::uint16_t DllCharacteristics;
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::int32_t LoaderFlags;
  std::int32_t NumberOfRvaAndSizes;
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};

struct internal_aouthdr {
  std::int16_t magic;
  std::int16_t vstamp;
  // Absolute addresses: the readers add the image base, the writers take it off.
  std::uint64_t tsize;
  std::uint64_t dsize;
  std::uint64_t bsize;
  std::uint64_t entry;
  std::uint64_t text_start;
  std::uint64_t data_start;
  // Fields of other COFF variants, left alone by PE.
  std::uint64_t tagentries;
  std::uint64_t gp_value;
  std::int16_t o_snentry, o_sntext, o_sndata, o_sntoc, o_snloader, o_snbss;
  std::int16_t o_algntext, o_algndata, o_modtype, o_cputype;
  std::uint64_t o_maxstack, o_maxdata;
  internal_extra_pe_aouthdr pe;
};

#define PE32MAGIC 0x10b
#define PE32PMAGIC 0x20b
#define IMAGE_NT_OPTIONAL_HDR_ROM_MAGIC 0x107

// ---------------------------------------------------------------------------
// Section header

#define SCNNMLEN 8

struct internal_scnhdr {
  char s_name[SCNNMLEN];
  std::uint64_t s_paddr; // virtual size
  std::uint64_t s_vaddr; // absolute once read
  std::uint64_t s_size;
  std::uint64_t s_scnptr;
  std::uint64_t s_relptr;
  std::uint64_t s_lnnoptr;
  std::uint32_t s_nreloc;
  std::uint32_t s_nlnno;
  std::int32_t s_flags;
  std::int32_t s_align;
  unsigned char s_page;
};

// ---------------------------------------------------------------------------
// Symbols

#define SYMNMLEN 8
#define FILNMLEN 18
#define DIMNUM 4

// Section numbers with a meaning of their own.
#define N_UNDEF 0
#define N_ABS (-1)
#define N_DEBUG (-2)

// Storage classes.
#define C_EFCN 255
#define C_NULL 0
#define C_AUTO 1
#define C_EXT 2
#define C_STAT 3
#define C_REG 4
#define C_EXTDEF 5
#define C_LABEL 6
#define C_ULABEL 7
#define C_MOS 8
#define C_ARG 9
#define C_STRTAG 10
#define C_MOU 11
#define C_UNTAG 12
#define C_TPDEF 13
#define C_USTATIC 14
#define C_ENTAG 15
#define C_MOE 16
#define C_REGPARM 17
#define C_FIELD 18
#define C_AUTOARG 19
#define C_LASTENT 20
#define C_LABEL_EXT 21 // external load-time label
#define C_HIDDEN 22
#define C_SYSTEM 23
#define C_BLOCK 100
#define C_FCN 101
#define C_EOS 102
#define C_FILE 103
#define C_SECTION 104
#define C_NT_WEAK 105
#define C_HIDEXT 107
#define C_BINCL 108
#define C_EINCL 109
#define C_WEAKEXT 127

// Symbol types: a function is derived type 2 in the first derived-type field.
#define N_BTMASK 0xf
#define N_BTSHFT 4
#define N_TMASK 0x30
#define N_TSHIFT 2
#define DT_FCN 2

// The name of a symbol entry: inline, or a zero word and a string-table
// offset. Once the table is normalised `_n_offset` holds the name's address
// and the zero word links the entry to its canonical symbol.
struct internal_syment {
  union {
    char _n_name[SYMNMLEN];
    struct {
      std::uint64_t _n_zeroes;
      std::uint64_t _n_offset;
    } _n_n;
    char *_n_nptr[2];
  } _n;
  std::uint64_t n_value;
  std::int16_t n_scnum;
  std::uint16_t n_flags;
  std::uint16_t n_type;
  unsigned char n_sclass;
  unsigned char n_numaux;
};

// An index field that a normalised table turns into a reference to an entry.
union internal_auxent_index {
  std::int64_t l;
  combined_entry_type *p;
};

union internal_auxent {
  struct {
    internal_auxent_index x_tagndx;
    union {
      struct {
        std::uint16_t x_lnno;
        std::uint16_t x_size;
      } x_lnsz;
      std::uint32_t x_fsize;
    } x_misc;
    union {
      struct {
        std::int64_t x_lnnoptr;
        internal_auxent_index x_endndx;
      } x_fcn;
      struct {
        std::uint16_t x_dimen[DIMNUM];
      } x_ary;
    } x_fcnary;
    std::uint16_t x_tvndx;
  } x_sym;

  union {
    char x_fname[FILNMLEN];
    struct {
      std::uint64_t x_zeroes;
      std::uint64_t x_offset;
    } x_n;
  } x_file;

  struct {
    std::uint32_t x_scnlen;
    std::uint16_t x_nreloc;
    std::uint16_t x_nlinno;
    std::uint32_t x_checksum;
    std::uint16_t x_associated;
    unsigned char x_comdat;
  } x_scn;

  // Forms of other COFF flavours that nothing here reads.
  struct {
    std::int64_t x_tvfill;
    std::uint16_t x_tvlen;
    std::uint16_t x_tvran[2];
  } x_tv;
  struct {
    internal_auxent_index x_scnlen;
    std::int64_t x_parmhash;
    std::uint16_t x_snhash;
    unsigned char x_smtyp;
    unsigned char x_smclas;
    std::uint16_t x_stab;
    std::uint16_t x_snstab;
  } x_csect;
  struct {
    std::int64_t x_stdindx;
  } x_sc;
  struct {
    std::uint32_t x_balntry;
  } x_bal;
  struct {
    std::uint32_t x_timestamp;
    std::uint32_t x_idstring[5];
  } x_ident;
};

// COMDAT selections of a section's aux entry.
#define IMAGE_COMDAT_SELECT_NODUPLICATES 1
#define IMAGE_COMDAT_SELECT_ANY 2
#define IMAGE_COMDAT_SELECT_SAME_SIZE 3
#define IMAGE_COMDAT_SELECT_EXACT_MATCH 4
#define IMAGE_COMDAT_SELECT_ASSOCIATIVE 5

// ---------------------------------------------------------------------------
// Line numbers and relocations

struct internal_lineno {
  union {
    std::int64_t l_symndx; // when l_lnno is 0
    std::uint64_t l_paddr;
  } l_addr;
  std::uint32_t l_lnno;
};

struct internal_reloc {
  std::uint64_t r_vaddr;
  std::int32_t r_symndx; // -1: no symbol
  std::uint16_t r_type;
  unsigned char r_size;
  unsigned char r_extern;
  std::uint32_t r_offset;
};

#endif
