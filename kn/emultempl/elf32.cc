// The ELF emulation template, instantiated for elf_x86_64, elf_i386 and
// elf_l1om: the three differ only in their names, architecture and scripts.
#include <cstdlib>
#include <cstring>

#include "elf/common.h"
#include "kn/emultempl/elf-scripts.h"
#include "kn/emultempl/elf32.h"
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knlang-layout.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/lexsup.h"
#include "libostra/xmalloc.h"
#include "xoflink.h"

namespace {

struct elf_emulation_params {
  const char *emulation_name;
  const char *target_name;
  const char *arch_name; // the output architecture set before parsing
  xof_architecture arch;
};

constexpr elf_emulation_params elf_x86_64_params = {"elf_x86_64", "elf64-x86-64", "i386:x86-64",
                                                    xof_arch_i386};
constexpr elf_emulation_params elf_i386_params = {"elf_i386", "elf32-i386", "i386", xof_arch_i386};
constexpr elf_emulation_params elf_l1om_params = {"elf_l1om", "elf64-l1om", "l1om", xof_arch_l1om};

// Codes of the emulation's long options; --depaudit shares the code of -P.
enum {
  OPTION_DISABLE_NEW_DTAGS = 400,
  OPTION_ENABLE_NEW_DTAGS = 401,
  OPTION_GROUP = 402,
  OPTION_EH_FRAME_HDR = 403,
  OPTION_EXCLUDE_LIBS = 404,
  OPTION_HASH_STYLE = 405,
  OPTION_BUILD_ID = 406,
  OPTION_AUDIT = 407,
};

const char xtra_short[] = "z:P:";

const ostra::option xtra_long[] = {
    {"build-id", ostra::optional_argument, nullptr, OPTION_BUILD_ID},
    {"audit", ostra::required_argument, nullptr, OPTION_AUDIT},
    {"depaudit", ostra::required_argument, nullptr, 'P'},
    {"disable-new-dtags", ostra::no_argument, nullptr, OPTION_DISABLE_NEW_DTAGS},
    {"enable-new-dtags", ostra::no_argument, nullptr, OPTION_ENABLE_NEW_DTAGS},
    {"eh-frame-hdr", ostra::no_argument, nullptr, OPTION_EH_FRAME_HDR},
    {"exclude-libs", ostra::required_argument, nullptr, OPTION_EXCLUDE_LIBS},
    {"hash-style", ostra::required_argument, nullptr, OPTION_HASH_STYLE},
    {"Bgroup", ostra::no_argument, nullptr, OPTION_GROUP},
    {nullptr, ostra::no_argument, nullptr, 0},
};

const char elf_options_help[] =
    "  --build-id[=STYLE]          Generate build ID note\n"
    "  --audit=AUDITLIB            Specify a library to use for auditing\n"
    "  -P AUDITLIB, --depaudit=AUDITLIB\n"
    "                              Specify a library to use for auditing dependencies\n"
    "  -Bgroup                     Selects group name lookup rules for DSO\n"
    "  --disable-new-dtags         Disable new dynamic tags\n"
    "  --enable-new-dtags          Enable new dynamic tags\n"
    "  --eh-frame-hdr              Create .eh_frame_hdr section\n"
    "  --hash-style=STYLE          Set hash style to sysv, gnu or both\n"
    "  -z combreloc                Merge dynamic relocs into one section and sort\n"
    "  -z defs                     Report unresolved symbols in object files.\n"
    "  -z execstack                Mark executable as requiring executable stack\n"
    "  -z initfirst                Mark DSO to be initialized first at runtime\n"
    "  -z interpose                Mark object to interpose all DSOs but executable\n"
    "  -z lazy                     Mark object lazy runtime binding (default)\n"
    "  -z loadfltr                 Mark object requiring immediate process\n"
    "  -z muldefs                  Allow multiple definitions\n"
    "  -z nocombreloc              Don't merge dynamic relocs into one section\n"
    "  -z nocopyreloc              Don't create copy relocs\n"
    "  -z nodefaultlib             Mark object not to use default search paths\n"
    "  -z nodelete                 Mark DSO non-deletable at runtime\n"
    "  -z nodlopen                 Mark DSO not available to dlopen\n"
    "  -z nodump                   Mark DSO not available to dldump\n"
    "  -z noexecstack              Mark executable as not requiring executable stack\n"
    "  -z norelro                  Don't create RELRO program header\n"
    "  -z now                      Mark object non-lazy runtime binding\n"
    "  -z origin                   Mark object requiring immediate $ORIGIN\n"
    "                                processing at runtime\n"
    "  -z relro                    Create RELRO program header\n"
    "  -z max-page-size=SIZE       Set maximum page size to SIZE\n"
    "  -z common-page-size=SIZE    Set common page size to SIZE\n"
    "  -z KEYWORD                  Ignored for Solaris compatibility\n";

// A page size after "max-page-size=" or "common-page-size=": an unsigned
// 32-bit number with base prefixes that is a power of two (0 would wreck the
// layout's alignments).
bool page_size(const char *text, xof_vma *size) {
  char *end;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (value > 0xffffffffULL)
    value = 0xffffffffULL;
  *size = value;
  return *end == '\0' && value != 0 && (value & (value - 1)) == 0;
}

void handle_z_option(const char *keyword) {
  struct flag_keyword {
    const char *name;
    uint64_t flags;
    uint64_t flags_1;
  };
  static const flag_keyword flag_keywords[] = {
      {"initfirst", 0, DF_1_INITFIRST},   {"interpose", 0, DF_1_INTERPOSE},
      {"loadfltr", 0, DF_1_LOADFLTR},     {"nodefaultlib", 0, DF_1_NODEFLIB},
      {"nodelete", 0, DF_1_NODELETE},     {"nodlopen", 0, DF_1_NOOPEN},
      {"nodump", 0, DF_1_NODUMP},         {"now", DF_BIND_NOW, DF_1_NOW},
      {"origin", DF_ORIGIN, DF_1_ORIGIN},
  };
  for (const flag_keyword &k : flag_keywords)
    if (std::strcmp(keyword, k.name) == 0) {
      link_info.flags |= k.flags;
      link_info.flags_1 |= k.flags_1;
      return;
    }

  static const char max_page_size[] = "max-page-size=";
  static const char common_page_size[] = "common-page-size=";
  if (std::strcmp(keyword, "lazy") == 0) {
    link_info.flags &= ~DF_BIND_NOW;
    link_info.flags_1 &= ~DF_1_NOW;
  } else if (std::strcmp(keyword, "defs") == 0) {
    link_info.unresolved_syms_in_objects = RM_GENERATE_ERROR;
  } else if (std::strcmp(keyword, "muldefs") == 0) {
    link_info.allow_multiple_definition = true;
  } else if (std::strcmp(keyword, "combreloc") == 0) {
    link_info.combreloc = true;
  } else if (std::strcmp(keyword, "nocombreloc") == 0) {
    link_info.combreloc = false;
  } else if (std::strcmp(keyword, "nocopyreloc") == 0) {
    link_info.nocopyreloc = true;
  } else if (std::strcmp(keyword, "execstack") == 0) {
    link_info.execstack = true;
    link_info.noexecstack = false;
  } else if (std::strcmp(keyword, "noexecstack") == 0) {
    link_info.noexecstack = true;
    link_info.execstack = false;
  } else if (std::strcmp(keyword, "relro") == 0) {
    link_info.relro = true;
  } else if (std::strcmp(keyword, "norelro") == 0) {
    link_info.relro = false;
  } else if (std::strncmp(keyword, max_page_size, sizeof max_page_size - 1) == 0) {
    const char *text = keyword + sizeof max_page_size - 1;
    if (!page_size(text, &config.maxpagesize))
      einfo("%P%F: invalid maxium page size `%s'\n", text);
  } else if (std::strncmp(keyword, common_page_size, sizeof common_page_size - 1) == 0) {
    const char *text = keyword + sizeof common_page_size - 1;
    if (!page_size(text, &config.commonpagesize))
      einfo("%P%F: invalid common page size `%s'\n", text);
  }
  // Any other keyword is ignored for Solaris compatibility.
}

template <const elf_emulation_params &P> struct elf32_emulation {
  // The audit libraries of --audit and of -P / --depaudit.
  static inline char *audit = nullptr;
  static inline char *depaudit = nullptr;

  static void before_parse() {
    knfile_set_output_arch(P.arch_name, P.arch);
    config.dynamic_link = true;
    config.has_shared = true;
  }

  static void after_open() { elf_after_open(); }
  static void before_allocation() { elf_before_allocation(&audit, &depaudit); }
  static void after_allocation() { elf_after_allocation(); }

  static const char *get_script(int *isfile) { return elf_get_script(P.emulation_name, isfile); }

  static xof_boolean open_dynamic_archive(const char *arch, search_dirs_type *search,
                                          lang_input_statement_type *entry) {
    return elf_open_dynamic_archive(arch, search, entry);
  }

  static inline elf_orphan_table orphans = elf_new_orphan_table();

  static lang_output_section_statement_type *place_orphan(asection *s, const char *secname,
                                                          int constraint) {
    return elf_place_orphan(&orphans, s, secname, constraint);
  }

  static xof_boolean recognized_file(lang_input_statement_type *entry) {
    return elf_load_symbols(entry);
  }

  static void add_options(int ns, char **shortopts, int nl, ostra::option **longopts, int,
                          ostra::option **) {
    *shortopts =
        static_cast<char *>(xrealloc(*shortopts, static_cast<size_t>(ns) + sizeof xtra_short));
    std::memcpy(*shortopts + ns, xtra_short, sizeof xtra_short);
    *longopts = static_cast<ostra::option *>(
        xrealloc(*longopts, static_cast<size_t>(nl) * sizeof(ostra::option) + sizeof xtra_long));
    std::memcpy(*longopts + nl, xtra_long, sizeof xtra_long);
  }

  static xof_boolean handle_option(int optc) {
    const char *optarg = ostra::optarg;
    switch (optc) {
    default:
      return false;
    case OPTION_BUILD_ID:
      std::free(const_cast<char *>(link_info.emit_note_gnu_build_id));
      link_info.emit_note_gnu_build_id = nullptr;
      if (optarg == nullptr)
        optarg = "sha1";
      if (std::strcmp(optarg, "none") != 0)
        link_info.emit_note_gnu_build_id = xstrdup(optarg);
      break;
    case OPTION_AUDIT:
      append_to_separated_string(&audit, optarg);
      break;
    case 'P':
      append_to_separated_string(&depaudit, optarg);
      break;
    case OPTION_DISABLE_NEW_DTAGS:
      link_info.new_dtags = false;
      break;
    case OPTION_ENABLE_NEW_DTAGS:
      link_info.new_dtags = true;
      break;
    case OPTION_EH_FRAME_HDR:
      link_info.eh_frame_hdr = true;
      break;
    case OPTION_GROUP:
      link_info.flags_1 |= DF_1_GROUP;
      link_info.unresolved_syms_in_objects = RM_GENERATE_ERROR;
      link_info.unresolved_syms_in_shared_libs = RM_GENERATE_ERROR;
      break;
    case OPTION_EXCLUDE_LIBS:
      add_excluded_libs(optarg);
      break;
    case OPTION_HASH_STYLE:
      link_info.emit_hash = false;
      link_info.emit_gnu_hash = false;
      if (std::strcmp(optarg, "sysv") == 0) {
        link_info.emit_hash = true;
      } else if (std::strcmp(optarg, "gnu") == 0) {
        link_info.emit_gnu_hash = true;
      } else if (std::strcmp(optarg, "both") == 0) {
        link_info.emit_hash = true;
        link_info.emit_gnu_hash = true;
      } else {
        einfo("%P%F: invalid hash style `%s'\n", optarg);
      }
      break;
    case 'z':
      handle_z_option(optarg);
      break;
    }
    return true;
  }

  static void list_options(FILE *f) { std::fputs(elf_options_help, f); }

  static constexpr kn_emulation_xfer_struct record = {
      .before_parse = before_parse,
      .syslib = syslib_default,
      .hll = hll_default,
      .after_parse = after_parse_default,
      .after_open = after_open,
      .after_allocation = after_allocation,
      .set_output_arch = set_output_arch_default,
      .choose_target = knemul_default_target,
      .before_allocation = before_allocation,
      .get_script = get_script,
      .emulation_name = P.emulation_name,
      .target_name = P.target_name,
      .finish = finish_default,
      .open_dynamic_archive = open_dynamic_archive,
      .place_orphan = place_orphan,
      .add_options = add_options,
      .handle_option = handle_option,
      .list_options = list_options,
      .recognized_file = recognized_file,
  };
};

} // namespace

const kn_emulation_xfer_struct kn_elf_x86_64_emulation = elf32_emulation<elf_x86_64_params>::record;
const kn_emulation_xfer_struct kn_elf_i386_emulation = elf32_emulation<elf_i386_params>::record;
const kn_emulation_xfer_struct kn_elf_l1om_emulation = elf32_emulation<elf_l1om_params>::record;
