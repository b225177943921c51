// The built-in linker scripts of the ELF emulations. The 39 texts share most
// of their statements, so each is composed once, on first use, from the
// statements of its variant and target.
#include "kn/emultempl/elf-scripts.h"

#include <cstring>
#include <string>

#include "elf/common.h"
#include "kn/kn.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "xoflink.h"

namespace {

// Composes the text of a linker script for one target and one link mode, and picks that mode from
// the command-line state. A request enters at elf_get_script, which maps the emulation name to a
// target, has the variant chosen from link_info and config, and returns the cached text, filled by
// a script_writer when still empty. The writer appends statements in the order they must appear in
// the script, branching on the target's parameters and on variant predicates. Options must be
// settled before the request, since the variant is chosen at that moment.
struct target_params {
  const char *format;
  const char *arch;
  const char *search_dirs[2]; // null-terminated when shorter
  const char *text_start;
  // R() puts this between dots, and dynamic_relocs() also builds the names of the bounds symbols
  // from it, such as __rela_iplt_start.
  const char *rel;         // "rela" or "rel"
  bool large_sections;     // .ldata, .lbss and .lrodata
  // The writer spells .rela.iplt out literally for such a target, so this goes with rel being
  // "rela".
  bool split_iplt;         // .iplt apart from .plt, .rela.iplt apart from .rela.plt
  bool maxpage_data_start; // the data segment starts at a MAXPAGESIZE boundary
  bool ctors_before_dtors;
  // Read only for combined relocations; scripts with one section per kind list .data.rel.ro's
  // whatever this says.
  bool combined_data_rel_ro; // the combined relocations hold .data.rel.ro's
  // Bytes beyond the end of .got that RELRO still covers, which is the head of .got.plt. Used only
  // where .got.plt stays writable; the "now" variants pass 0 instead.
  const char *relro_pad;
  const char *bss_align; // the word size in bits
};

constexpr target_params x86_64_params = {
    .format = "elf64-x86-64",
    .arch = "i386:x86-64",
    .search_dirs = {"/usr/cross/x86_64-pc-linux/lib64", "/usr/cross/x86_64-pc-linux/lib"},
    .text_start = "0x400000",
    .rel = "rela",
    .large_sections = true,
    .split_iplt = false,
    // With COMMONPAGESIZE here the data would share the text's 2 MiB page:
    // one writable, executable segment and no room for RELRO.
    .maxpage_data_start = true,
    .ctors_before_dtors = false,
    .combined_data_rel_ro = false,
    .relro_pad = "24",
    .bss_align = "64",
};

constexpr target_params i386_params = {
    .format = "elf32-i386",
    .arch = "i386",
    .search_dirs = {"/usr/cross/i386-pc-linux/lib", nullptr},
    .text_start = "0x08048000",
    .rel = "rel",
    .large_sections = false,
    .split_iplt = false,
    .maxpage_data_start = true,
    .ctors_before_dtors = true,
    .combined_data_rel_ro = true,
    .relro_pad = "12",
    .bss_align = "32",
};

constexpr target_params l1om_params = {
    .format = "elf64-l1om",
    .arch = "l1om",
    .search_dirs = {"/usr/cross/x86_64-pc-linux/lib", nullptr},
    .text_start = "0x400000",
    .rel = "rela",
    .large_sections = true,
    .split_iplt = true,
    .maxpage_data_start = true,
    .ctors_before_dtors = true,
    .combined_data_rel_ro = false,
    .relro_pad = "24",
    .bss_align = "64",
};

// Indexed by elf_script_variant, so the order must follow the enum. An entry left out at the end
// would be a null pointer, from which line() cannot build its string.
const char *const variant_comments[elf_script_variant_count] = {
    "/* Script for -r: link without relocation */",
    "/* Script for -Ur: link without relocation, do create constructors */",
    "/* Script for -N: mix text and data on same page; don't align data */",
    "/* Script for -n: mix text and data on same page */",
    "/* Script for -pie -z combreloc -z now -z relro: position independent executable, combine "
    "& sort relocs */",
    "/* Script for -pie -z combreloc: position independent executable, combine & sort relocs */",
    "/* Script for -pie: position independent executable */",
    "/* Script for --shared -z combreloc -z now -z relro: shared library, combine & sort relocs "
    "*/",
    "/* Script for --shared -z combreloc: shared library, combine & sort relocs */",
    "/* Script for --shared: shared library */",
    "/* Script for -z combreloc -z now -z relro: combine and sort reloc sections */",
    "/* Default linker script, for normal executables */",
    "/* Script for -z combreloc: combine and sort reloc sections */",
};

// One relocation section of the output and the input patterns it collects;
// "R" in a pattern stands for ".rela" or ".rel".
struct reloc_entry {
  // Names the output section when relocations are not combined; a relocatable link also uses it as
  // the only input pattern.
  const char *name;
  // Unused slots are null and are skipped when the patterns are joined.
  const char *patterns[3];
  bool large; // exists only with large sections
  bool data_rel_ro;
};

// The order matters, because an input section goes to the first statement that matches it. The
// data.rel.ro entry has to precede data, whose `data.*` and `gnu.linkonce.d.*` would otherwise
// take its sections too.
constexpr reloc_entry reloc_entries[] = {
    {"init", {"init"}, false, false},
    {"text", {"text", "text.*", "gnu.linkonce.t.*"}, false, false},
    {"fini", {"fini"}, false, false},
    {"rodata", {"rodata", "rodata.*", "gnu.linkonce.r.*"}, false, false},
    {"data.rel.ro", {"data.rel.ro*", "gnu.linkonce.d.rel.ro.*"}, false, true},
    {"data", {"data", "data.*", "gnu.linkonce.d.*"}, false, false},
    {"tdata", {"tdata", "tdata.*", "gnu.linkonce.td.*"}, false, false},
    {"tbss", {"tbss", "tbss.*", "gnu.linkonce.tb.*"}, false, false},
    {"ctors", {"ctors"}, false, false},
    {"dtors", {"dtors"}, false, false},
    {"got", {"got"}, false, false},
    {"bss", {"bss", "bss.*", "gnu.linkonce.b.*"}, false, false},
    {"ldata", {"ldata", "ldata.*", "gnu.linkonce.l.*"}, true, false},
    {"lbss", {"lbss", "lbss.*", "gnu.linkonce.lb.*"}, true, false},
    {"lrodata", {"lrodata", "lrodata.*", "gnu.linkonce.lr.*"}, true, false},
};

const char *const debug_sections[] = {
    ".stab",
    ".stabstr",
    ".stab.excl",
    ".stab.exclstr",
    ".stab.index",
    ".stab.indexstr",
    ".comment",
    ".debug",
    ".line",
    ".debug_srcinfo",
    ".debug_sfnames",
    ".debug_aranges",
    ".debug_pubnames",
    ".debug_info",
    ".debug_abbrev",
    ".debug_line",
    ".debug_frame",
    ".debug_str",
    ".debug_loc",
    ".debug_macinfo",
    ".debug_weaknames",
    ".debug_funcnames",
    ".debug_typenames",
    ".debug_varnames",
    ".debug_pubtypes",
    ".debug_ranges",
};

// Builds one script and is then spent, since write() moves the text out. It keeps only a reference
// to the parameters, which must outlive it; the namespace-scope constants do.
class script_writer {
public:
  script_writer(const target_params &t, elf_script_variant v) : t_(t), v_(v) {}

  std::string write() {
    line(variant_comments[v_]);
    header();
    line("SECTIONS");
    line("{");
    if (relocatable())
      relocatable_sections();
    else
      program_sections();
    line("}");
    // A member is not moved implicitly on return, so without std::move the whole text would be
    // copied.
    return std::move(out_);
  }

private:
  const target_params &t_;
  elf_script_variant v_;
  std::string out_;

  bool relocatable() const { return v_ == elf_script_r || v_ == elf_script_Ur; }
  bool shared() const {
    return v_ == elf_script_shared || v_ == elf_script_shared_comb || v_ == elf_script_shared_now;
  }
  bool pie() const {
    return v_ == elf_script_pie || v_ == elf_script_pie_comb || v_ == elf_script_pie_now;
  }
  // The "now" variants count as combined too, in step with elf_choose_script_variant, which picks
  // them only when combreloc is on.
  bool combreloc() const {
    return v_ == elf_script_comb || v_ == elf_script_now || v_ == elf_script_pie_comb ||
           v_ == elf_script_pie_now || v_ == elf_script_shared_comb || v_ == elf_script_shared_now;
  }
  // In these variants every GOT slot is filled at startup, so the whole GOT can lie inside the
  // RELRO part.
  bool now() const {
    return v_ == elf_script_now || v_ == elf_script_pie_now || v_ == elf_script_shared_now;
  }

  void line(const std::string &text) {
    out_ += text;
    out_ += '\n';
  }
  void stmt(const std::string &text) { line("  " + text); }

  // The suffix comes without its leading dot: R("dyn") is ".rela.dyn" on x86-64 and ".rel.dyn" on
  // i386.
  std::string R(const char *suffix) const { return std::string(".") + t_.rel + "." + suffix; }

  void header() {
    // The three names are the default, big-endian and little-endian formats. Being equal, they
    // make an endianness option change nothing.
    line(std::string("OUTPUT_FORMAT(\"") + t_.format + "\", \"" + t_.format + "\",\n" +
         "              \"" + t_.format + "\")");
    line(std::string("OUTPUT_ARCH(") + t_.arch + ")");
    // A relocatable output is not a program and gets no entry point; its script names no library
    // directories either.
    if (relocatable())
      return;
    line("ENTRY(_start)");
    std::string dirs;
    // Directories are searched in the order written, so for x86-64 lib64 comes before lib. The
    // null slot of a target with a single directory is skipped.
    for (const char *dir : t_.search_dirs)
      if (dir != nullptr)
        dirs += std::string(dirs.empty() ? "" : " ") + "SEARCH_DIR(\"" + dir + "\");";
    line(dirs);
  }

  // For the text entry on x86-64 this gives ".rela.text .rela.text.* .rela.gnu.linkonce.t.*".
  std::string reloc_patterns(const reloc_entry &e) const {
    std::string s;
    for (const char *p : e.patterns)
      if (p != nullptr)
        s += std::string(s.empty() ? "" : " ") + R(p);
    return s;
  }

  bool has_entry(const reloc_entry &e) const { return !e.large || t_.large_sections; }

  // The dynamic relocations, combined into one section or one section each.
  void dynamic_relocs() {
    if (combreloc()) {
      stmt(R("dyn") + "        :");
      stmt("  {");
      // Where the data.rel.ro entry is left out, its relocations still land in the combined
      // section, because the `data.*` pattern of the next entry matches them.
      for (const reloc_entry &e : reloc_entries)
        if (has_entry(e) && (!e.data_rel_ro || t_.combined_data_rel_ro))
          stmt("    *(" + reloc_patterns(e) + ")");
      // With a split .iplt its relocations are gathered here, and an executable gets symbols
      // around them so that startup code can apply them. The __rel_ pair is set to a single
      // address, an empty range, since the entries are of the rela kind. A shared library needs no
      // bounds, as the dynamic linker processes its relocations.
      if (!t_.split_iplt)
        stmt("    *(" + R("ifunc") + ")");
      else if (shared())
        stmt("    *(.rela.iplt)");
      else
        stmt("    PROVIDE_HIDDEN (__rel_iplt_start = .); PROVIDE_HIDDEN (__rel_iplt_end = .); "
             "PROVIDE_HIDDEN (__rela_iplt_start = .); *(.rela.iplt) PROVIDE_HIDDEN "
             "(__rela_iplt_end = .);");
      stmt("  }");
    } else {
      for (const reloc_entry &e : reloc_entries)
        if (has_entry(e))
          stmt(R(e.name) + "    : { *(" + reloc_patterns(e) + ") }");
      if (!t_.split_iplt)
        stmt(R("ifunc") + "   : { *(" + R("ifunc") + ") }");
      else if (shared())
        stmt(".rela.iplt    : { *(.rela.iplt) }");
      else
        stmt(".rela.iplt    : { PROVIDE_HIDDEN (__rela_iplt_start = .); *(.rela.iplt) "
             "PROVIDE_HIDDEN (__rela_iplt_end = .); }");
    }
    std::string plt = R("plt");
    // Without a split, the .iplt relocations share this section with the ordinary PLT ones. They
    // come last, so that the two symbols of an executable enclose them alone; anything placed
    // between the symbols would be taken for one of them.
    if (t_.split_iplt || shared())
      stmt(plt + "      : { *(" + plt + ")" + (t_.split_iplt ? "" : " *(" + R("iplt") + ")") +
           " }");
    else
      stmt(plt + "      : { *(" + plt + ") PROVIDE_HIDDEN (__" + t_.rel + "_iplt_start = .); *(" +
           R("iplt") + ") PROVIDE_HIDDEN (__" + t_.rel + "_iplt_end = .); }");
  }

  // Startup code of an executable walks these arrays through the hidden bounds symbols. A shared
  // library's arrays are found through its dynamic section, so it gets the sections without
  // symbols. KEEP holds the entries through section garbage collection, as nothing refers to them
  // by name.
  void arrays() {
    if (shared()) {
      stmt(".preinit_array     : { KEEP (*(.preinit_array)) }");
      stmt(".init_array     : { KEEP (*(SORT(.init_array.*))) KEEP (*(.init_array)) }");
      stmt(".fini_array     : { KEEP (*(SORT(.fini_array.*))) KEEP (*(.fini_array)) }");
      return;
    }
    stmt(".preinit_array     : { PROVIDE_HIDDEN (__preinit_array_start = .); KEEP "
         "(*(.preinit_array)) PROVIDE_HIDDEN (__preinit_array_end = .); }");
    // Entries with a priority suffix come first, sorted by name, then the plain ones:
    // .init_array.00101, .init_array.00200, .init_array. The comparison is textual, so suffixes
    // order correctly only at equal width.
    stmt(".init_array     : { PROVIDE_HIDDEN (__init_array_start = .); KEEP "
         "(*(SORT(.init_array.*))) KEEP (*(.init_array)) PROVIDE_HIDDEN (__init_array_end = .); "
         "}");
    stmt(".fini_array     : { PROVIDE_HIDDEN (__fini_array_start = .); KEEP "
         "(*(SORT(.fini_array.*))) KEEP (*(.fini_array)) PROVIDE_HIDDEN (__fini_array_end = .); "
         "}");
  }

  void ctors() {
    stmt(".ctors          :");
    stmt("{");
    stmt("  /* crtbegin.o comes first and crtend.o last, whatever the link order. */");
    stmt("  KEEP (*crtbegin.o(.ctors))");
    stmt("  KEEP (*crtbegin?.o(.ctors))");
    // Excluding crtend here leaves its .ctors unmatched until the last KEEP, after the sorted
    // .ctors.* sections, where it ends the list. Without the exclusion its end marker would cut
    // off the sorted entries behind it.
    stmt("  KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .ctors))");
    stmt("  KEEP (*(SORT(.ctors.*)))");
    stmt("  KEEP (*(.ctors))");
    stmt("}");
  }

  // Follows the same first-match scheme as ctors(): the crtbegin piece opens the list and the
  // crtend piece closes it.
  void dtors() {
    stmt(".dtors          :");
    stmt("{");
    stmt("  KEEP (*crtbegin.o(.dtors))");
    stmt("  KEEP (*crtbegin?.o(.dtors))");
    stmt("  KEEP (*(EXCLUDE_FILE (*crtend.o *crtend?.o ) .dtors))");
    stmt("  KEEP (*(SORT(.dtors.*)))");
    stmt("  KEEP (*(.dtors))");
    stmt("}");
  }

  // `discard` is false for a relocatable link, whose output is linked again: notes such as
  // .note.GNU-stack must survive for that later link to read.
  void debug_and_discard(bool discard) {
    stmt("/* Debugging sections are placed at address 0. */");
    for (const char *name : debug_sections) {
      std::string patterns = name;
      // Link-once debug info is folded in only by a final link. A relocatable one leaves those
      // sections under their own names, so that a later link can still drop duplicates.
      if (std::strcmp(name, ".debug_info") == 0 && !relocatable())
        patterns += " .gnu.linkonce.wi.*";
      stmt(std::string(name) + " 0 : { *(" + patterns + ") }");
    }
    stmt(".gnu.attributes 0 : { KEEP (*(.gnu.attributes)) }");
    if (discard)
      stmt("/DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) *(.gnu.lto_*) }");
  }

  // The location counter runs on from statement to statement, so their order is the memory layout:
  // read-only data and code, then the data segment with its RELRO part first, then .bss and the
  // large sections. Moving a statement across one of the DATA_SEGMENT_ lines changes which
  // protection its section gets.
  void program_sections() {
    std::string ts = t_.text_start;
    // Position-independent output is linked at 0, because its load address is chosen at run time.
    // SIZEOF_HEADERS leaves room for the ELF and program headers at the start of the first
    // segment, and SEGMENT_START lets an option replace the default base.
    if (shared() || pie()) {
      stmt(". = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;");
    } else {
      stmt("/* Read-only sections, merged into text segment: */");
      stmt("PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", " + ts + "));");
      stmt(". = SEGMENT_START(\"text-segment\", " + ts + ") + SIZEOF_HEADERS;");
    }
    // A position-independent executable keeps .interp although it is based at 0 like a library: it
    // is still started as a program and names its dynamic linker there.
    if (!shared())
      stmt(".interp         : { *(.interp) }");
    stmt(".note.gnu.build-id : { *(.note.gnu.build-id) }");
    stmt(".hash           : { *(.hash) }");
    stmt(".gnu.hash       : { *(.gnu.hash) }");
    stmt(".dynsym         : { *(.dynsym) }");
    stmt(".dynstr         : { *(.dynstr) }");
    stmt(".gnu.version    : { *(.gnu.version) }");
    stmt(".gnu.version_d  : { *(.gnu.version_d) }");
    stmt(".gnu.version_r  : { *(.gnu.version_r) }");
    dynamic_relocs();
    stmt(".init           :");
    stmt("{");
    stmt("  KEEP (*(.init))");
    // The fill consists of x86 no-op bytes. Control falls through the pieces of .init from one
    // object to the next, so padding between them has to be executable.
    stmt("} =0x90909090");
    if (t_.split_iplt) {
      stmt(".plt            : { *(.plt) }");
      stmt(".iplt           : { *(.iplt) }");
    } else {
      stmt(".plt            : { *(.plt) *(.iplt) }");
    }
    stmt(".text           :");
    stmt("{");
    // Must stand before the next pattern, whose `.text.*` would otherwise match these too and
    // scatter the rarely run code among the rest.
    stmt("  *(.text.unlikely .text.*_unlikely)");
    stmt("  *(.text .stub .text.* .gnu.linkonce.t.*)");
    stmt("  /* .gnu.warning sections are handled specially by the linker. */");
    stmt("  *(.gnu.warning)");
    stmt("} =0x90909090");
    stmt(".fini           :");
    stmt("{");
    stmt("  KEEP (*(.fini))");
    stmt("} =0x90909090");
    // PROVIDE defines a symbol only if it is referenced and no input defines it, so a program may
    // have an `etext` of its own.
    stmt("PROVIDE (__etext = .);");
    stmt("PROVIDE (_etext = .);");
    stmt("PROVIDE (etext = .);");
    stmt(".rodata         : { *(.rodata .rodata.* .gnu.linkonce.r.*) }");
    stmt(".rodata1        : { *(.rodata1) }");
    stmt(".eh_frame_hdr : { *(.eh_frame_hdr) }");
    // Of this statement and its ONLY_IF_RW twin below, one takes effect: this one if all the input
    // sections are read-only, the other if not. The same holds for .gcc_except_table.
    stmt(".eh_frame       : ONLY_IF_RO { KEEP (*(.eh_frame)) }");
    stmt(".gcc_except_table   : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }");
    stmt("/* Adjust the address for the data segment.  We want to adjust up to");
    stmt("   the same address within the page on the next page up.  */");
    // DATA_SEGMENT_ALIGN, DATA_SEGMENT_RELRO_END and DATA_SEGMENT_END work as a set. This variant
    // lets data follow text on the same page, so it leaves out all three.
    if (v_ == elf_script_N) {
      stmt(". = .;");
    } else {
      const char *first = t_.maxpage_data_start ? "MAXPAGESIZE" : "COMMONPAGESIZE";
      stmt(std::string(". = ALIGN (CONSTANT (") + first + ")) - ((CONSTANT (" + first +
           ") - .) & (CONSTANT (" + first + ") - 1));");
      // Can move to the next page while keeping the offset within it: with 2 MiB pages, 0x401234
      // becomes 0x601234. Address and file offset then still agree modulo the page size, so the
      // file needs no padding, and text and data get separate protections.
      stmt(std::string(". = DATA_SEGMENT_ALIGN (CONSTANT (") + first +
           "), CONSTANT (COMMONPAGESIZE));");
    }
    stmt("/* Exception handling  */");
    stmt(".eh_frame       : ONLY_IF_RW { KEEP (*(.eh_frame)) }");
    stmt(".gcc_except_table   : ONLY_IF_RW { *(.gcc_except_table .gcc_except_table.*) }");
    stmt("/* Thread Local Storage sections  */");
    // .tdata and .tbss must stay adjacent, because the thread-local segment is one initialised
    // image followed by its zeroed tail.
    stmt(".tdata\t  : { *(.tdata .tdata.* .gnu.linkonce.td.*) }");
    stmt(".tbss\t\t  : { *(.tbss .tbss.* .gnu.linkonce.tb.*) *(.tcommon) }");
    arrays();
    // At this place .ctors falls within the RELRO part; the later call, after .data, leaves it in
    // memory that stays writable.
    if (t_.ctors_before_dtors)
      ctors();
    dtors();
    stmt(".jcr            : { KEEP (*(.jcr)) }");
    // Has to precede .data, whose `.data.*` pattern would also match these sections and put them
    // outside RELRO.
    stmt(".data.rel.ro : { *(.data.rel.ro.local* .gnu.linkonce.d.rel.ro.local.*) "
         "*(.data.rel.ro* .gnu.linkonce.d.rel.ro.*) }");
    stmt(".dynamic        : { *(.dynamic) }");
    // With immediate binding no PLT slot is written after startup, so .got.plt joins .got ahead of
    // the RELRO boundary. With lazy binding the slots are written at the first call, so .got.plt
    // follows the boundary and only its first relro_pad bytes are protected.
    if (now()) {
      stmt(".got            : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }");
      stmt(". = DATA_SEGMENT_RELRO_END (0, .);");
    } else {
      stmt(".got            : { *(.got) *(.igot) }");
      if (v_ != elf_script_N)
        stmt(std::string(". = DATA_SEGMENT_RELRO_END (") + t_.relro_pad + ", .);");
      stmt(".got.plt        : { *(.got.plt)  *(.igot.plt) }");
    }
    stmt(".data           :");
    stmt("{");
    stmt("  *(.data .data.* .gnu.linkonce.d.*)");
    stmt("  SORT(CONSTRUCTORS)");
    stmt("}");
    stmt(".data1          : { *(.data1) }");
    if (!t_.ctors_before_dtors)
      ctors();
    stmt("_edata = .; PROVIDE (edata = .);");
    stmt("__bss_start = .;");
    std::string bits = t_.bss_align;
    stmt(".bss            :");
    stmt("{");
    stmt("  *(.dynbss)");
    stmt("  *(.bss .bss.* .gnu.linkonce.b.*)");
    stmt("  *(COMMON)");
    stmt("  /* Align here to ensure that the .bss section occupies space up to");
    stmt("     _end.  Align after .bss to ensure correct alignment even if the");
    stmt("     .bss section disappears because there are no input sections.  */");
    // Inside a section `.` counts from its start, so 0 means that nothing was placed in it.
    // Aligning to 1 then keeps it empty; otherwise the end is rounded up to a word, 64 / 8 = 8
    // bytes on x86-64.
    stmt("  . = ALIGN(. != 0 ? " + bits + " / 8 : 1);");
    stmt("}");
    if (t_.large_sections) {
      const char *page = t_.maxpage_data_start ? "MAXPAGESIZE" : "COMMONPAGESIZE";
      // Gives the same offset within the next page: with 2 MiB pages, 0x601238 becomes 0x800000 +
      // 0x1238 = 0x801238. .lrodata and .ldata each take this step, so neither shares a page with
      // what comes before it. .lbss takes no such step and directly follows .bss.
      std::string addr =
          std::string("ALIGN(CONSTANT (") + page + ")) + (. & (CONSTANT (" + page + ") - 1))";
      stmt(".lbss   :");
      stmt("{");
      stmt("  *(.dynlbss)");
      stmt("  *(.lbss .lbss.* .gnu.linkonce.lb.*)");
      stmt("  *(LARGE_COMMON)");
      stmt("}");
      stmt(". = ALIGN(" + bits + " / 8);");
      stmt(".lrodata   " + addr + " :");
      stmt("{");
      stmt("  *(.lrodata .lrodata.* .gnu.linkonce.lr.*)");
      stmt("}");
      stmt(".ldata   " + addr + " :");
      stmt("{");
      stmt("  *(.ldata .ldata.* .gnu.linkonce.l.*)");
      stmt("  . = ALIGN(. != 0 ? " + bits + " / 8 : 1);");
      stmt("}");
    } else {
      stmt(". = ALIGN(" + bits + " / 8);");
    }
    stmt(". = ALIGN(" + bits + " / 8);");
    // Set after the large sections, so that _end lies beyond everything the program occupies in
    // memory.
    stmt("_end = .; PROVIDE (end = .);");
    if (v_ != elf_script_N)
      stmt(". = DATA_SEGMENT_END (.);");
    debug_and_discard(true);
  }

  // Output sections start at 0, as an object file has no addresses yet. Most patterns name just
  // the plain section, so .text.foo or .data.bar stays a section of its own and the final link can
  // still sort, drop or garbage-collect it.
  void relocatable_sections() {
    stmt("/* Read-only sections, merged into text segment: */");
    stmt(".interp       0 : { *(.interp) }");
    stmt(".note.gnu.build-id : { *(.note.gnu.build-id) }");
    stmt(".hash         0 : { *(.hash) }");
    stmt(".gnu.hash     0 : { *(.gnu.hash) }");
    stmt(".dynsym       0 : { *(.dynsym) }");
    stmt(".dynstr       0 : { *(.dynstr) }");
    stmt(".gnu.version  0 : { *(.gnu.version) }");
    stmt(".gnu.version_d 0: { *(.gnu.version_d) }");
    stmt(".gnu.version_r 0: { *(.gnu.version_r) }");
    // Matches the exact name and not the entry's pattern list, so that the relocations of a
    // section kept separate remain separate with it.
    for (const reloc_entry &e : reloc_entries)
      if (has_entry(e))
        stmt(R(e.name) + " 0 : { *(" + R(e.name) + ") }");
    if (t_.split_iplt)
      stmt(".rela.iplt 0 : { *(.rela.iplt) }");
    else
      stmt(R("ifunc") + " 0 : { *(" + R("ifunc") + ") }");
    stmt(R("plt") + " 0 : { *(" + R("plt") + ") }");
    stmt(".init         0 :");
    stmt("{");
    stmt("  KEEP (*(.init))");
    stmt("} =0x90909090");
    if (t_.split_iplt) {
      stmt(".plt          0 : { *(.plt) }");
      stmt(".iplt         0 : { *(.iplt) }");
    } else {
      stmt(".plt          0 : { *(.plt) *(.iplt) }");
    }
    stmt(".text         0 :");
    stmt("{");
    stmt("  *(.text .stub)");
    stmt("  /* .gnu.warning sections are handled specially by the linker. */");
    stmt("  *(.gnu.warning)");
    stmt("} =0x90909090");
    stmt(".fini         0 :");
    stmt("{");
    stmt("  KEEP (*(.fini))");
    stmt("} =0x90909090");
    stmt(".rodata       0 : { *(.rodata) }");
    stmt(".rodata1      0 : { *(.rodata1) }");
    stmt(".eh_frame_hdr : { *(.eh_frame_hdr) }");
    stmt(".eh_frame     0 : ONLY_IF_RO { KEEP (*(.eh_frame)) }");
    stmt(".gcc_except_table 0 : ONLY_IF_RO { *(.gcc_except_table .gcc_except_table.*) }");
    stmt("/* Exception handling  */");
    stmt(".eh_frame     0 : ONLY_IF_RW { KEEP (*(.eh_frame)) }");
    stmt(".gcc_except_table 0 : ONLY_IF_RW { *(.gcc_except_table .gcc_except_table.*) }");
    stmt("/* Thread Local Storage sections  */");
    stmt(".tdata\t0 : { *(.tdata) }");
    stmt(".tbss\t\t0 : { *(.tbss) }");
    stmt(".preinit_array   0 : { KEEP (*(.preinit_array)) }");
    stmt(".jcr          0 : { KEEP (*(.jcr)) }");
    stmt(".dynamic      0 : { *(.dynamic) }");
    stmt(".got          0 : { *(.got) *(.igot) }");
    stmt(".got.plt      0 : { *(.got.plt) *(.igot.plt) }");
    stmt(".data         0 :");
    stmt("{");
    stmt("  *(.data)");
    // This is the one difference between the two relocatable scripts besides their heading: only
    // -Ur builds the constructor tables at this stage.
    if (v_ == elf_script_Ur)
      stmt("  SORT(CONSTRUCTORS)");
    stmt("}");
    stmt(".data1        0 : { *(.data1) }");
    stmt(".bss          0 :");
    stmt("{");
    stmt("  *(.dynbss)");
    stmt("  *(.bss)");
    stmt("  *(COMMON)");
    stmt("}");
    if (t_.large_sections) {
      stmt(".lbss        0 :");
      stmt("{");
      stmt("  *(.dynlbss)");
      stmt("  *(.lbss)");
      stmt("  *(LARGE_COMMON)");
      stmt("}");
      stmt(".lrodata  0 : { *(.lrodata) }");
      stmt(".ldata  0 : { *(.ldata) }");
    }
    debug_and_discard(false);
  }
};

// There is no default label, so a compiler that checks switches over enums can point here when a
// target is added. A new target also needs a row in the cache of elf_script_text.
const target_params &params_of(elf_script_target target) {
  switch (target) {
  case elf_script_i386:
    return i386_params;
  case elf_script_l1om:
    return l1om_params;
  case elf_script_x86_64:
    break;
  }
  return x86_64_params;
}

} // namespace

// The order of the tests decides. A relocatable link ignores all the other options, writable text
// wins over the absence of demand paging, and pie wins over shared when both are set.
elf_script_variant elf_choose_script_variant(void) {
  if (link_info.relocatable)
    return config.build_constructors ? elf_script_Ur : elf_script_r;
  if (!config.text_read_only)
    return elf_script_N;
  if (!config.magic_demand_paged)
    return elf_script_n;
  // A "now" script needs all three conditions. With combreloc and immediate binding but no RELRO,
  // a shared link gets elf_script_shared_comb; without combreloc it gets plain elf_script_shared,
  // whatever the other two say.
  bool now = link_info.combreloc && link_info.relro && (link_info.flags & DF_BIND_NOW) != 0;
  bool comb = link_info.combreloc;
  if (link_info.pie)
    return now ? elf_script_pie_now : comb ? elf_script_pie_comb : elf_script_pie;
  if (link_info.shared)
    return now ? elf_script_shared_now : comb ? elf_script_shared_comb : elf_script_shared;
  return now ? elf_script_now : comb ? elf_script_comb : elf_script_default;
}

const char *elf_script_text(elf_script_target target, elf_script_variant variant) {
  // The first dimension is the number of targets, and both enums index the table unchecked.
  static std::string texts[3][elf_script_variant_count];
  std::string &text = texts[target][variant];
  // An empty string marks a script not composed yet, which is unambiguous because each script
  // begins with its heading comment. An entry is not changed once filled, so the returned pointer
  // stays valid while the program runs.
  if (text.empty())
    text = script_writer(params_of(target), variant).write();
  return text.c_str();
}

// Returns the script's text itself, with *isfile cleared. The caller does not own the string and
// must not free it. The variant is chosen anew at each call, so a call after the options have
// changed can return a different script.
const char *elf_get_script(const char *emulation_name, int *isfile) {
  *isfile = 0;
  // x86-64 is the starting value, so its name is compared last and only to send an unknown
  // emulation to kn_abort.
  elf_script_target target = elf_script_x86_64;
  if (std::strcmp(emulation_name, "elf_i386") == 0)
    target = elf_script_i386;
  else if (std::strcmp(emulation_name, "elf_l1om") == 0)
    target = elf_script_l1om;
  else if (std::strcmp(emulation_name, "elf_x86_64") != 0)
    kn_abort("elf-scripts", __LINE__, "elf_get_script");
  return elf_script_text(target, elf_choose_script_variant());
}
