// The i386 Linux a.out emulation: its scripts are files of the scripts
// directory, and its shared libraries are lib<name><arch>.sa files.
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/knfile.h"
#include "kn/knlang.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/concat.h"
#include "xof/libaout.h"
#include "xoflink.h"

namespace {

void mkni386linux_before_parse() {
  knfile_set_output_arch("i386", xof_arch_i386);
  config.dynamic_link = true;
  config.has_shared = true;
}

void mkni386linux_before_allocation() {
  if (link_info.relocatable)
    return;
  if (!xof_i386linux_size_dynamic_sections(link_info.output_xof, &link_info))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");
  before_allocation_default();
}

const char *mkni386linux_get_script(int *isfile) {
  *isfile = 1;
  if (link_info.relocatable && config.build_constructors)
    return "knscripts/i386linux.xu";
  if (link_info.relocatable)
    return "knscripts/i386linux.xr";
  if (!config.text_read_only)
    return "knscripts/i386linux.xbn";
  if (config.magic_demand_paged)
    return "knscripts/i386linux.x";
  return "knscripts/i386linux.xn";
}

// The a.out header takes the first 32 bytes of the text page, so a text
// address asked for on the command line is where the header goes.
void add_header_to_text_address(lang_statement_union *s) {
  if (s->header.type != lang_address_statement_enum)
    return;
  lang_address_statement_type &a = s->address_statement;
  if (strcmp(a.section_name, ".text") != 0)
    return;
  if (a.address == nullptr || a.address->type.node_class != etree_value) {
    info_assert("linux", __LINE__);
    return;
  }
  a.address->value.value += EXEC_BYTES_SIZE;
}

void mkni386linux_create_output_section_statements() {
  lang_for_each_statement(add_header_to_text_address);
}

// A -l library is first looked for as the shared-library stub lib<name><arch>.sa.
xof_boolean mkni386linux_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                              lang_input_statement_type *entry) {
  if (!entry->is_archive)
    return false;
  char *path = concat(search->name, "/lib", entry->filename, arch, ".sa", nullptr);
  if (!knfile_try_open_xof(path, entry)) {
    free(path);
    return false;
  }
  entry->filename = path;
  return true;
}

} // namespace

const kn_emulation_xfer_struct kn_i386linux_emulation = {
    .before_parse = mkni386linux_before_parse,
    .syslib = syslib_default,
    .hll = hll_default,
    .after_parse = after_parse_default,
    .after_open = after_open_default,
    .after_allocation = after_allocation_default,
    .set_output_arch = set_output_arch_default,
    .choose_target = knemul_default_target,
    .before_allocation = mkni386linux_before_allocation,
    .get_script = mkni386linux_get_script,
    .emulation_name = "i386linux",
    .target_name = "a.out-i386-linux",
    .finish = finish_default,
    .create_output_section_statements = mkni386linux_create_output_section_statements,
    .open_dynamic_archive = mkni386linux_open_dynamic_archive,
};
