// The built-in linker scripts of the ELF emulations: thirteen per emulation,
// one for each kind of output.
#ifndef KN_EMULTEMPL_ELF_SCRIPTS_H
#define KN_EMULTEMPL_ELF_SCRIPTS_H

enum elf_script_target { elf_script_x86_64, elf_script_i386, elf_script_l1om };

enum elf_script_variant {
  elf_script_r,           // -r
  elf_script_Ur,          // -Ur
  elf_script_N,           // -N
  elf_script_n,           // -n
  elf_script_pie_now,     // -pie -z combreloc -z now -z relro
  elf_script_pie_comb,    // -pie -z combreloc
  elf_script_pie,         // -pie
  elf_script_shared_now,  // --shared -z combreloc -z now -z relro
  elf_script_shared_comb, // --shared -z combreloc
  elf_script_shared,      // --shared
  elf_script_now,         // -z combreloc -z now -z relro
  elf_script_default,     // an executable without -z combreloc
  elf_script_comb,        // -z combreloc: the usual executable
};

constexpr int elf_script_variant_count = 13;

// The variant the current options ask for.
elf_script_variant elf_choose_script_variant(void);

// The text of one script; it lives until the program ends.
const char *elf_script_text(elf_script_target target, elf_script_variant variant);

// The get_script hook of the ELF emulation named EMULATION_NAME ("elf_x86_64",
// "elf_i386" or "elf_l1om"): the text of the chosen variant, *isfile = 0.
const char *elf_get_script(const char *emulation_name, int *isfile);

#endif
