/*
 * Drives a whole link, from the command line to the exit status. kn_main calls start_up, which
 * settles defaults and emulation and turns options and script into the statement tree; layout,
 * writing and the listings follow, and finish_link closes the output and exits. The steps
 * communicate through the globals config, command_line and link_info, so defaults must be set
 * before options are parsed and derived settings worked out afterwards. output_filename also
 * serves as the cleanup switch: while it is set, the exit handler remove_output may delete the
 * output, and finish_link clears it just before exiting with success.
 */
#include "kn/knmain.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include "kn/kn.h"
#include "kn/kncallbacks.h"
#include "kn/kncref.h"
#include "kn/knemul.h"
#include "kn/knfile.h"
#include "kn/kngram.h"
#include "kn/knlang-layout.h"
#include "kn/knlang-layout2.h"
#include "kn/knlex.h"
#include "kn/knmisc.h"
#include "kn/knwrite.h"
#include "kn/lexsup.h"
#include "libostra/argv.h"
#include "libostra/concat.h"
#include "libostra/getruntime.h"
#include "libostra/unlink-if-ordinary.h"
#include "libostra/xatexit.h"
#include "libostra/xexit.h"
#include "libostra/xmalloc.h"
#include "xof/libxof.h"
#include "xof/targets.h"
#include "xof/xof-queries.h"

// The end of the program's text, where its static data begins (defined by the link editor).
extern "C" char etext;

kn_config_type config;
args_type command_line;
xof_link_info link_info;

char *program_name;
const char *output_filename = "a.out";
const char *default_target;
xof_boolean demangling;
xof_boolean trace_files;
xof_boolean trace_file_tries;
xof_boolean version_printed;
xof_boolean force_make_executable;
int g_switch_value = 8;
xof_boolean add_DT_NEEDED_for_dynamic = true;
xof_boolean add_DT_NEEDED_for_regular = false;
xof_boolean whole_archive = false;
int overflow_cutoff_limit = 10;
const char *kn_sysroot = "";
char *kn_canon_sysroot = nullptr;
int kn_canon_sysroot_len = -1;

namespace {

long start_time;

void set_defaults() {
  // Assigning a whole struct zeroes each field not named, so anything stored in config,
  // command_line or link_info before this call is lost.
  config = kn_config_type{
      .magic_demand_paged = true,
      .make_executable = true,
      .build_constructors = true,
      .text_read_only = true,
      .rpath_separator = ':',
      .split_by_reloc = UINT32_MAX,
      .split_by_file = UINT64_MAX,
  };
  // The -1 in check_section_addresses means that no option has decided; derive_settings changes it
  // only while it is still negative.
  command_line = args_type{
      .disable_target_specific_optimizations = -1,
      .warn_mismatch = true,
      .warn_search_mismatch = true,
      .check_section_addresses = -1,
  };
  link_info = xof_link_info{};
  link_info.allow_undefined_version = true;
  link_info.keep_memory = true;
  link_info.combreloc = true;
  link_info.strip_discarded = true;
  link_info.emit_hash = true;
  link_info.callbacks = &link_callbacks;
  // An empty list's tail points at its own head; the reset above left it null, so it must be set
  // after that.
  link_info.input_xofs_tail = &link_info.input_xofs;
  link_info.init_function = "_init";
  link_info.fini_function = "_fini";
  link_info.relax_pass = 1;
  link_info.pei386_auto_import = -1;
  link_info.spare_dynamic_tags = 5;
  link_info.path_separator = ':';
}

// The ten -m forms that select a processor variant, not an emulation.
bool is_mips_or_486_flag(const char *arg) {
  // Whole strings are compared, so "-mips3" is skipped while an unlisted "-mfoo" is taken as the
  // emulation "foo".
  static const char *const skipped[] = {"-mips1",  "-mips2",    "-mips3",  "-mips4",    "-mips5",
                                        "-mips32", "-mips32r2", "-mips64", "-mips64r2", "-m486"};
  for (const char *s : skipped)
    if (strcmp(arg, s) == 0)
      return true;
  return false;
}

// The last -m wins; the scan cannot tell option values from options.
const char *get_emulation(int argc, char **argv) {
  // Lowest to highest priority: the built-in name, the environment variable, then -m. This scan
  // runs ahead of parse_args because the emulation has to be known before the options are parsed.
  const char *emulation = getenv("KNEMULATION");
  if (emulation == nullptr)
    emulation = "elf_x86_64";
  for (int i = 1; i < argc; i++) {
    if (strncmp(argv[i], "-m", 2) != 0)
      continue;
    // Both spellings work: "-m NAME" takes the following argument and steps over it, while
    // "-mNAME" drops the first two characters.
    if (argv[i][2] == '\0') {
      if (i + 1 >= argc)
        einfo("%P%F: missing argument to -m\n");
      emulation = argv[++i];
    } else if (!is_mips_or_486_flag(argv[i])) {
      emulation = argv[i] + 2;
    }
  }
  return emulation;
}

void check_sysroot(int argc, char **argv) {
  // Only the first --sysroot= is looked at: an empty value is accepted and any other is fatal.
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--sysroot=", 10) == 0) {
      if (argv[i][10] != '\0')
        einfo("%P%F: this linker was not configured to use sysroots\n");
      break;
    }
  // A length of -1 stands for no canonical sysroot, which keeps it distinct from an empty one.
  kn_canon_sysroot_len =
      kn_canon_sysroot != nullptr ? static_cast<int>(strlen(kn_canon_sysroot)) : -1;
}

void derive_settings() {
  if (link_info.relocatable) {
    // An explicit choice on the command line survives; only the undecided -1 becomes 0 for
    // relocatable output.
    if (command_line.check_section_addresses < 0)
      command_line.check_section_addresses = 0;
    if (link_info.shared)
      einfo("%P%F: -r and -shared may not be used together\n");
  }
  // The two symbolic settings count only for shared output. Otherwise the chain falls through to
  // the dynamic_list tests, so a list given by itself still takes effect.
  if (command_line.symbolic == symbolic && link_info.shared) {
    link_info.symbolic = true;
    link_info.dynamic_list = nullptr;
    command_line.dynamic_list = dynamic_list_unset;
  } else if (command_line.symbolic == symbolic_functions && link_info.shared) {
    command_line.dynamic_list = dynamic_list_data;
    link_info.dynamic_data = true;
    link_info.dynamic = true;
  } else if (command_line.dynamic_list == dynamic_list_data) {
    link_info.dynamic_data = true;
    link_info.dynamic = true;
  } else if (command_line.dynamic_list == dynamic_list) {
    link_info.dynamic = true;
  }
  if (!link_info.shared) {
    if (command_line.filter_shlib != nullptr)
      einfo("%P%F: -F may not be used without -shared\n");
    if (command_line.auxiliary_filters != nullptr)
      einfo("%P%F: -f may not be used without -shared\n");
  }
  // A position-independent executable counts as executable even with shared set: shared alone
  // gives false, shared with pie gives true.
  link_info.executable = !link_info.shared || link_info.pie;
  // Relocations in a relocatable output refer to symbols that a later link needs, so stripping
  // everything is reduced to stripping debugging information.
  if (link_info.relocatable && link_info.strip == strip_all) {
    link_info.strip = strip_debugger;
    if (link_info.discard == discard_sec_merge)
      link_info.discard = discard_all;
  }
}

void read_default_script() {
  // A script already opened through the options wins, then the default script named on the command
  // line, then the emulation's own. The handle is tested again below because reading the second
  // may have set it.
  if (saved_script_handle == nullptr && command_line.default_script != nullptr) {
    knfile_open_command_file(command_line.default_script);
    parser_input = input_script;
    yyparse();
  }
  if (saved_script_handle == nullptr) {
    int isfile;
    const char *script = knemul_get_script(&isfile);
    if (isfile) {
      knfile_open_default_command_file(script);
    } else {
      lex_string = script;
      lex_redirect(script);
    }
    // Must be set before yyparse, whose first token from the scanner is chosen by it.
    parser_input = input_script;
    // Raised around this one parse only, so that output sections from the built-in script can be
    // told from those of other scripts.
    lang_reading_builtin_script = true;
    yyparse();
    lang_reading_builtin_script = false;
    lex_string = nullptr;
  }
}

void open_map_file() {
  if (config.map_filename == nullptr)
    return;
  if (strcmp(config.map_filename, "-") == 0) {
    config.map_file = stdout;
    return;
  }
  // Both checks must come before fopen, since mode "w" empties an existing file at once.
  knlang_check_not_input(config.map_filename, "map file");
  knlang_check_map_not_output(config.map_filename);
  config.map_file = fopen(config.map_filename, "w");
  if (config.map_file == nullptr) {
    // Makes %E report errno, here the reason fopen failed, instead of an earlier library error.
    xof_set_error(xof_error_system_call);
    einfo("%P%F: cannot open map file %s: %E\n", config.map_filename);
  }
}

// Echoes the script in use for --verbose; its text is not read as message directives.
void show_script() {
  const char separator[] = "\n==================================================\n";
  info_msg(saved_script_handle != nullptr ? "using external linker script:"
                                          : "using internal linker script:");
  info_msg(separator);
  if (saved_script_handle != nullptr) {
    // Parsing has moved the handle through the file, so the echo has to start again from the
    // beginning.
    rewind(saved_script_handle);
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, saved_script_handle)) > 0)
      fwrite(buf, 1, n, stdout);
    rewind(saved_script_handle);
  } else {
    int isfile;
    fputs(knemul_get_script(&isfile), stdout);
  }
  info_msg(separator);
}

bool has_exe_suffix(const char *name) {
  size_t len = strlen(name);
  // The length test comes first because a name such as "ab" would otherwise be read from before
  // its start. Case is ignored, so "PROG.EXE" already counts.
  return len >= 4 &&
         (strcasecmp(name + len - 4, ".exe") == 0 || strcasecmp(name + len - 4, ".dll") == 0);
}

// --force-exe-suffix: a copy of the output named with ".exe" added.
void copy_to_exe_name() {
  char *dst_name = concat(output_filename, ".exe", nullptr);
  FILE *src = fopen(output_filename, "rb");
  // The destination is opened only once the source is, so a failure to read leaves no empty copy
  // behind.
  FILE *dst = src != nullptr ? fopen(dst_name, "wb") : nullptr;
  if (src == nullptr)
    einfo("%X%P: unable to open for source of copy `%s'\n", output_filename);
  else if (dst == nullptr)
    einfo("%X%P: unable to open for destination of copy `%s'\n", dst_name);
  else {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, src)) > 0)
      if (fwrite(buf, 1, n, dst) < n)
        einfo("%P: Error writing file `%s'\n", dst_name);
  }
  if (src != nullptr)
    fclose(src);
  // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
  if (dst != nullptr && fclose(dst) == EOF)
    einfo("%P: Error closing file `%s'\n", dst_name);
  free(dst_name);
}

// The arguments read from response files; options keep pointers into them for
// the whole link.
char **expanded_arguments;

// A standard stream the caller closed is held by /dev/null, open for reading
// only: the output file or a map would otherwise take its number and receive
// what is written to the stream, while writes to it now fail as they should.
void hold_closed_standard_streams() {
  // Going upwards matters: open returns the lowest free number, so with 0 and 2 closed, the first
  // open yields 0 and the next yields 2, each already in place.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    int held = open("/dev/null", O_RDONLY);
    if (held != -1 && held != fd) { // a lower number was free after all
      dup2(held, fd);
      close(held);
    }
  }
}

void start_up(int argc, char **argv, const char **emulation) {
  // Comes before anything else can open a file and be given one of the standard numbers.
  hold_closed_standard_streams();
  start_time = get_run_time();
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  expandargv(&argc, &argv);
  expanded_arguments = argv;
  xof_init();
  xof_set_error_program_name(program_name);
  // From here on, leaving through xexit runs remove_output, so a failed link does not leave a
  // partial output where deletion is enabled.
  xatexit(remove_output);

  check_sysroot(argc, argv);
  if (!xof_set_default_target("x86_64-pc-linux-gnu")) {
    einfo("%X%P: can't set XOF default target to `%s': %E\n", "x86_64-pc-linux-gnu");
    xexit(1);
  }

  // Must precede the emulation hooks and parse_args, whose settings it would otherwise wipe out.
  set_defaults();
  demangling = getenv("COLLECT_NO_DEMANGLE") == nullptr;
  knfile_add_arch("");

  *emulation = get_emulation(argc, argv);
  knemul_choose_mode(*emulation);
  default_target = knemul_choose_target(argc, argv);
  config.maxpagesize = xof_emul_get_maxpagesize(default_target);
  config.commonpagesize = xof_emul_get_commonpagesize(default_target);

  // The tree and its tables have to exist before options and script add statements to them.
  lang_init();
  knemul_before_parse();
  lang_has_input_file = false;
  parse_args(argc, argv);

  // Affects tables created from now on with the default size; those from lang_init already exist
  // and were given explicit sizes.
  if (config.hash_table_size != 0)
    xof_hash_set_default_size(config.hash_table_size);
  knemul_set_symbols();
  derive_settings();
  read_default_script();
  if (trace_file_tries)
    show_script();

  lang_final();
  if (!lang_has_input_file) {
    // Asking for the version without naming inputs is not an error and ends with status 0.
    if (version_printed)
      exit_after_printing(true);
    einfo("%P%F: no input files\n");
  }
  if (trace_files)
    info_msg("%P: mode %s\n", *emulation);
  knemul_after_parse();
  open_map_file();
}

// A map or cross-reference table cut short (a full disk, a closed standard
// output) fails the link, as an output that could not be written would.
void check_listing_written(FILE *stream, const char *what, const char *name) {
  // ferror may report a write that failed long ago, whose errno is gone. Clearing errno first
  // shows whether fflush supplied a reason; if not, EIO is used, so the message never pairs a
  // failure with "Success".
  errno = 0;
  bool failed = fflush(stream) != 0;
  failed |= ferror(stream) != 0;
  if (!failed)
    return;
  if (errno == 0)
    errno = EIO;
  xof_set_error(xof_error_system_call);
  // Standard output gets its own message because NAME may be null there, as it is for the
  // cross-reference table.
  if (stream == stdout)
    einfo("%P%F: cannot write %s to standard output: %E\n", what);
  einfo("%P%F: cannot write %s %s: %E\n", what, name);
}

// On failure errno is left holding the reason, which the caller turns into its message.
bool stdout_written() {
  errno = 0;
  bool failed = fflush(stdout) != 0;
  failed |= ferror(stdout) != 0;
  if (failed && errno == 0)
    errno = EIO;
  return !failed;
}

void check_listings_written() {
  FILE *map = config.map_file;
  // The cross-reference table goes into the map file when there is one, so checking the map covers
  // both; standard output needs its own check only without a map.
  if (map != nullptr && map != stderr)
    check_listing_written(map, "map file", config.map_filename);
  else if (map == nullptr && command_line.cref)
    check_listing_written(stdout, "cross reference table", nullptr);
}

} // namespace

void exit_after_printing(bool exit_handlers) {
  // _Exit need not flush stdio buffers, so the text has to be pushed out first, and a failure can
  // still be reported.
  if (!stdout_written()) {
    xof_set_error(xof_error_system_call);
    einfo("%P%F: cannot write to standard output: %E\n");
  }
  if (!exit_handlers)
    std::_Exit(0);
  xexit(0);
}

// Does not return: each path leaves through xexit or a fatal message.
void finish_link(void) {
  if (!config.make_executable && !force_make_executable) {
    if (trace_files)
      info_msg("%P: link errors found, deleting executable `%s'\n", output_filename);
    xexit(1); // the exit handler deletes the output
  }
  if (const xof *cut = xof_image_cut_short())
    einfo("%F%B: file truncated while it was being read\n", cut);
  // The close frees the output even when it fails: neither the message nor the exit
  // handler may touch it then. Its name is the caller's and outlives it.
  xof *output = link_info.output_xof;
  link_info.output_xof = nullptr;
  const char *output_name = output->filename;
  if (!xof_close(output))
    einfo("%F%s: final close failed: %E\n", output_name);
  // Copied only after the close above, when the whole output has been written. "a.out" gains a
  // copy "a.out.exe"; a name already ending in .exe or .dll gets none.
  if (!link_info.relocatable && command_line.force_exe_suffix && !has_exe_suffix(output_filename))
    copy_to_exe_name();
  if (config.stats) {
    // The time is in microseconds: 1234567 prints as 1.234567 seconds.
    long run_time = get_run_time() - start_time;
    fprintf(stderr, "%s: total time in link: %ld.%06ld\n", program_name, run_time / 1000000,
            run_time % 1000000);
    // The current program break less the end of the text covers static data and the heap grown
    // through brk; memory obtained by mmap is not counted.
    char *lim = static_cast<char *>(sbrk(0));
    fprintf(stderr, "%s: data size %ld\n", program_name, static_cast<long>(lim - &etext));
  }
  output_filename = nullptr; // keep the file
  xexit(0);
}

void remove_output(void) {
  if (output_filename == nullptr)
    return;
  // Null once finish_link has taken the output over, so a file already closed and freed is not
  // closed twice.
  if (link_info.output_xof != nullptr)
    xof_cache_close(link_info.output_xof);
  // Removes only ordinary files and symbolic links, so an output sent to a device such as
  // /dev/null does not take the device node with it.
  if (delete_output_file_on_failure)
    unlink_if_ordinary(output_filename);
}

void kn_main(int argc, char **argv) {
  const char *emulation;
  start_up(argc, argv, &emulation);

  lang_process();
  // Needs the output that lang_process opened, and must come before knwrite so that the written
  // file carries the right flag.
  if (link_info.relocatable)
    link_info.output_xof->flags &= ~OBJ_EXECUTABLE;
  else
    link_info.output_xof->flags |= OBJ_EXECUTABLE;
  knwrite();
  if (config.map_file != nullptr)
    lang_map();
  if (command_line.cref)
    output_cref(config.map_file != nullptr ? config.map_file : stdout);
  // Runs while output_filename is still set, so a listing that could not be written also lets the
  // exit handler delete the output.
  check_listings_written();
  if (nocrossref_list != nullptr)
    check_nocrossrefs();
  // Releases the output-section statements, so any step that reads them belongs above this line.
  lang_finish();
  finish_link();
}
