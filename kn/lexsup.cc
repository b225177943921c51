// The command-line parser: the option table, the scan of the argument vector
// with the emulation's own options, the effect of every option, and --help.
#include "kn/lexsup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangle.h"
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/kngram.h"
#include "kn/knlang-vers.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/knver.h"
#include "kn/knwrite.h"
#include "libostra/concat.h"
#include "libostra/safe-ctype.h"
#include "libostra/xexit.h"
#include "libostra/xmalloc.h"
#include "xof/targets.h"
#include "xof/xof-queries.h"
#include "xoflink.h"

using ostra::no_argument;
using ostra::optional_argument;
using ostra::required_argument;

// In table order, which is the order --help shows.
// clang-format off
const kn_option kn_options[KN_OPTION_COUNT] = {
    {{nullptr, ostra::required_argument, nullptr, 0}, 'a', "KEYWORD", "Shared library control for HP/UX compatibility", ONE_DASH}, // 0
    {{"architecture", ostra::required_argument, nullptr, 'A'}, 'A', "ARCH", "Set architecture", TWO_DASHES}, // 1
    {{"format", ostra::required_argument, nullptr, 'b'}, 'b', "TARGET", "Specify target for following input files", TWO_DASHES}, // 2
    {{"mri-script", ostra::required_argument, nullptr, 'c'}, 'c', "FILE", "Read MRI format linker script", TWO_DASHES}, // 3
    {{"dc", ostra::no_argument, nullptr, 'd'}, 'd', nullptr, "Force common symbols to be defined", ONE_DASH}, // 4
    {{"dp", ostra::no_argument, nullptr, 'd'}, 0, nullptr, nullptr, ONE_DASH}, // 5
    {{"entry", ostra::required_argument, nullptr, 'e'}, 'e', "ADDRESS", "Set start address", TWO_DASHES}, // 6
    {{"export-dynamic", ostra::no_argument, nullptr, 'E'}, 'E', nullptr, "Export all dynamic symbols", TWO_DASHES}, // 7
    {{"no-export-dynamic", ostra::no_argument, nullptr, OPTION_NO_EXPORT_DYNAMIC}, 0, nullptr, "Undo the effect of --export-dynamic", TWO_DASHES}, // 8
    {{"EB", ostra::no_argument, nullptr, OPTION_EB}, 0, nullptr, "Link big-endian objects", ONE_DASH}, // 9
    {{"EL", ostra::no_argument, nullptr, OPTION_EL}, 0, nullptr, "Link little-endian objects", ONE_DASH}, // 10
    {{"auxiliary", ostra::required_argument, nullptr, 'f'}, 'f', "SHLIB", "Auxiliary filter for shared object symbol table", TWO_DASHES}, // 11
    {{"filter", ostra::required_argument, nullptr, 'F'}, 'F', "SHLIB", "Filter for shared object symbol table", TWO_DASHES}, // 12
    {{nullptr, ostra::no_argument, nullptr, 0}, 'g', nullptr, "Ignored", ONE_DASH}, // 13
    {{"gpsize", ostra::required_argument, nullptr, 'G'}, 'G', "SIZE", "Small data size (if no size, same as --shared)", TWO_DASHES}, // 14
    {{"soname", ostra::required_argument, nullptr, 'h'}, 'h', "FILENAME", "Set internal name of shared library", ONE_DASH}, // 15
    {{"dynamic-linker", ostra::required_argument, nullptr, 'I'}, 'I', "PROGRAM", "Set PROGRAM as the dynamic linker to use", TWO_DASHES}, // 16
    {{"library", ostra::required_argument, nullptr, 'l'}, 'l', "LIBNAME", "Search for library LIBNAME", TWO_DASHES}, // 17
    {{"library-path", ostra::required_argument, nullptr, 'L'}, 'L', "DIRECTORY", "Add DIRECTORY to library search path", TWO_DASHES}, // 18
    {{"sysroot=<DIRECTORY>", ostra::required_argument, nullptr, OPTION_SYSROOT}, 0, nullptr, "Override the default sysroot location", TWO_DASHES}, // 19
    {{nullptr, ostra::required_argument, nullptr, 0}, 'm', "EMULATION", "Set emulation", ONE_DASH}, // 20
    {{"print-map", ostra::no_argument, nullptr, 'M'}, 'M', nullptr, "Print map file on standard output", TWO_DASHES}, // 21
    {{"nmagic", ostra::no_argument, nullptr, 'n'}, 'n', nullptr, "Do not page align data", TWO_DASHES}, // 22
    {{"omagic", ostra::no_argument, nullptr, 'N'}, 'N', nullptr, "Do not page align data, do not make text readonly", EXACTLY_TWO_DASHES}, // 23
    {{"no-omagic", ostra::no_argument, nullptr, OPTION_NO_OMAGIC}, 0, nullptr, "Page align data, make text readonly", EXACTLY_TWO_DASHES}, // 24
    {{"output", ostra::required_argument, nullptr, 'o'}, 'o', "FILE", "Set output file name", EXACTLY_TWO_DASHES}, // 25
    {{nullptr, ostra::required_argument, nullptr, 0}, 'O', nullptr, "Optimize output file", ONE_DASH}, // 26
    {{"Qy", ostra::no_argument, nullptr, OPTION_IGNORE}, 0, nullptr, "Ignored for SVR4 compatibility", ONE_DASH}, // 27
    {{"emit-relocs", ostra::no_argument, nullptr, 'q'}, 'q', nullptr, "Generate relocations in final output", TWO_DASHES}, // 28
    {{"relocatable", ostra::no_argument, nullptr, 'r'}, 'r', nullptr, "Generate relocatable output", TWO_DASHES}, // 29
    {{nullptr, ostra::no_argument, nullptr, 0}, 'i', nullptr, nullptr, ONE_DASH}, // 30
    {{"just-symbols", ostra::required_argument, nullptr, 'R'}, 'R', "FILE", "Just link symbols (if directory, same as --rpath)", TWO_DASHES}, // 31
    {{"strip-all", ostra::no_argument, nullptr, 's'}, 's', nullptr, "Strip all symbols", TWO_DASHES}, // 32
    {{"strip-debug", ostra::no_argument, nullptr, 'S'}, 'S', nullptr, "Strip debugging symbols", TWO_DASHES}, // 33
    {{"strip-discarded", ostra::no_argument, nullptr, OPTION_STRIP_DISCARDED}, 0, nullptr, "Strip symbols in discarded sections", TWO_DASHES}, // 34
    {{"no-strip-discarded", ostra::no_argument, nullptr, OPTION_NO_STRIP_DISCARDED}, 0, nullptr, "Do not strip symbols in discarded sections", TWO_DASHES}, // 35
    {{"trace", ostra::no_argument, nullptr, 't'}, 't', nullptr, "Trace file opens", TWO_DASHES}, // 36
    {{"script", ostra::required_argument, nullptr, 'T'}, 'T', "FILE", "Read linker script", TWO_DASHES}, // 37
    {{"default-script", ostra::required_argument, nullptr, OPTION_DEFAULT_SCRIPT}, 0, "FILE", "Read default linker script", TWO_DASHES}, // 38
    {{"dT", ostra::required_argument, nullptr, OPTION_DEFAULT_SCRIPT}, 0, nullptr, nullptr, ONE_DASH}, // 39
    {{"undefined", ostra::required_argument, nullptr, 'u'}, 'u', "SYMBOL", "Start with undefined reference to SYMBOL", TWO_DASHES}, // 40
    {{"unique", ostra::optional_argument, nullptr, OPTION_UNIQUE}, 0, "[=SECTION]", "Don't merge input [SECTION | orphan] sections", TWO_DASHES}, // 41
    {{"Ur", ostra::no_argument, nullptr, OPTION_UR}, 0, nullptr, "Build global constructor/destructor tables", ONE_DASH}, // 42
    {{"version", ostra::no_argument, nullptr, OPTION_VERSION}, 'v', nullptr, "Print version information", TWO_DASHES}, // 43
    {{nullptr, ostra::no_argument, nullptr, 0}, 'V', nullptr, "Print version and emulation information", ONE_DASH}, // 44
    {{"discard-all", ostra::no_argument, nullptr, 'x'}, 'x', nullptr, "Discard all local symbols", TWO_DASHES}, // 45
    {{"discard-locals", ostra::no_argument, nullptr, 'X'}, 'X', nullptr, "Discard temporary local symbols (default)", TWO_DASHES}, // 46
    {{"discard-none", ostra::no_argument, nullptr, OPTION_DISCARD_NONE}, 0, nullptr, "Don't discard any local symbols", TWO_DASHES}, // 47
    {{"trace-symbol", ostra::required_argument, nullptr, 'y'}, 'y', "SYMBOL", "Trace mentions of SYMBOL", TWO_DASHES}, // 48
    {{nullptr, ostra::required_argument, nullptr, 0}, 'Y', "PATH", "Default search path for Solaris compatibility", ONE_DASH}, // 49
    {{"start-group", ostra::no_argument, nullptr, '('}, '(', nullptr, "Start a group", TWO_DASHES}, // 50
    {{"end-group", ostra::no_argument, nullptr, ')'}, ')', nullptr, "End a group", TWO_DASHES}, // 51
    {{"accept-unknown-input-arch", ostra::no_argument, nullptr, OPTION_ACCEPT_UNKNOWN_INPUT_ARCH}, 0, nullptr, "Accept input files whose architecture cannot be determined", TWO_DASHES}, // 52
    {{"no-accept-unknown-input-arch", ostra::no_argument, nullptr, OPTION_NO_ACCEPT_UNKNOWN_INPUT_ARCH}, 0, nullptr, "Reject input files whose architecture is unknown", TWO_DASHES}, // 53
    {{"add-needed", ostra::no_argument, nullptr, OPTION_ADD_DT_NEEDED_FOR_DYNAMIC}, 0, nullptr, nullptr, NO_HELP}, // 54
    {{"no-add-needed", ostra::no_argument, nullptr, OPTION_NO_ADD_DT_NEEDED_FOR_DYNAMIC}, 0, nullptr, nullptr, NO_HELP}, // 55
    {{"as-needed", ostra::no_argument, nullptr, OPTION_ADD_DT_NEEDED_FOR_REGULAR}, 0, nullptr, "Only set DT_NEEDED for following dynamic libs if used", TWO_DASHES}, // 56
    {{"no-as-needed", ostra::no_argument, nullptr, OPTION_NO_ADD_DT_NEEDED_FOR_REGULAR}, 0, nullptr, "Always set DT_NEEDED for dynamic libraries mentioned on\n                                the command line", TWO_DASHES}, // 57
    {{"assert", ostra::required_argument, nullptr, OPTION_ASSERT}, 0, "KEYWORD", "Ignored for SunOS compatibility", ONE_DASH}, // 58
    {{"Bdynamic", ostra::no_argument, nullptr, OPTION_CALL_SHARED}, 0, nullptr, "Link against shared libraries", ONE_DASH}, // 59
    {{"dy", ostra::no_argument, nullptr, OPTION_CALL_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 60
    {{"call_shared", ostra::no_argument, nullptr, OPTION_CALL_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 61
    {{"Bstatic", ostra::no_argument, nullptr, OPTION_NON_SHARED}, 0, nullptr, "Do not link against shared libraries", ONE_DASH}, // 62
    {{"dn", ostra::no_argument, nullptr, OPTION_NON_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 63
    {{"non_shared", ostra::no_argument, nullptr, OPTION_NON_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 64
    {{"static", ostra::no_argument, nullptr, OPTION_NON_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 65
    {{"Bsymbolic", ostra::no_argument, nullptr, OPTION_SYMBOLIC}, 0, nullptr, "Bind global references locally", ONE_DASH}, // 66
    {{"Bsymbolic-functions", ostra::no_argument, nullptr, OPTION_SYMBOLIC_FUNCTIONS}, 0, nullptr, "Bind global function references locally", ONE_DASH}, // 67
    {{"check-sections", ostra::no_argument, nullptr, OPTION_CHECK_SECTIONS}, 0, nullptr, "Check section addresses for overlaps (default)", TWO_DASHES}, // 68
    {{"no-check-sections", ostra::no_argument, nullptr, OPTION_NO_CHECK_SECTIONS}, 0, nullptr, "Do not check section addresses for overlaps", TWO_DASHES}, // 69
    {{"copy-dt-needed-entries", ostra::no_argument, nullptr, OPTION_ADD_DT_NEEDED_FOR_DYNAMIC}, 0, nullptr, "Copy DT_NEEDED links mentioned inside DSOs that follow", TWO_DASHES}, // 70
    {{"no-copy-dt-needed-entries", ostra::no_argument, nullptr, OPTION_NO_ADD_DT_NEEDED_FOR_DYNAMIC}, 0, nullptr, "Do not copy DT_NEEDED links mentioned inside DSOs that follow", TWO_DASHES}, // 71
    {{"cref", ostra::no_argument, nullptr, OPTION_CREF}, 0, nullptr, "Output cross reference table", TWO_DASHES}, // 72
    {{"defsym", ostra::required_argument, nullptr, OPTION_DEFSYM}, 0, "SYMBOL=EXPRESSION", "Define a symbol", TWO_DASHES}, // 73
    {{"demangle", ostra::optional_argument, nullptr, OPTION_DEMANGLE}, 0, "[=STYLE]", "Demangle symbol names [using STYLE]", TWO_DASHES}, // 74
    {{"embedded-relocs", ostra::no_argument, nullptr, OPTION_EMBEDDED_RELOCS}, 0, nullptr, "Generate embedded relocs", TWO_DASHES}, // 75
    {{"fatal-warnings", ostra::no_argument, nullptr, OPTION_WARN_FATAL}, 0, nullptr, "Treat warnings as errors", TWO_DASHES}, // 76
    {{"no-fatal-warnings", ostra::no_argument, nullptr, OPTION_NO_WARN_FATAL}, 0, nullptr, "Do not treat warnings as errors (default)", TWO_DASHES}, // 77
    {{"fini", ostra::required_argument, nullptr, OPTION_FINI}, 0, "SYMBOL", "Call SYMBOL at unload-time", ONE_DASH}, // 78
    {{"force-exe-suffix", ostra::no_argument, nullptr, OPTION_FORCE_EXE_SUFFIX}, 0, nullptr, "Force generation of file with .exe suffix", TWO_DASHES}, // 79
    {{"gc-sections", ostra::no_argument, nullptr, OPTION_GC_SECTIONS}, 0, nullptr, "Remove unused sections (on some targets)", TWO_DASHES}, // 80
    {{"no-gc-sections", ostra::no_argument, nullptr, OPTION_NO_GC_SECTIONS}, 0, nullptr, "Don't remove unused sections (default)", TWO_DASHES}, // 81
    {{"print-gc-sections", ostra::no_argument, nullptr, OPTION_PRINT_GC_SECTIONS}, 0, nullptr, "List removed unused sections on stderr", TWO_DASHES}, // 82
    {{"no-print-gc-sections", ostra::no_argument, nullptr, OPTION_NO_PRINT_GC_SECTIONS}, 0, nullptr, "Do not list removed unused sections", TWO_DASHES}, // 83
    {{"hash-size=<NUMBER>", ostra::required_argument, nullptr, OPTION_HASH_SIZE}, 0, nullptr, "Set default hash table size close to <NUMBER>", TWO_DASHES}, // 84
    {{"help", ostra::no_argument, nullptr, OPTION_HELP}, 0, nullptr, "Print option help", TWO_DASHES}, // 85
    {{"init", ostra::required_argument, nullptr, OPTION_INIT}, 0, "SYMBOL", "Call SYMBOL at load-time", ONE_DASH}, // 86
    {{"Map", ostra::required_argument, nullptr, OPTION_MAP}, 0, "FILE", "Write a map file", ONE_DASH}, // 87
    {{"no-define-common", ostra::no_argument, nullptr, OPTION_NO_DEFINE_COMMON}, 0, nullptr, "Do not define Common storage", TWO_DASHES}, // 88
    {{"no-demangle", ostra::no_argument, nullptr, OPTION_NO_DEMANGLE}, 0, nullptr, "Do not demangle symbol names", TWO_DASHES}, // 89
    {{"no-keep-memory", ostra::no_argument, nullptr, OPTION_NO_KEEP_MEMORY}, 0, nullptr, "Use less memory and more disk I/O", TWO_DASHES}, // 90
    {{"no-undefined", ostra::no_argument, nullptr, OPTION_NO_UNDEFINED}, 0, nullptr, "Do not allow unresolved references in object files", TWO_DASHES}, // 91
    {{"allow-shlib-undefined", ostra::no_argument, nullptr, OPTION_ALLOW_SHLIB_UNDEFINED}, 0, nullptr, "Allow unresolved references in shared libaries", TWO_DASHES}, // 92
    {{"no-allow-shlib-undefined", ostra::no_argument, nullptr, OPTION_NO_ALLOW_SHLIB_UNDEFINED}, 0, nullptr, "Do not allow unresolved references in shared libs", TWO_DASHES}, // 93
    {{"allow-multiple-definition", ostra::no_argument, nullptr, OPTION_ALLOW_MULTIPLE_DEFINITION}, 0, nullptr, "Allow multiple definitions", TWO_DASHES}, // 94
    {{"no-undefined-version", ostra::no_argument, nullptr, OPTION_NO_UNDEFINED_VERSION}, 0, nullptr, "Disallow undefined version", TWO_DASHES}, // 95
    {{"default-symver", ostra::no_argument, nullptr, OPTION_DEFAULT_SYMVER}, 0, nullptr, "Create default symbol version", TWO_DASHES}, // 96
    {{"default-imported-symver", ostra::no_argument, nullptr, OPTION_DEFAULT_IMPORTED_SYMVER}, 0, nullptr, "Create default symbol version for imported symbols", TWO_DASHES}, // 97
    {{"no-warn-mismatch", ostra::no_argument, nullptr, OPTION_NO_WARN_MISMATCH}, 0, nullptr, "Don't warn about mismatched input files", TWO_DASHES}, // 98
    {{"no-warn-search-mismatch", ostra::no_argument, nullptr, OPTION_NO_WARN_SEARCH_MISMATCH}, 0, nullptr, "Don't warn on finding an incompatible library", TWO_DASHES}, // 99
    {{"no-whole-archive", ostra::no_argument, nullptr, OPTION_NO_WHOLE_ARCHIVE}, 0, nullptr, "Turn off --whole-archive", TWO_DASHES}, // 100
    {{"noinhibit-exec", ostra::no_argument, nullptr, OPTION_NOINHIBIT_EXEC}, 0, nullptr, "Create an output file even if errors occur", TWO_DASHES}, // 101
    {{"noinhibit_exec", ostra::no_argument, nullptr, OPTION_NOINHIBIT_EXEC}, 0, nullptr, nullptr, NO_HELP}, // 102
    {{"nostdlib", ostra::no_argument, nullptr, OPTION_NOSTDLIB}, 0, nullptr, "Only use library directories specified on\n                                the command line", ONE_DASH}, // 103
    {{"oformat", ostra::required_argument, nullptr, OPTION_OFORMAT}, 0, "TARGET", "Specify target of output file", EXACTLY_TWO_DASHES}, // 104
    {{"qmagic", ostra::no_argument, nullptr, OPTION_IGNORE}, 0, nullptr, "Ignored for Linux compatibility", ONE_DASH}, // 105
    {{"reduce-memory-overheads", ostra::no_argument, nullptr, OPTION_REDUCE_MEMORY_OVERHEADS}, 0, nullptr, "Reduce memory overheads, possibly taking much longer", TWO_DASHES}, // 106
    {{"relax", ostra::no_argument, nullptr, OPTION_RELAX}, 0, nullptr, "Reduce code size by using target specific optimizations", TWO_DASHES}, // 107
    {{"no-relax", ostra::no_argument, nullptr, OPTION_NO_RELAX}, 0, nullptr, "Do not use relaxation techniques to reduce code size", TWO_DASHES}, // 108
    {{"retain-symbols-file", ostra::required_argument, nullptr, OPTION_RETAIN_SYMBOLS_FILE}, 0, "FILE", "Keep only symbols listed in FILE", TWO_DASHES}, // 109
    {{"rpath", ostra::required_argument, nullptr, OPTION_RPATH}, 0, "PATH", "Set runtime shared library search path", ONE_DASH}, // 110
    {{"rpath-link", ostra::required_argument, nullptr, OPTION_RPATH_LINK}, 0, "PATH", "Set link time shared library search path", ONE_DASH}, // 111
    {{"shared", ostra::no_argument, nullptr, OPTION_SHARED}, 0, nullptr, "Create a shared library", ONE_DASH}, // 112
    {{"Bshareable", ostra::no_argument, nullptr, OPTION_SHARED}, 0, nullptr, nullptr, ONE_DASH}, // 113
    {{"pie", ostra::no_argument, nullptr, OPTION_PIE}, 0, nullptr, "Create a position independent executable", ONE_DASH}, // 114
    {{"pic-executable", ostra::no_argument, nullptr, OPTION_PIE}, 0, nullptr, nullptr, TWO_DASHES}, // 115
    {{"sort-common", ostra::optional_argument, nullptr, OPTION_SORT_COMMON}, 0, "[=ascending|descending]", "Sort common symbols by alignment [in specified order]", TWO_DASHES}, // 116
    {{"sort_common", ostra::no_argument, nullptr, OPTION_SORT_COMMON}, 0, nullptr, nullptr, NO_HELP}, // 117
    {{"sort-section", ostra::required_argument, nullptr, OPTION_SORT_SECTION}, 0, "name|alignment", "Sort sections by name or maximum alignment", TWO_DASHES}, // 118
    {{"spare-dynamic-tags", ostra::required_argument, nullptr, OPTION_SPARE_DYNAMIC_TAGS}, 0, "COUNT", "How many tags to reserve in .dynamic section", TWO_DASHES}, // 119
    {{"split-by-file", ostra::optional_argument, nullptr, OPTION_SPLIT_BY_FILE}, 0, "[=SIZE]", "Split output sections every SIZE octets", TWO_DASHES}, // 120
    {{"split-by-reloc", ostra::optional_argument, nullptr, OPTION_SPLIT_BY_RELOC}, 0, "[=COUNT]", "Split output sections every COUNT relocs", TWO_DASHES}, // 121
    {{"stats", ostra::no_argument, nullptr, OPTION_STATS}, 0, nullptr, "Print memory usage statistics", TWO_DASHES}, // 122
    {{"target-help", ostra::no_argument, nullptr, OPTION_TARGET_HELP}, 0, nullptr, "Display target specific options", TWO_DASHES}, // 123
    {{"task-link", ostra::required_argument, nullptr, OPTION_TASK_LINK}, 0, "SYMBOL", "Do task level linking", TWO_DASHES}, // 124
    {{"traditional-format", ostra::no_argument, nullptr, OPTION_TRADITIONAL_FORMAT}, 0, nullptr, "Use same format as native linker", TWO_DASHES}, // 125
    {{"section-start", ostra::required_argument, nullptr, OPTION_SECTION_START}, 0, "SECTION=ADDRESS", "Set address of named section", TWO_DASHES}, // 126
    {{"Tbss", ostra::required_argument, nullptr, OPTION_TBSS}, 0, "ADDRESS", "Set address of .bss section", ONE_DASH}, // 127
    {{"Tdata", ostra::required_argument, nullptr, OPTION_TDATA}, 0, "ADDRESS", "Set address of .data section", ONE_DASH}, // 128
    {{"Ttext", ostra::required_argument, nullptr, OPTION_TTEXT}, 0, "ADDRESS", "Set address of .text section", ONE_DASH}, // 129
    {{"Ttext-segment", ostra::required_argument, nullptr, OPTION_TTEXT_SEGMENT}, 0, "ADDRESS", "Set address of text segment", ONE_DASH}, // 130
    {{"unresolved-symbols=<method>", ostra::required_argument, nullptr, OPTION_UNRESOLVED_SYMBOLS}, 0, nullptr, "How to handle unresolved symbols.  <method> is:\n                                ignore-all, report-all, ignore-in-object-files,\n                                ignore-in-shared-libs", TWO_DASHES}, // 131
    {{"verbose", ostra::no_argument, nullptr, OPTION_VERBOSE}, 0, nullptr, "Output lots of information during link", TWO_DASHES}, // 132
    {{"dll-verbose", ostra::no_argument, nullptr, OPTION_VERBOSE}, 0, nullptr, nullptr, NO_HELP}, // 133
    {{"version-script", ostra::required_argument, nullptr, OPTION_VERSION_SCRIPT}, 0, "FILE", "Read version information script", TWO_DASHES}, // 134
    {{"version-exports-section", ostra::required_argument, nullptr, OPTION_VERSION_EXPORTS_SECTION}, 0, "SYMBOL", "Take export symbols list from .exports, using\n                                SYMBOL as the version.", TWO_DASHES}, // 135
    {{"dynamic-list-data", ostra::no_argument, nullptr, OPTION_DYNAMIC_LIST_DATA}, 0, nullptr, "Add data symbols to dynamic list", TWO_DASHES}, // 136
    {{"dynamic-list-cpp-new", ostra::no_argument, nullptr, OPTION_DYNAMIC_LIST_CPP_NEW}, 0, nullptr, "Use C++ operator new/delete dynamic list", TWO_DASHES}, // 137
    {{"dynamic-list-cpp-typeinfo", ostra::no_argument, nullptr, OPTION_DYNAMIC_LIST_CPP_TYPEINFO}, 0, nullptr, "Use C++ typeinfo dynamic list", TWO_DASHES}, // 138
    {{"dynamic-list", ostra::required_argument, nullptr, OPTION_DYNAMIC_LIST}, 0, "FILE", "Read dynamic list", TWO_DASHES}, // 139
    {{"warn-common", ostra::no_argument, nullptr, OPTION_WARN_COMMON}, 0, nullptr, "Warn about duplicate common symbols", TWO_DASHES}, // 140
    {{"warn-constructors", ostra::no_argument, nullptr, OPTION_WARN_CONSTRUCTORS}, 0, nullptr, "Warn if global constructors/destructors are seen", TWO_DASHES}, // 141
    {{"warn-multiple-gp", ostra::no_argument, nullptr, OPTION_WARN_MULTIPLE_GP}, 0, nullptr, "Warn if the multiple GP values are used", TWO_DASHES}, // 142
    {{"warn-once", ostra::no_argument, nullptr, OPTION_WARN_ONCE}, 0, nullptr, "Warn only once per undefined symbol", TWO_DASHES}, // 143
    {{"warn-section-align", ostra::no_argument, nullptr, OPTION_WARN_SECTION_ALIGN}, 0, nullptr, "Warn if start of section changes due to alignment", TWO_DASHES}, // 144
    {{"warn-shared-textrel", ostra::no_argument, nullptr, OPTION_WARN_SHARED_TEXTREL}, 0, nullptr, "Warn if shared object has DT_TEXTREL", TWO_DASHES}, // 145
    {{"warn-alternate-em", ostra::no_argument, nullptr, OPTION_WARN_ALTERNATE_EM}, 0, nullptr, "Warn if an object has alternate ELF machine code", TWO_DASHES}, // 146
    {{"warn-unresolved-symbols", ostra::no_argument, nullptr, OPTION_WARN_UNRESOLVED_SYMBOLS}, 0, nullptr, "Report unresolved symbols as warnings", TWO_DASHES}, // 147
    {{"error-unresolved-symbols", ostra::no_argument, nullptr, OPTION_ERROR_UNRESOLVED_SYMBOLS}, 0, nullptr, "Report unresolved symbols as errors", TWO_DASHES}, // 148
    {{"whole-archive", ostra::no_argument, nullptr, OPTION_WHOLE_ARCHIVE}, 0, nullptr, "Include all objects from following archives", TWO_DASHES}, // 149
    {{"wrap", ostra::required_argument, nullptr, OPTION_WRAP}, 0, "SYMBOL", "Use wrapper functions for SYMBOL", TWO_DASHES}, // 150
};
// clang-format on

segment_type *segments = nullptr;

// Adds NAME to a separator-joined list unless it is already one of its pieces. *TO must be null or
// a heap string, because a longer list replaces it and the old one is freed. With ':' as
// separator, "/a:/b" plus "/b" stays as it is, and plus "/c" becomes "/a:/b:/c".
void append_to_separated_string(char **to, const char *name) {
  if (*to == nullptr) {
    *to = xstrdup(name);
    return;
  }
  size_t len = std::strlen(name);
  // Each turn looks at one piece of the list; piece turns null once no separator is left, which
  // ends the search without a match.
  for (const char *piece = *to; piece != nullptr;) {
    // Equal leading characters are not enough: "/lib" also matches the start of "/lib64", where
    // piece[4] is '6'. The piece has to end right after the match to count as a duplicate.
    if (std::strncmp(piece, name, len) == 0 &&
        (piece[len] == '\0' || piece[len] == config.rpath_separator))
      return;
    piece = std::strchr(piece, config.rpath_separator);
    // Steps over the separator so that the next comparison starts at the first character of the
    // next piece.
    if (piece != nullptr)
      piece++;
  }
  size_t to_len = std::strlen(*to);
  // The two extra bytes are the separator and the final NUL: "/a:/b" (5) and "/c" (2) need 9 bytes
  // for 8 characters.
  char *joined = static_cast<char *>(xmalloc(to_len + len + 2));
  std::memcpy(joined, *to, to_len);
  joined[to_len] = config.rpath_separator;
  // Copies len + 1 bytes, so the NUL of name also ends the joined string.
  std::memcpy(joined + to_len + 1, name, len + 1);
  // The old list can go only now that its text has been copied. Any other pointer to it is stale
  // from here on, so callers must take the new value of *to.
  std::free(*to);
  *to = joined;
}

namespace {

// Width reserved for the option forms in --help. pad_to_help_column compares it with the width
// that print_forms or strlen gives.
constexpr int HELP_COLUMN = 30;

// Adds a directory to the run-time search path, for -rpath and for a -R that does not name a file.
// Repeated directories are dropped by append_to_separated_string.
void add_rpath(const char *dir) {
  // The field points to const text while the helper may free and replace the string. It therefore
  // works on a local pointer, which has to be stored back below.
  char *rpath = const_cast<char *>(command_line.rpath);
  append_to_separated_string(&rpath, dir);
  command_line.rpath = rpath;
}

// Appends to the link-time search path. Unlike add_rpath it does not look for duplicates: "/a"
// given twice yields "/a:/a" where the separator is ':'.
void add_rpath_link(const char *dir) {
  if (command_line.rpath_link == nullptr) {
    command_line.rpath_link = xstrdup(dir);
    return;
  }
  // Both lengths plus one byte for the separator and one for the NUL.
  size_t len = std::strlen(command_line.rpath_link) + std::strlen(dir) + 2;
  char *buf = static_cast<char *>(xmalloc(len));
  std::snprintf(buf, len, "%s%c%s", command_line.rpath_link, config.rpath_separator, dir);
  // snprintf reads the old string while it fills buf, so the free has to come after it.
  std::free(const_cast<char *>(command_line.rpath_link));
  command_line.rpath_link = buf;
}

// Keeps the -f names as a null-terminated array in command-line order. The array is reallocated
// for each name, but the strings are not copied: they stay pointers into the arguments, which live
// to the end of the run.
void add_auxiliary_filter(const char *shlib) {
  size_t count = 0;
  if (command_line.auxiliary_filters != nullptr)
    while (command_line.auxiliary_filters[count] != nullptr)
      count++;
  // Room for the names so far, the new one and the terminator. With two names present count is 2,
  // so four slots are needed: the new name goes to index 2 and the null to index 3.
  command_line.auxiliary_filters = static_cast<decltype(command_line.auxiliary_filters)>(
      xrealloc(command_line.auxiliary_filters, (count + 2) * sizeof(char *)));
  command_line.auxiliary_filters[count] = shlib;
  // The counting loop above stops at this null on the next call, so it has to be rewritten after
  // each addition.
  command_line.auxiliary_filters[count + 1] = nullptr;
}

// --section-start SECTION=ADDRESS.
void set_section_start(const char *arg) {
  // The first '=' divides the argument, so a section name given this way cannot contain one.
  // ".foo=1000" gives the name ".foo" and the address 0x1000. The lines below use eq without
  // another test and so depend on the %F message ending the run.
  const char *eq = std::strchr(arg, '=');
  if (eq == nullptr)
    einfo("%P%F: invalid argument to option \"--section-start\"\n");
  // Refuses an empty name, as in "=1000", and an empty address, as in ".foo=".
  if (eq == arg || eq[1] == '\0')
    einfo("%P%F: missing argument(s) to option \"--section-start\"\n");
  size_t len = static_cast<size_t>(eq - arg);
  // The name is copied out because the argument itself is left unmodified, with no NUL at the '='.
  // The copy is not freed here; it is passed on to lang_section_start.
  char *sec_name = static_cast<char *>(xmalloc(len + 1));
  std::memcpy(sec_name, arg, len);
  sec_name[len] = '\0';
  const char *end;
  // The address is read in base 16, without need of a prefix, so "1000" means 4096. Text left over
  // after the number, as in "12zz", is refused by the test on end.
  xof_vma val = xof_scan_vma(eq + 1, &end, 16);
  if (*end != '\0')
    einfo("%P%F: invalid hex number `%s'\n", eq + 1);
  // The null third argument means that no segment record belongs to this address, in contrast to
  // the call in set_segment_start.
  lang_section_start(sec_name, exp_intop(val), nullptr);
}

// The -Y path: each piece becomes a library directory after the -L ones.
void set_default_dirlist(char *dirlist) {
  // Cuts the list up in place, so dirlist has to be writable; parse_args passes its own copy of
  // the argument. The separator here is a fixed ':' and not config.rpath_separator.
  for (;;) {
    char *p = std::strchr(dirlist, ':');
    if (p != nullptr)
      *p = '\0';
    // Empty pieces are skipped: "/a::/b" adds "/a" and "/b" and nothing for the gap between them.
    if (*dirlist != '\0')
      knfile_add_library_path(dirlist, true);
    // Tested only after the piece has been added, because the last piece has no ':' behind it and
    // must still be used.
    if (p == nullptr)
      break;
    dirlist = p + 1;
  }
}

// Reads a number whose prefix chooses the base: "10" is 10, "0x10" is 16 and "010" is 8. Text
// without a number gives 0, and a value too large gives ULONG_MAX. A caller that passes null for
// END accepts trailing text unnoticed, so "12abc" counts as 12.
unsigned long number_with_base_prefix(const char *text, const char **end) {
  char *stop;
  unsigned long value = std::strtoul(text, &stop, 0);
  if (end != nullptr)
    *end = stop;
  return value;
}

// Allocates and initialises a string table for the symbol sets kept in link_info. A size of 0
// leaves the number of buckets to the library, while any other value is passed on as the wanted
// size. A failure ends in a %F message, so callers use the result without a null test.
xof_hash_table *new_symbol_table(unsigned int size) {
  xof_hash_table *table = static_cast<xof_hash_table *>(xmalloc(sizeof(xof_hash_table)));
  xof_boolean ok =
      size == 0 ? xof_hash_table_init(table, xof_hash_newfunc, sizeof(xof_hash_entry))
                : xof_hash_table_init_n(table, xof_hash_newfunc, sizeof(xof_hash_entry), size);
  if (!ok)
    einfo("%P%F: xof_hash_table_init failed: %E\n");
  return table;
}

// Prints the short and then the long forms of the entry made of row I and the
// alias rows after it; returns the width printed.
int print_forms(int i) {
  // Starts at 2 for the two leading blanks. From here on len has to grow with each character
  // printed, or the descriptions lose their alignment.
  int len = 2;
  bool comma = false;
  std::fputs("  ", stdout);
  // A row without a description belongs to the nearest described row above it, so an alias must
  // directly follow its main row in the table. Rows 4 and 5 together print "  -d, -dc, -dp", a
  // width of 14. Short forms come in this first pass and long forms in the second.
  for (int j = i; j < KN_OPTION_COUNT && (j == i || kn_options[j].doc == nullptr); j++) {
    const kn_option &o = kn_options[j];
    // A NO_HELP row is still accepted on the command line; it is only left out of the listing.
    if (o.shortopt == '\0' || o.control == NO_HELP)
      continue;
    std::printf("%s-%c", comma ? ", " : "", o.shortopt);
    len += (comma ? 2 : 0) + 2;
    if (o.arg != nullptr) {
      // The placeholder of an optional argument carries its own "[=", so it follows the letter
      // directly, while a required one is set off by a blank, as in "-a KEYWORD".
      if (o.opt.has_arg != optional_argument) {
        std::putchar(' ');
        len++;
      }
      std::fputs(o.arg, stdout);
      len += static_cast<int>(std::strlen(o.arg));
    }
    comma = true;
  }
  // The same group of rows again, now for the long names. comma carries over from the first pass,
  // so the first long name is set off from the short forms if there were any.
  for (int j = i; j < KN_OPTION_COUNT && (j == i || kn_options[j].doc == nullptr); j++) {
    const kn_option &o = kn_options[j];
    if (o.opt.name == nullptr || o.control == NO_HELP)
      continue;
    // TWO_DASHES and EXACTLY_TWO_DASHES look the same in the help; the difference matters only to
    // build_scanner_arrays.
    const char *dashes = o.control == ONE_DASH ? "-" : "--";
    std::printf("%s%s%s", comma ? ", " : "", dashes, o.opt.name);
    len += (comma ? 2 : 0) + static_cast<int>(std::strlen(dashes) + std::strlen(o.opt.name));
    // Long names get a blank before any placeholder, optional ones included. "  --demangle
    // [=STYLE]" is 2 + 2 + 8 + 1 + 8 = 21 wide.
    if (o.arg != nullptr) {
      std::printf(" %s", o.arg);
      len += 1 + static_cast<int>(std::strlen(o.arg));
    }
    comma = true;
  }
  return len;
}

// Fills the line with blanks up to the description column. Forms 14 wide get 16 blanks; forms that
// reach or pass the column stay on a line of their own, and the description starts on the next one
// after 30 blanks.
void pad_to_help_column(int len) {
  if (len >= HELP_COLUMN) {
    std::putchar('\n');
    len = 0;
  }
  for (; len < HELP_COLUMN; len++)
    std::putchar(' ');
}

// Prints the whole help text on standard output and ends the run. Since it is declared noreturn,
// its last call must not come back, and the case in parse_args that calls it has no break.
[[noreturn]] void help() {
  std::printf("Usage: %s [options] file...\n", program_name);
  std::printf("Options:\n");
  // Rows without a description are passed over here because print_forms has already shown them
  // with the row they belong to, or they are hidden.
  for (int i = 0; i < KN_OPTION_COUNT; i++) {
    if (kn_options[i].doc == nullptr)
      continue;
    // print_forms does its printing while this argument is evaluated, so the forms are on the line
    // before the padding starts.
    pad_to_help_column(print_forms(i));
    std::printf("%s\n", kn_options[i].doc);
  }
  std::fputs("  @FILE", stdout);
  pad_to_help_column(static_cast<int>(std::strlen("  @FILE")));
  std::printf("Read options from FILE\n");

  std::printf("%s: supported targets:", program_name);
  // The list ends at a null entry, and the loop also accepts a null list. Only the array is freed
  // afterwards, not the names in it.
  const char **targets = xof_target_list();
  for (const char **pp = targets; pp != nullptr && *pp != nullptr; pp++)
    std::printf(" %s", *pp);
  std::free(targets);
  std::printf("\n");

  std::printf("%s: supported emulations: ", program_name);
  knemul_list_emulations(stdout);
  std::printf("\n");

  std::printf("%s: emulation specific options:\n", program_name);
  knemul_list_emulation_options(stdout);
  std::printf("\n");

  std::printf("Report bugs to %s\n", kn_bug_report_address);
  exit_after_printing(true);
}

// Builds the scanner's short-option text and its two long-option arrays.
void build_scanner_arrays(char **shortopts, ostra::option **longopts, int *nl,
                          ostra::option **really_longopts, int *nrl) {
  // The worst case for a row is a letter and two colons, hence three bytes each, plus the leading
  // '-' and the final NUL.
  char *s = static_cast<char *>(xmalloc(KN_OPTION_COUNT * 3 + 2));
  // Both arrays have room for every row and an end marker, because how the rows divide between
  // them is decided only in the loop below.
  ostra::option *lo =
      static_cast<ostra::option *>(xmalloc(sizeof(ostra::option) * (KN_OPTION_COUNT + 1)));
  ostra::option *rlo =
      static_cast<ostra::option *>(xmalloc(sizeof(ostra::option) * (KN_OPTION_COUNT + 1)));
  // A leading '-' returns the non-options in order, as code 1.
  int is = 0;
  s[is++] = '-';
  int il = 0, irl = 0;
  for (const kn_option &o : kn_options) {
    // One colon marks a required argument and two an optional one, as getopt expects. The first
    // rows of the table give "-a:A:b:c:de:E"; row 5 adds nothing because it has no letter.
    if (o.shortopt != '\0') {
      s[is++] = o.shortopt;
      if (o.opt.has_arg == required_argument) {
        s[is++] = ':';
      } else if (o.opt.has_arg == optional_argument) {
        s[is++] = ':';
        s[is++] = ':';
      }
    }
    if (o.opt.name != nullptr) {
      // Names kept for two dashes go to the separate array so that the first scan does not know
      // them. Otherwise "-out" would be accepted as an abbreviation of --output instead of meaning
      // -o with the value "ut".
      if (o.control == EXACTLY_TWO_DASHES)
        rlo[irl++] = o.opt;
      else
        lo[il++] = o.opt;
    }
  }
  s[is] = '\0';
  // The all-null entries are the end markers getopt_long looks for. The counts returned below
  // leave them out, so they give the index at which further options can be added.
  lo[il] = ostra::option{nullptr, 0, nullptr, 0};
  rlo[irl] = ostra::option{nullptr, 0, nullptr, 0};
  *shortopts = s;
  *longopts = lo;
  *nl = il;
  *really_longopts = rlo;
  *nrl = irl;
}

// The arguments replaced below, with their places. Like every argument they
// live to the end of the run (those a response file gave are its words), so the
// list is never freed. The entries from replaced_first on are the current vector's.
struct replaced_argument {
  // Position in argv, which is how given_argument finds the record again.
  int index;
  char *given;
};
// One growing list shared by replace_argument, which adds to it, and given_argument, which
// searches it.
replaced_argument *replaced_arguments;
size_t replaced_count;
// rewrite_arguments moves this up to replaced_count at the start of each call. Without it, a
// record made for an earlier vector could match the same index in the present one.
size_t replaced_first;

void replace_argument(char **argv, int i, char *text) {
  replaced_arguments = static_cast<replaced_argument *>(
      xrealloc(replaced_arguments, (replaced_count + 1) * sizeof(replaced_argument)));
  replaced_arguments[replaced_count++] = replaced_argument{i, argv[i]};
  argv[i] = text;
}

// Argument I as the command line gave it, before it was rewritten.
char *given_argument(char **argv, int i) {
  // Searches from the oldest record of this vector, so the earliest text recorded for a position
  // is the one returned. A position without a record was not rewritten, and argv still holds what
  // was given.
  for (size_t k = replaced_first; k < replaced_count; k++)
    if (replaced_arguments[k].index == i)
      return replaced_arguments[k].given;
  return argv[i];
}

// "-G" without a number means --shared, and every -lNAME becomes
// --library=NAME so that no library name reads as a long option.
void rewrite_arguments(int argc, char **argv) {
  // Index 0 is the program name, so both loops below start at 1.
  replaced_first = replaced_count;
  // "-G 8" keeps its meaning because a digit follows, while "-G foo.o" or a final "-G" turns into
  // "--shared". "-G8" does not compare equal to "-G" and is left alone.
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-G") == 0 && (i + 1 >= argc || !ISDIGIT(argv[i + 1][0])))
      replace_argument(argv, i, const_cast<char *>("--shared"));
  // "-lfoo" becomes "--library=foo". Left as it was, "-lib" could be taken for an abbreviation of
  // the long option "library" instead of the library "ib". A bare "-l" stays, and the scanner
  // takes the next argument as its value.
  for (int i = 1; i < argc; i++)
    if (argv[i][0] == '-' && argv[i][1] == 'l' && argv[i][2] != '\0')
      replace_argument(argv, i,
                       concat("--library=", argv[i] + 2, static_cast<const char *>(nullptr)));
}

void set_both_report_modes(report_method objects, report_method shlibs) {
  link_info.unresolved_syms_in_objects = objects;
  link_info.unresolved_syms_in_shared_libs = shlibs;
}

// Settings common to -r, -i, -Ur and --task-link. The last of them on the command line decides
// about constructors: after "-Ur -r" build_constructors is false again.
void relocatable_link(xof_boolean build_constructors) {
  link_info.relocatable = true;
  config.build_constructors = build_constructors;
  config.magic_demand_paged = false;
  config.text_read_only = false;
  config.dynamic_link = false;
}

// Reads a version script or dynamic list: it does not count as a given script.
// Later messages about the script in use do not name it either.
void parse_side_script(const char *filename, input_enum kind) {
  // Both values are saved before the file is opened. The handle is put back straight after the
  // open, the name only when yyparse has finished, so the name is not reset while the side script
  // is still being parsed.
  FILE *hold_script_handle = saved_script_handle;
  const char *hold_script_name = knfile_input_filename;
  knfile_open_command_file(filename);
  saved_script_handle = hold_script_handle;
  // Tells the parser which kind of text follows, so it has to be set before yyparse runs.
  parser_input = kind;
  yyparse();
  knfile_input_filename = hold_script_name;
}

// Follows each option that adds names to the dynamic list. A mode already set to dynamic_list_data
// is kept, so a later --dynamic-list does not narrow it. An earlier -Bsymbolic is cancelled, but
// -Bsymbolic-functions stays in force.
void note_dynamic_list() {
  if (command_line.dynamic_list != dynamic_list_data)
    command_line.dynamic_list = dynamic_list;
  if (command_line.symbolic == symbolic)
    command_line.symbolic = symbolic_unset;
}

} // namespace

// Runs the command line from left to right and applies each option as it is met, so for most
// settings the later option wins. The option tables must be complete and the arguments rewritten
// before the scan starts. What depends on the whole command line, such as open groups, the -Y path
// and the unresolved-symbol defaults, is settled after the loop.
void parse_args(int argc, char **argv) {
  char *shortopts;
  ostra::option *longopts, *really_longopts;
  int nl, nrl;
  build_scanner_arrays(&shortopts, &longopts, &nl, &really_longopts, &nrl);
  // The emulation receives the current lengths and the addresses of the three arrays, so it can
  // add entries and change the pointers. This must happen before the first scan, and later code
  // has to use the pointers as they are after this call.
  knemul_add_options(static_cast<int>(std::strlen(shortopts)), &shortopts, nl, &longopts, nrl,
                     &really_longopts);

  rewrite_arguments(argc, argv);

  // Number of groups opened and not yet closed; it may exceed 1 while groups are nested.
  int ingroup = 0;
  char *default_dirlist = nullptr;
  // What "report" currently means for unresolved symbols: error, or warning after
  // --warn-unresolved-symbols. It is used by the options that turn reporting on and for the
  // defaults after the loop.
  report_method how_to_report_unresolved_symbols = RM_GENERATE_ERROR;
  // No argument has index -1, so the emulation is asked about the very first argument too.
  int last_optind = -1;

  for (;;) {
    // The emulation gets the first look at each new argument. While the scanner is still inside a
    // cluster such as "-sx", optind has not moved after the 's', and the emulation is not asked a
    // second time about the same argument.
    if (ostra::optind != last_optind && knemul_parse_args(argc, argv))
      continue;

    // A long option may have one dash or two; the rows that would read as a
    // short option with an argument after one dash get a second attempt.
    ostra::opterr = 0;
    // Index of the argument about to be scanned. The second attempt, the message for unknown
    // options and the -r case all need it after getopt has moved on.
    last_optind = ostra::optind;
    int longind;
    int optc = ostra::getopt_long_only(argc, argv, shortopts, longopts, &longind);
    // The name was unknown to the first table. "--oformat" takes this path: the index goes back to
    // the same argument and the second table is tried with no short options. If that fails too,
    // optc stays '?' and the switch reports it.
    if (optc == '?') {
      ostra::optind = last_optind;
      optc = ostra::getopt_long(argc, argv, "-", really_longopts, &longind);
    }

    // The emulation sees the code before the switch does, so it can take over an option that is
    // also handled below. The codes '?' and -1 pass through it as well.
    if (knemul_handle_option(optc))
      continue;
    if (optc == -1)
      break;

    // A local copy of the pointer, which a case may advance, as -Y does, without disturbing the
    // scanner.
    const char *optarg = ostra::optarg;
    switch (optc) {
    case '?':
      // Names the argument where this scan began. The message does not end the run by itself;
      // control falls into the default case, whose %F message does.
      einfo("%P: unrecognized option '%s'\n", argv[last_optind]);
      [[fallthrough]];
    default:
      einfo("%P%F: use the --help option for usage information\n");
      break;
    case 1: // a file name
      // Files are added as they are met, which keeps them in command-line order among the
      // libraries and groups around them.
      lang_add_input_file(optarg, lang_input_file_is_file_enum, nullptr);
      break;
    case OPTION_IGNORE:
    case 'g':
    case 'm': // chosen at start-up
      break;
    case OPTION_SYSROOT:
      // Start-up refuses the first "--sysroot=DIR"; the value may also come as the
      // next argument, with one dash, or in a later occurrence.
      if (*optarg != '\0')
        einfo("%P%F: this linker was not configured to use sysroots\n");
      break;
    case 'a':
      if (std::strcmp(optarg, "archive") == 0)
        config.dynamic_link = false;
      else if (std::strcmp(optarg, "shared") == 0 || std::strcmp(optarg, "default") == 0)
        config.dynamic_link = true;
      else
        einfo("%P%F: unrecognized -a option `%s'\n", optarg);
      break;
    case OPTION_ASSERT:
      // The four known keywords are accepted and have no effect; any other stops the link.
      if (std::strcmp(optarg, "definitions") != 0 && std::strcmp(optarg, "nodefinitions") != 0 &&
          std::strcmp(optarg, "nosymbolic") != 0 && std::strcmp(optarg, "pure-text") != 0)
        einfo("%P%F: unrecognized -assert option `%s'\n", optarg);
      break;
    case 'A':
      knfile_add_arch(optarg);
      break;
    case 'b':
      lang_add_target(optarg);
      break;
    case 'c':
      // The script is parsed on the spot, so its effects fall between those of the options before
      // and after it. The file has to be opened and the kind set before yyparse.
      knfile_open_command_file(optarg);
      parser_input = input_mri_script;
      yyparse();
      break;
    case OPTION_CALL_SHARED:
      config.dynamic_link = true;
      break;
    case OPTION_NON_SHARED:
      config.dynamic_link = false;
      break;
    case OPTION_CREF:
      command_line.cref = true;
      link_info.notice_all = true;
      break;
    case 'd':
      command_line.force_common_definition = true;
      break;
    case OPTION_DEFSYM:
      // The expression is parsed from the argument instead of a file. lex_string and
      // parsing_defsym describe only this parse and are cleared afterwards, so that a later script
      // is not treated as --defsym text.
      lex_string = optarg;
      lex_redirect(optarg);
      parser_input = input_defsym;
      parsing_defsym = true;
      yyparse();
      parsing_defsym = false;
      lex_string = nullptr;
      break;
    case OPTION_DEMANGLE:
      demangling = true;
      // Without a style the option only turns demangling on and leaves the current style as it is.
      if (optarg != nullptr) {
        demangling_styles style = ostra::cplus_demangle_name_to_style(optarg);
        if (style == unknown_demangling)
          einfo("%F%P: unknown demangling style `%s'\n", optarg);
        ostra::cplus_demangle_set_style(style);
      }
      break;
    case 'I':
      // Only the pointer is kept, here as for the soname, the filter and the map file. That is
      // enough because the arguments live to the end of the run.
      command_line.interpreter = optarg;
      break;
    case OPTION_EB:
      command_line.endian = ENDIAN_BIG;
      break;
    case OPTION_EL:
      command_line.endian = ENDIAN_LITTLE;
      break;
    case OPTION_EMBEDDED_RELOCS:
      command_line.embedded_relocs = true;
      break;
    case 'E':
      link_info.export_dynamic = true;
      break;
    case OPTION_NO_EXPORT_DYNAMIC:
      link_info.export_dynamic = false;
      break;
    case 'e':
      lang_add_entry(optarg, true);
      break;
    case 'f':
      add_auxiliary_filter(optarg);
      break;
    case 'F':
      command_line.filter_shlib = optarg;
      break;
    case OPTION_FORCE_EXE_SUFFIX:
      command_line.force_exe_suffix = true;
      break;
    case 'G': {
      const char *end;
      // A "-G" without a number never gets here, since rewrite_arguments turned it into --shared.
      // The base follows the prefix, and text after the digits, as in "8k", is refused.
      g_switch_value = static_cast<int>(number_with_base_prefix(optarg, &end));
      if (*end != '\0')
        einfo("%P%F: invalid number `%s'\n", optarg);
      break;
    }
    case 'h':
      command_line.soname = optarg;
      break;
    case OPTION_HASH_SIZE: {
      unsigned long new_size = number_with_base_prefix(optarg, nullptr);
      // Zero and text without a number look alike here, and both are reported. The message has no
      // %F: the scan goes on and the earlier size stays.
      if (new_size != 0)
        config.hash_table_size = new_size;
      else
        einfo("%P%X: --hash-size needs a numeric argument\n");
      break;
    }
    case OPTION_HELP:
      help();
    case 'L':
      knfile_add_library_path(optarg, true);
      break;
    case 'l':
      lang_add_input_file(optarg, lang_input_file_is_l_enum, nullptr);
      break;
    case 'M':
      // Shares its field with -Map, so the later of the two decides where the map goes. The name
      // "-" stands for standard output.
      config.map_filename = "-";
      break;
    case OPTION_MAP:
      config.map_filename = optarg;
      break;
    case 'N':
      config.text_read_only = false;
      config.magic_demand_paged = false;
      config.dynamic_link = false;
      break;
    case OPTION_NO_OMAGIC:
      // Takes back two of the three settings of -N. dynamic_link is not touched, so "-N
      // --no-omagic" still links without shared libraries until an option such as -Bdynamic turns
      // it on again.
      config.text_read_only = true;
      config.magic_demand_paged = true;
      break;
    case 'n':
      config.magic_demand_paged = false;
      config.dynamic_link = false;
      break;
    case OPTION_NO_DEFINE_COMMON:
      command_line.inhibit_common_definition = true;
      break;
    case OPTION_NO_DEMANGLE:
      demangling = false;
      break;
    case OPTION_GC_SECTIONS:
      link_info.gc_sections = true;
      break;
    case OPTION_NO_GC_SECTIONS:
      link_info.gc_sections = false;
      break;
    case OPTION_PRINT_GC_SECTIONS:
      link_info.print_gc_sections = true;
      break;
    case OPTION_NO_PRINT_GC_SECTIONS:
      link_info.print_gc_sections = false;
      break;
    case OPTION_NO_KEEP_MEMORY:
      link_info.keep_memory = false;
      break;
    case OPTION_NO_UNDEFINED:
      // Uses the report level in force at this point: an error by default, a warning after
      // --warn-unresolved-symbols.
      link_info.unresolved_syms_in_objects = how_to_report_unresolved_symbols;
      break;
    case OPTION_ALLOW_SHLIB_UNDEFINED:
      link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
      break;
    case OPTION_NO_ALLOW_SHLIB_UNDEFINED:
      link_info.unresolved_syms_in_shared_libs = how_to_report_unresolved_symbols;
      break;
    case OPTION_UNRESOLVED_SYMBOLS:
      if (std::strcmp(optarg, "ignore-all") == 0)
        set_both_report_modes(RM_IGNORE, RM_IGNORE);
      else if (std::strcmp(optarg, "report-all") == 0)
        set_both_report_modes(how_to_report_unresolved_symbols, how_to_report_unresolved_symbols);
      else if (std::strcmp(optarg, "ignore-in-object-files") == 0)
        set_both_report_modes(RM_IGNORE, how_to_report_unresolved_symbols);
      else if (std::strcmp(optarg, "ignore-in-shared-libs") == 0)
        set_both_report_modes(how_to_report_unresolved_symbols, RM_IGNORE);
      else
        einfo("%P%F: bad --unresolved-symbols option: %s\n", optarg);
      break;
    case OPTION_WARN_UNRESOLVED_SYMBOLS:
      // Changes the level for later options and converts choices already made, so the order does
      // not matter: "--no-undefined --warn-unresolved-symbols" and the reverse both end with
      // warnings for object files. RM_IGNORE and RM_NOT_YET_SET are left alone.
      how_to_report_unresolved_symbols = RM_GENERATE_WARNING;
      if (link_info.unresolved_syms_in_objects == RM_GENERATE_ERROR)
        link_info.unresolved_syms_in_objects = RM_GENERATE_WARNING;
      if (link_info.unresolved_syms_in_shared_libs == RM_GENERATE_ERROR)
        link_info.unresolved_syms_in_shared_libs = RM_GENERATE_WARNING;
      break;
    case OPTION_ERROR_UNRESOLVED_SYMBOLS:
      // The mirror image of the case above: warnings already chosen become errors, while an
      // explicit choice to ignore stays.
      how_to_report_unresolved_symbols = RM_GENERATE_ERROR;
      if (link_info.unresolved_syms_in_objects == RM_GENERATE_WARNING)
        link_info.unresolved_syms_in_objects = RM_GENERATE_ERROR;
      if (link_info.unresolved_syms_in_shared_libs == RM_GENERATE_WARNING)
        link_info.unresolved_syms_in_shared_libs = RM_GENERATE_ERROR;
      break;
    case OPTION_ALLOW_MULTIPLE_DEFINITION:
      link_info.allow_multiple_definition = true;
      break;
    case OPTION_NO_UNDEFINED_VERSION:
      link_info.allow_undefined_version = false;
      break;
    case OPTION_DEFAULT_SYMVER:
      link_info.create_default_symver = true;
      break;
    case OPTION_DEFAULT_IMPORTED_SYMVER:
      link_info.default_imported_symver = true;
      break;
    case OPTION_NO_WARN_MISMATCH:
      command_line.warn_mismatch = false;
      break;
    case OPTION_NO_WARN_SEARCH_MISMATCH:
      command_line.warn_search_mismatch = false;
      break;
    case OPTION_NOINHIBIT_EXEC:
      force_make_executable = true;
      break;
    case OPTION_NOSTDLIB:
      config.only_cmd_line_lib_dirs = true;
      break;
    case OPTION_NO_WHOLE_ARCHIVE:
      whole_archive = false;
      break;
    case 'O':
      // Only zero or nonzero counts: "-O1" and "-O2" have the same effect, and "-O0" turns
      // optimization off.
      link_info.optimize = number_with_base_prefix(optarg, nullptr) != 0;
      break;
    case 'o':
      lang_add_output(optarg, 0);
      break;
    case OPTION_OFORMAT:
      lang_add_output_format(optarg, nullptr, nullptr, 0);
      break;
    case 'q':
      link_info.emitrelocations = true;
      break;
    case 'i':
    case 'r':
      // -rpath,DIR reads as -r with text the scanner cannot take: it stays put.
      if (ostra::optind == last_optind)
        einfo("%P%F: bad -rpath option\n");
      relocatable_link(false);
      break;
    case 'R': {
      struct stat s;
      // An existing path that is not a directory is read for its symbols only. A directory goes to
      // the run-time path, and so does a path for which stat fails, for example because it does
      // not exist.
      if (stat(optarg, &s) >= 0 && !S_ISDIR(s.st_mode)) {
        lang_add_input_file(optarg, lang_input_file_is_symbols_only_enum, nullptr);
        break;
      }
      add_rpath(optarg);
      break;
    }
    case OPTION_RPATH:
      add_rpath(optarg);
      break;
    case OPTION_RPATH_LINK:
      add_rpath_link(optarg);
      break;
    case OPTION_RELAX:
      command_line.disable_target_specific_optimizations = 0;
      break;
    case OPTION_NO_RELAX:
      command_line.disable_target_specific_optimizations = 1;
      break;
    case OPTION_RETAIN_SYMBOLS_FILE:
      add_keepsyms_file(optarg);
      break;
    case 'S':
      // -S and -s write the same field, so the later one wins; a --retain-symbols-file after them
      // replaces either with strip_some.
      link_info.strip = strip_debugger;
      break;
    case 's':
      link_info.strip = strip_all;
      break;
    case OPTION_STRIP_DISCARDED:
      link_info.strip_discarded = true;
      break;
    case OPTION_NO_STRIP_DISCARDED:
      link_info.strip_discarded = false;
      break;
    case OPTION_SHARED:
      if (!config.has_shared)
        einfo("%P%F: -shared not supported\n");
      // A shared library may leave symbols undefined, so modes not chosen yet become RM_IGNORE. A
      // choice made earlier is kept, and a later --no-undefined can still replace this default.
      link_info.shared = true;
      if (link_info.unresolved_syms_in_objects == RM_NOT_YET_SET)
        link_info.unresolved_syms_in_objects = RM_IGNORE;
      if (link_info.unresolved_syms_in_shared_libs == RM_NOT_YET_SET)
        link_info.unresolved_syms_in_shared_libs = RM_IGNORE;
      break;
    case OPTION_PIE:
      if (!config.has_shared)
        einfo("%P%F: -pie not supported\n");
      // Sets shared as well, but in contrast to -shared leaves the report modes unset. Unless
      // another option sets them, they get the normal report level after the loop.
      link_info.shared = true;
      link_info.pie = true;
      break;
    case OPTION_SORT_COMMON:
      // A missing value means descending. The spelling "sort_common" takes no argument and
      // therefore arrives here with a null optarg too.
      if (optarg == nullptr || std::strcmp(optarg, "descending") == 0)
        config.sort_common = sort_descending;
      else if (std::strcmp(optarg, "ascending") == 0)
        config.sort_common = sort_ascending;
      else
        einfo("%P%F: invalid common section sorting option: %s\n", optarg);
      break;
    case OPTION_SORT_SECTION:
      if (std::strcmp(optarg, "name") == 0)
        sort_section = by_name;
      else if (std::strcmp(optarg, "alignment") == 0)
        sort_section = by_alignment;
      else
        einfo("%P%F: invalid section sorting option: %s\n", optarg);
      break;
    case OPTION_STATS:
      config.stats = true;
      break;
    case OPTION_SYMBOLIC:
      command_line.symbolic = symbolic;
      break;
    case OPTION_SYMBOLIC_FUNCTIONS:
      command_line.symbolic = symbolic_functions;
      break;
    case 't':
      trace_files = true;
      break;
    case 'T':
      // Keeps the handle of the script in use before this one available while the new script is
      // opened and parsed. It is cleared afterwards, so it is set only during the handling of a
      // -T.
      previous_script_handle = saved_script_handle;
      knfile_open_command_file(optarg);
      parser_input = input_script;
      yyparse();
      previous_script_handle = nullptr;
      break;
    case OPTION_DEFAULT_SCRIPT:
      // Only the name is recorded here; unlike -T, nothing is opened or parsed during the scan,
      // and a later occurrence replaces the name.
      command_line.default_script = optarg;
      break;
    case OPTION_SECTION_START:
      set_section_start(optarg);
      break;
    case OPTION_TARGET_HELP:
      knemul_list_emulation_options(stdout);
      // This call must not return, because the next case follows without a break.
      exit_after_printing(false);
    case OPTION_TBSS:
      set_segment_start(".bss", optarg);
      break;
    case OPTION_TDATA:
      set_segment_start(".data", optarg);
      break;
    case OPTION_TTEXT:
      set_segment_start(".text", optarg);
      break;
    case OPTION_TTEXT_SEGMENT:
      set_segment_start(".text-segment", optarg);
      break;
    case OPTION_TRADITIONAL_FORMAT:
      link_info.traditional_format = true;
      break;
    case OPTION_TASK_LINK:
      link_info.task_link = true;
      relocatable_link(true);
      break;
    case OPTION_UR:
      relocatable_link(true);
      break;
    case 'u':
      knlang_add_undef(optarg);
      break;
    case OPTION_UNIQUE:
      // With a name the option applies to that section pattern; without one it switches on
      // separate output for orphan sections. The two forms set different state and can be
      // combined.
      if (optarg != nullptr)
        lang_add_unique(optarg);
      else
        config.unique_orphan_sections = true;
      break;
    case OPTION_VERBOSE:
      knversion(1);
      version_printed = true;
      trace_file_tries = true;
      overflow_cutoff_limit = -2;
      break;
    case 'v':
      // The short -v prints the version and lets the link go on, while the long --version, though
      // in the same table row, has its own code and ends the run.
      knversion(0);
      version_printed = true;
      break;
    case 'V':
      knversion(1);
      version_printed = true;
      break;
    case OPTION_VERSION:
      knversion(2);
      exit_after_printing(true);
    case OPTION_VERSION_SCRIPT:
      parse_side_script(optarg, input_version_script);
      break;
    case OPTION_VERSION_EXPORTS_SECTION:
      command_line.version_exports_section = optarg;
      break;
    case OPTION_DYNAMIC_LIST_DATA:
      // Sets the data mode outright, which note_dynamic_list then preserves when other
      // dynamic-list options follow. An earlier -Bsymbolic is cancelled here as it is there.
      command_line.dynamic_list = dynamic_list_data;
      if (command_line.symbolic == symbolic)
        command_line.symbolic = symbolic_unset;
      break;
    case OPTION_DYNAMIC_LIST_CPP_TYPEINFO:
      // The names are added first, because note_dynamic_list then reads dynamic_list, which the
      // append may have changed.
      lang_append_dynamic_list_cpp_typeinfo();
      note_dynamic_list();
      break;
    case OPTION_DYNAMIC_LIST_CPP_NEW:
      lang_append_dynamic_list_cpp_new();
      note_dynamic_list();
      break;
    case OPTION_DYNAMIC_LIST:
      parse_side_script(optarg, input_dynamic_list);
      note_dynamic_list();
      break;
    case OPTION_WARN_COMMON:
      config.warn_common = true;
      break;
    case OPTION_WARN_CONSTRUCTORS:
      config.warn_constructors = true;
      break;
    case OPTION_WARN_FATAL:
      config.fatal_warnings = true;
      break;
    case OPTION_NO_WARN_FATAL:
      config.fatal_warnings = false;
      break;
    case OPTION_WARN_MULTIPLE_GP:
      config.warn_multiple_gp = true;
      break;
    case OPTION_WARN_ONCE:
      config.warn_once = true;
      break;
    case OPTION_WARN_SECTION_ALIGN:
      config.warn_section_align = true;
      break;
    case OPTION_WARN_SHARED_TEXTREL:
      link_info.warn_shared_textrel = true;
      break;
    case OPTION_WARN_ALTERNATE_EM:
      link_info.warn_alternate_em = true;
      break;
    case OPTION_WHOLE_ARCHIVE:
      whole_archive = true;
      break;
    case OPTION_ADD_DT_NEEDED_FOR_DYNAMIC:
      add_DT_NEEDED_for_dynamic = true;
      break;
    case OPTION_NO_ADD_DT_NEEDED_FOR_DYNAMIC:
      add_DT_NEEDED_for_dynamic = false;
      break;
    case OPTION_ADD_DT_NEEDED_FOR_REGULAR:
      add_DT_NEEDED_for_regular = true;
      break;
    case OPTION_NO_ADD_DT_NEEDED_FOR_REGULAR:
      add_DT_NEEDED_for_regular = false;
      break;
    case OPTION_WRAP:
      add_wrap(optarg);
      break;
    case OPTION_DISCARD_NONE:
      link_info.discard = discard_none;
      break;
    case 'X':
      link_info.discard = discard_l;
      break;
    case 'x':
      link_info.discard = discard_all;
      break;
    case 'Y':
      // Solaris style "-Y P,/a:/b" is reduced to "/a:/b" before the path is stored.
      if (std::strncmp(optarg, "P,", 2) == 0)
        optarg += 2;
      // Only the last -Y counts. The path is copied because set_default_dirlist later writes NULs
      // into it, and it is kept until the scan ends so that all -L directories are added first.
      std::free(default_dirlist);
      default_dirlist = xstrdup(optarg);
      break;
    case 'y':
      add_ysym(optarg);
      break;
    case OPTION_SPARE_DYNAMIC_TAGS:
      link_info.spare_dynamic_tags =
          static_cast<unsigned int>(number_with_base_prefix(optarg, nullptr));
      break;
    case OPTION_SPLIT_BY_RELOC:
      // Without a COUNT the limit is 32768 relocs. A COUNT is read with its base taken from the
      // prefix, so "0x100" means 256.
      config.split_by_reloc = optarg != nullptr
                                  ? static_cast<unsigned>(number_with_base_prefix(optarg, nullptr))
                                  : 32768;
      break;
    case OPTION_SPLIT_BY_FILE:
      config.split_by_file = optarg != nullptr ? xof_scan_vma(optarg, nullptr, 0) : 1;
      break;
    case OPTION_CHECK_SECTIONS:
      command_line.check_section_addresses = 1;
      break;
    case OPTION_NO_CHECK_SECTIONS:
      command_line.check_section_addresses = 0;
      break;
    case OPTION_ACCEPT_UNKNOWN_INPUT_ARCH:
      command_line.accept_unknown_input_arch = true;
      break;
    case OPTION_NO_ACCEPT_UNKNOWN_INPUT_ARCH:
      command_line.accept_unknown_input_arch = false;
      break;
    case '(':
      lang_enter_group();
      ingroup++;
      break;
    case ')':
      // A ')' needs an open group; without this test ingroup would become negative and
      // lang_leave_group would be called without a matching lang_enter_group.
      if (ingroup == 0)
        einfo("%P%F: group ended before it began (--help for usage)\n");
      lang_leave_group();
      ingroup--;
      break;
    case OPTION_INIT:
      link_info.init_function = optarg;
      break;
    case OPTION_FINI:
      link_info.fini_function = optarg;
      break;
    case OPTION_REDUCE_MEMORY_OVERHEADS:
      link_info.reduce_memory_overheads = true;
      // Supplies a table size only where none has been chosen. "--hash-size=4099" before this
      // option keeps 4099, and after it replaces the 1021.
      if (config.hash_table_size == 0)
        config.hash_table_size = 1021;
      break;
    }
  }

  // The scan stops at "--" and leaves what follows: file names, whatever they look
  // like, under the names given even where they read as options to rewrite.
  for (int i = ostra::optind; i < argc; i++)
    lang_add_input_file(given_argument(argv, i), lang_input_file_is_file_enum, nullptr);

  // Groups still open at the end are closed without a message. This comes after the files that
  // follow "--", so those files still belong to the open group.
  while (ingroup > 0) {
    lang_leave_group();
    ingroup--;
  }

  if (default_dirlist != nullptr) {
    // Runs after the whole scan, and so after each -L, wherever the -Y stood on the command line.
    set_default_dirlist(default_dirlist);
    std::free(default_dirlist);
  }

  // Done last so that the final report level is used wherever it stood. With only
  // "--warn-unresolved-symbols" given, both modes are still unset and become RM_GENERATE_WARNING
  // here. After these two tests neither mode is RM_NOT_YET_SET.
  if (link_info.unresolved_syms_in_objects == RM_NOT_YET_SET)
    link_info.unresolved_syms_in_objects = how_to_report_unresolved_symbols;
  if (link_info.unresolved_syms_in_shared_libs == RM_NOT_YET_SET)
    link_info.unresolved_syms_in_shared_libs = how_to_report_unresolved_symbols;

  // Frees the arrays through the pointers as knemul_add_options left them. Saved option values are
  // not affected, since they point into the arguments and not into these tables.
  std::free(shortopts);
  std::free(longopts);
  std::free(really_longopts);
}

// Records an address for -Tbss, -Tdata, -Ttext and -Ttext-segment. Each name has at most one
// record in segments. The first use also adds a section-start statement linked to the record; a
// repeated option only changes the value in it.
void set_segment_start(const char *section, const char *valstr) {
  const char *end;
  // Base 16 as for --section-start, so "-Ttext 400000" means 0x400000; anything left after the
  // number is refused.
  xof_vma val = xof_scan_vma(valstr, &end, 16);
  if (*end != '\0')
    einfo("%P%F: invalid hex number `%s'\n", valstr);

  // Points past the leading dot, so ".text-segment" is stored as "text-segment". The name is not
  // copied: SECTION must start with a dot and outlive the list, which holds for the string
  // literals parse_args passes.
  const char *name = section + 1;
  for (segment_type *seg = segments; seg != nullptr; seg = seg->next)
    if (std::strcmp(seg->name, name) == 0) {
      // The last option of a kind wins. Returning here avoids a second record and a second
      // section-start statement for the same name.
      seg->value = val;
      return;
    }

  segment_type *seg = static_cast<segment_type *>(xmalloc(sizeof(segment_type)));
  seg->name = name;
  seg->value = val;
  seg->used = false;
  // New records go to the front, so the list runs from the newest name to the oldest.
  seg->next = segments;
  segments = seg;
  // Passing seg ties the statement to its record, which --section-start does not do.
  lang_section_start(section, exp_intop(val), seg);
}

// Reads whitespace-separated symbol names into keep_hash and switches stripping to strip_some. The
// switch comes last, so a file that cannot be opened or fully read leaves the strip mode as it
// was.
void add_keepsyms_file(const char *filename) {
  // Without %F the message does not stop the call: the second file is still read, and its names
  // join those of the first.
  if (link_info.strip == strip_some)
    einfo("%X%P: error: duplicate retain-symbols-file\n");

  FILE *file = std::fopen(filename, "r");
  if (file == nullptr) {
    // Marks the failure as a system error so that %E can describe the reason fopen left in errno.
    xof_set_error(xof_error_system_call);
    einfo("%X%P: %s: %E\n", filename);
    return;
  }

  // A second file adds to the table of the first rather than losing it.
  if (link_info.keep_hash == nullptr)
    link_info.keep_hash = new_symbol_table(0);

  size_t bufsize = 100;
  char *buf = static_cast<char *>(xmalloc(bufsize));
  // An int rather than a char, so that EOF stays distinct from each byte value the file can hold.
  int c = std::getc(file);
  while (c != EOF) {
    while (ISSPACE(c))
      c = std::getc(file);
    // Blanks at the end of the file lead here. Without this exit the loop would enter an empty
    // name into the table.
    if (c == EOF)
      break;
    size_t len = 0;
    while (c != EOF && !ISSPACE(c)) {
      buf[len++] = static_cast<char>(c);
      // The buffer grows as soon as it is full, so there is always a byte left for the NUL.
      // Storing the 100th character makes len 100, the buffer becomes 200 bytes, and the
      // terminator fits at index 100.
      if (len >= bufsize) {
        bufsize *= 2;
        buf = static_cast<char *>(xrealloc(buf, bufsize));
      }
      c = std::getc(file);
    }
    buf[len] = '\0';
    // buf is reused for the next word and freed at the end, so the table entry must not depend on
    // it; the last argument asks for a copy of the name.
    if (xof_hash_lookup(link_info.keep_hash, buf, true, true) == nullptr)
      einfo("%P%F: xof_hash_lookup for insertion failed: %E\n");
  }
  // A read that fails (a directory, an I/O error) ends the words as the end of
  // the file would: the link must not go on keeping only the names read so far.
  int read_error = std::ferror(file) ? errno : 0;
  // The error number was saved before this point because fclose and free may change errno.
  std::fclose(file);
  std::free(buf);
  if (read_error != 0) {
    // Puts the saved number back so that %E describes the failed read and not a later call.
    errno = read_error;
    xof_set_error(xof_error_system_call);
    einfo("%X%P: %s: %E\n", filename);
    // Leaves before strip_some is set. The names read so far remain in the table, but this call
    // does not make them the symbols to keep.
    return;
  }

  // Only a notice: an earlier strip choice is about to be replaced, and the link goes on.
  if (link_info.strip != strip_none)
    einfo("%P: `-retain-symbols-file' overrides `-s' and `-S'\n");
  link_info.strip = strip_some;
}

// Collects the --wrap names as a set. The table is made for the first name, so wrap_hash stays
// null when the option is not used, and code that reads it must allow for that.
void add_wrap(const char *name) {
  if (link_info.wrap_hash == nullptr)
    link_info.wrap_hash = new_symbol_table(61);
  if (xof_hash_lookup(link_info.wrap_hash, name, true, true) == nullptr)
    einfo("%P%F: xof_hash_lookup failed: %E\n");
}

// The same scheme for the symbols -y traces: notice_hash is created on first use, and a repeated
// name finds its existing entry.
void add_ysym(const char *name) {
  if (link_info.notice_hash == nullptr)
    link_info.notice_hash = new_symbol_table(61);
  if (xof_hash_lookup(link_info.notice_hash, name, true, true) == nullptr)
    einfo("%P%F: xof_hash_lookup failed: %E\n");
}
