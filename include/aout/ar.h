// The ar archive format: magic strings and the 60-byte member header.
#ifndef KN_AOUT_AR_H
#define KN_AOUT_AR_H

#define ARMAG "!<arch>\012"
#define ARMAGB "!<bout>\012"
#define ARMAGT "!<thin>\012"
#define SARMAG 8
#define ARFMAG "`\012"

// Names of the special members: symbol indexes, then long-name tables.
#define ARMAP_BSD_NAME "__.SYMDEF       "
#define ARMAP_BSD_SLASH_NAME "__.SYMDEF/      "
#define ARMAP_SYSV_NAME "/               "
#define ARMAP_SYM64_NAME "/SYM64/         "
#define ARMAP_BSD44_NAME "#1/20           "
#define AR_BSD_EXTENDED_NAMES "ARFILENAMES/    "
#define AR_SYSV_EXTENDED_NAMES "//              "

// All fields are ASCII, left-aligned and padded with spaces.
struct ar_hdr {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};

#endif
