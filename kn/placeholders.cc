// Stand-ins for what later modules build. Three kinds:
//  - loud ones end the run with "... is not built yet";
//  - pass-through ones sit on the start-up path that every run takes (also
//    kn -v and kn without inputs); they do nothing or give the neutral answer
//    that the real operation gives when it has nothing to work on. No run with
//    an input gets past the loud lang_process, so none can produce output;
//  - interim ones behave as their module will (the emulation table).
#include "kn/placeholders.h"

#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knmisc.h"
#include "libostra/xexit.h"
#include "xof/libcoff.h"

void kn_not_built(const char *what) {
  einfo("%P%F: internal error: %s is not built yet\n", what);
  xexit(1); // not reached: %F ends the run
}

// ---- Layout engine

xof_boolean lang_has_input_file = false;
xof_boolean delete_output_file_on_failure = false;
lang_nocrossrefs *nocrossref_list = nullptr;

void lang_init(void) {}  // pass-through: no statement tree to start yet
void lang_final(void) {} // pass-through: nothing to close
void lang_process(void) { kn_not_built("the layout driver (lang_process)"); }
void lang_finish(void) { kn_not_built("lang_finish"); }
void lang_map(void) { kn_not_built("the link map (lang_map)"); }

// ---- Emulations (interim: the table holds names and default targets only)

namespace {
struct interim_emulation {
  const char *emulation_name;
  const char *target_name;
};
const interim_emulation interim_emulations[] = {
    {"elf_x86_64", "elf64-x86-64"},
    {"elf_i386", "elf32-i386"},
    {"i386linux", "a.out-i386-linux"},
    {"elf_l1om", "elf64-l1om"},
};
const interim_emulation *kn_emulation = nullptr;
} // namespace

const char *const kn_emulation_names[] = {"elf_x86_64", "elf_i386", "i386linux", "elf_l1om",
                                          nullptr};

void knemul_choose_mode(const char *name) {
  if (strncmp(name, "mkn", 3) == 0)
    name += 3;
  for (const interim_emulation &e : interim_emulations)
    if (strcmp(name, e.emulation_name) == 0) {
      kn_emulation = &e;
      return;
    }
  einfo("%P: unrecognised emulation mode: %s\n", name);
  einfo("Supported emulations: ");
  knemul_list_emulations(stderr);
  einfo("%F\n");
}

const char *knemul_choose_target(int, char **) {
  const char *from_env = getenv("MOXTARGET");
  return from_env != nullptr ? from_env : kn_emulation->target_name;
}

void knemul_list_emulations(FILE *f) {
  for (const char *const *name = kn_emulation_names; *name != nullptr; name++)
    fprintf(f, name == kn_emulation_names ? "%s" : " %s", *name);
}

void knemul_before_parse(void) {} // pass-through: its settings matter only to loading
void knemul_set_symbols(void) {}  // no emulation fills this slot

// Pass-through: the built-in scripts are not built yet; until then the
// default script is empty, which the interim yyparse accepts.
char *knemul_get_script(int *isfile) {
  *isfile = 0;
  static char empty_script[] = "";
  return empty_script;
}

void knemul_after_parse(void) { kn_not_built("the emulation's after_parse hook"); }

// ---- File search and script files

FILE *saved_script_handle = nullptr;
const char *knfile_input_filename = nullptr;

void knfile_add_arch(const char *) {} // pass-through: no library search yet
void knfile_open_command_file(const char *) { kn_not_built("opening script files"); }
void knfile_open_default_command_file(const char *) { kn_not_built("opening script files"); }

// ---- Script scanner and grammar

input_enum parser_input = input_selected;
unsigned int lineno = 1;
const char *lex_string = nullptr;
xof_boolean parsing_defsym = false;

namespace {
const char *redirected_text = nullptr;
}

void lex_redirect(const char *string) { redirected_text = string; }

// Pass-through for the empty default script only; any real text needs the grammar.
int yyparse(void) {
  if (parser_input != input_script || redirected_text == nullptr || *redirected_text != '\0')
    kn_not_built("the script grammar (yyparse)");
  parser_input = input_selected;
  redirected_text = nullptr;
  return 0;
}

// ---- Output writer, cross references and link callbacks

void knwrite(void) { kn_not_built("the output writer (knwrite)"); }
void output_cref(FILE *) { kn_not_built("the cross-reference table (output_cref)"); }
void check_nocrossrefs(void) { kn_not_built("NOCROSSREFS checking"); }

// The reporting slots come with the link callbacks; nothing calls them before
// lang_process, which is not built.
const xof_link_callbacks link_callbacks = {
    .einfo = einfo,
    .info = info_msg,
    .minfo = minfo,
};

// ---- Object-file library

xof_boolean xof_generic_link_read_symbols(xof *abfd) {
  if (abfd->outsymbols != nullptr)
    return true;
  kn_not_built("reading symbols (xof_generic_link_read_symbols)");
}

// Pass-through: without a COFF reader no section carries a COMDAT record.
coff_comdat_info *xof_coff_get_comdat_section(xof *, asection *) { return nullptr; }
