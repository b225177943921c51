// The i386 Linux a.out emulation: its scripts are files of the scripts
// directory, and its shared libraries are lib<name><arch>.sa files.
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/lexsup-placeholders.h"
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

void mkni386linux_create_output_section_statements() {
  kn_not_built("the a.out emulation's -Ttext adjustment");
}

xof_boolean mkni386linux_open_dynamic_archive(const char *, search_dirs_type *,
                                              lang_input_statement_type *) {
  kn_not_built("the a.out emulation's shared-library search");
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
