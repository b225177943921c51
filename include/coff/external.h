// PE/COFF records as they lie in a file: little-endian byte arrays, read and
// written only through the converters of the PE vectors.
#ifndef KN_COFF_EXTERNAL_H
#define KN_COFF_EXTERNAL_H

// The DOS header, the DOS stub, the PE signature and the COFF file header of
// an image, as one 152-byte record.
struct external_PEI_DOS_hdr {
  unsigned char e_magic[2];
  unsigned char e_cblp[2];
  unsigned char e_cp[2];
  unsigned char e_crlc[2];
  unsigned char e_cparhdr[2];
  unsigned char e_minalloc[2];
  unsigned char e_maxalloc[2];
  unsigned char e_ss[2];
  unsigned char e_sp[2];
  unsigned char e_csum[2];
  unsigned char e_ip[2];
  unsigned char e_cs[2];
  unsigned char e_lfarlc[2];
  unsigned char e_ovno[2];
  unsigned char e_res[4][2];
  unsigned char e_oemid[2];
  unsigned char e_oeminfo[2];
  unsigned char e_res2[10][2];
  unsigned char e_lfanew[4];
  unsigned char dos_message[16][4];
};

// The PE signature and the 20-byte COFF file header that follows it.
struct external_PEI_IMAGE_hdr {
  unsigned char nt_signature[4];
  unsigned char f_magic[2];
  unsigned char f_nscns[2];
  unsigned char f_timdat[4];
  unsigned char f_symptr[4];
  unsigned char f_nsyms[4];
  unsigned char f_opthdr[2];
  unsigned char f_flags[2];
};

struct external_PEI_filehdr {
  external_PEI_DOS_hdr dos;
  external_PEI_IMAGE_hdr image;
};

// The bare COFF file header of an object file (no vector of this system reads it).
struct external_filehdr {
  unsigned char f_magic[2];
  unsigned char f_nscns[2];
  unsigned char f_timdat[4];
  unsigned char f_symptr[4];
  unsigned char f_nsyms[4];
  unsigned char f_opthdr[2];
  unsigned char f_flags[2];
};

// The standard part of the PE32 optional header.
struct external_aouthdr {
  unsigned char magic[2];
  unsigned char vstamp[2];
  unsigned char tsize[4];
  unsigned char dsize[4];
  unsigned char bsize[4];
  unsigned char entry[4];
  unsigned char text_start[4];
  unsigned char data_start[4];
};

// The standard part of the PE32+ optional header (no data_start).
struct external_aouthdr64 {
  unsigned char magic[2];
  unsigned char vstamp[2];
  unsigned char tsize[4];
  unsigned char dsize[4];
  unsigned char bsize[4];
  unsigned char entry[4];
  unsigned char text_start[4];
};

struct external_IMAGE_DATA_DIRECTORY {
  unsigned char VirtualAddress[4];
  unsigned char Size[4];
};

// The PE32 optional header, 224 bytes.
struct PEAOUTHDR {
  external_aouthdr standard;
  unsigned char ImageBase[4];
  unsigned char SectionAlignment[4];
  unsigned char FileAlignment[4];
  unsigned char MajorOperatingSystemVersion[2];
  unsigned char MinorOperatingSystemVersion[2];
  unsigned char MajorImageVersion[2];
  unsigned char MinorImageVersion[2];
  unsigned char MajorSubsystemVersion[2];
  unsigned char MinorSubsystemVersion[2];
  unsigned char Reserved1[4];
  unsigned char SizeOfImage[4];
  unsigned char SizeOfHeaders[4];
  unsigned char CheckSum[4];
  unsigned char Subsystem[2];
  unsigned char DllCharacteristics[2];
  unsigned char SizeOfStackReserve[4];
  unsigned char SizeOfStackCommit[4];
  unsigned char SizeOfHeapReserve[4];
  unsigned char SizeOfHeapCommit[4];
  unsigned char LoaderFlags[4];
  unsigned char NumberOfRvaAndSizes[4];
  external_IMAGE_DATA_DIRECTORY DataDirectory[16];
};

// The PE32+ optional header, 240 bytes.
struct PEPAOUTHDR {
  external_aouthdr64 standard;
  unsigned char ImageBase[8];
  unsigned char SectionAlignment[4];
  unsigned char FileAlignment[4];
  unsigned char MajorOperatingSystemVersion[2];
  unsigned char MinorOperatingSystemVersion[2];
  unsigned char MajorImageVersion[2];
  unsigned char MinorImageVersion[2];
  unsigned char MajorSubsystemVersion[2];
  unsigned char MinorSubsystemVersion[2];
  unsigned char Reserved1[4];
  unsigned char SizeOfImage[4];
  unsigned char SizeOfHeaders[4];
  unsigned char CheckSum[4];
  unsigned char Subsystem[2];
  unsigned char DllCharacteristics[2];
  unsigned char SizeOfStackReserve[8];
  unsigned char SizeOfStackCommit[8];
  unsigned char SizeOfHeapReserve[8];
  unsigned char SizeOfHeapCommit[8];
  unsigned char LoaderFlags[4];
  unsigned char NumberOfRvaAndSizes[4];
  external_IMAGE_DATA_DIRECTORY DataDirectory[16];
};

struct external_scnhdr {
  char s_name[8];           // not NUL-terminated when 8 long
  unsigned char s_paddr[4]; // VirtualSize
  unsigned char s_vaddr[4]; // relative to the image base
  unsigned char s_size[4];
  unsigned char s_scnptr[4];
  unsigned char s_relptr[4];
  unsigned char s_lnnoptr[4];
  unsigned char s_nreloc[2];
  unsigned char s_nlnno[2];
  unsigned char s_flags[4];
};

#define E_SYMNMLEN 8
#define E_FILNMLEN 18
#define E_DIMNUM 4

struct external_syment {
  union {
    char e_name[E_SYMNMLEN];
    struct {
      unsigned char e_zeroes[4];
      unsigned char e_offset[4];
    } e;
  } e;
  unsigned char e_value[4];
  unsigned char e_scnum[2];
  unsigned char e_type[2];
  unsigned char e_sclass[1];
  unsigned char e_numaux[1];
};

union external_auxent {
  struct {
    unsigned char x_tagndx[4];
    union {
      struct {
        unsigned char x_lnno[2];
        unsigned char x_size[2];
      } x_lnsz;
      unsigned char x_fsize[4];
    } x_misc;
    union {
      struct {
        unsigned char x_lnnoptr[4];
        unsigned char x_endndx[4];
      } x_fcn;
      struct {
        unsigned char x_dimen[E_DIMNUM][2];
      } x_ary;
    } x_fcnary;
    unsigned char x_tvndx[2];
  } x_sym;
  union {
    char x_fname[E_FILNMLEN];
    struct {
      unsigned char x_zeroes[4];
      unsigned char x_offset[4];
    } x_n;
  } x_file;
  struct {
    unsigned char x_scnlen[4];
    unsigned char x_nreloc[2];
    unsigned char x_nlinno[2];
    unsigned char x_checksum[4];
    unsigned char x_associated[2];
    unsigned char x_comdat[1];
    unsigned char x_unused[3];
  } x_scn;
};

struct external_lineno {
  unsigned char l_addr[4]; // symbol index of the function, or an address
  unsigned char l_lnno[2];
};

struct external_reloc {
  unsigned char r_vaddr[4];
  unsigned char r_symndx[4];
  unsigned char r_type[2];
};

// Record sizes as stored.
#define FILHSZ 20
#define PEI_FILHSZ 152
#define AOUTSZ 224
#define PEPAOUTSZ 240
#define SCNHSZ 40
#define SYMESZ 18
#define AUXESZ 18
#define RELSZ 10
#define LINESZ 6

// The short import-library member header (the names follow it).
struct external_ILF_hdr {
  unsigned char sig1[2];
  unsigned char sig2[2];
  unsigned char version[2];
  unsigned char machine[2];
  unsigned char time_date_stamp[4];
  unsigned char size_of_data[4];
  unsigned char ordinal_hint[2];
  unsigned char type[2];
};
#define ILF_HDRSZ 20

#endif
