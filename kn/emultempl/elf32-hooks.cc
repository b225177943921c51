// The ELF emulation's hooks: what the ELF linker is asked at each fixed point
// of a link, in the order the linker calls them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elf/common.h"
#include "kn/emultempl/elf32.h"
#include "kn/kn.h"
#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/knlang-layout2.h"
#include "kn/knlang-link-order.h"
#include "kn/knlang-region.h"
#include "kn/knlang-vers.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/lexsup.h"
#include "libostra/concat.h"
#include "libostra/hex.h"
#include "libostra/lbasename.h"
#include "libostra/xmalloc.h"
#include "md5.h"
#include "sha1.h"
#include "xof/elf-link.h"
#include "xof/elflink.h"

namespace {

bool is_dynamic_object(const xof *abfd) {
  return abfd != nullptr && (abfd->flags & OBJ_DYNAMIC_OBJECT) != 0;
}

bool output_is_elf() { return link_info.output_xof->xvec->flavour == xof_target_elf_flavour; }

// ---- after_open

// The first input whose .eh_frame holds more than its terminator and is kept
// gets the linker's .eh_frame_hdr.
void make_eh_frame_hdr() {
  for (xof *abfd = link_info.input_xofs; abfd != nullptr; abfd = abfd->link_next) {
    asection *eh = xof_get_section_by_name(abfd, ".eh_frame");
    if (eh == nullptr || eh->size <= 8 || eh->output_section == xof_abs_section_ptr)
      continue;
    flagword flags = get_elf_backend_data(link_info.output_xof)->dynamic_sec_flags;
    asection *hdr = xof_make_section_with_flags(abfd, ".eh_frame_hdr", flags | SECT_NOT_WRITABLE);
    if (hdr == nullptr) {
      einfo("%P: warning: Cannot create .eh_frame_hdr section, --eh-frame-hdr ignored.\n");
      return;
    }
    hdr->alignment_power = 2;
    elf_hash_table(&link_info)->eh_info.hdr_sec = hdr;
    return;
  }
}

// ---- The build ID note

struct build_id_info {
  const char *style;
  asection *sec;
};

build_id_info the_build_id;

bool is_hex_digit(char c) { return _hex_value[static_cast<unsigned char>(c)] < 16; }

// The note's size: the 16 bytes of header and name, then the descriptor
// padded to 4 bytes so that note readers accept it.
xof_size_type note_size(xof_size_type desc_size) {
  return 16 + ((desc_size + 3) & ~xof_size_type{3});
}

// Feeds the whole written output to a digest, 64 KiB at a time.
bool digest_output(xof *output, void (*process)(const void *, size_t, void *), void *ctx) {
  if (xof_seek(output, 0, SEEK_SET) != 0)
    return false;
  static xof_byte chunk[65536];
  for (;;) {
    xof_size_type got = xof_bread(chunk, sizeof chunk, output);
    if (got == static_cast<xof_size_type>(-1))
      return false;
    if (got != 0)
      process(chunk, got, ctx);
    if (got < sizeof chunk)
      return true;
  }
}

bool write_note(xof *output, file_ptr where, const xof_byte *note, xof_size_type size) {
  return xof_seek(output, where, SEEK_SET) == 0 && xof_bwrite(note, size, output) == size;
}

// True when the note has no bytes of the file to go to: it was discarded, or
// placed in a section that takes no file space (NOLOAD), where writing it at
// the section's offset would overwrite what the file holds there.
bool build_id_has_no_place(const asection *sec) {
  const asection *out = sec->output_section;
  return out == nullptr || out == xof_abs_section_ptr ||
         elf_section_data(out)->this_hdr.sh_type == SHT_NOBITS;
}

xof_boolean write_build_id(xof *output) {
  asection *sec = the_build_id.sec;
  if (build_id_has_no_place(sec)) {
    einfo("%P: warning: .note.gnu.build-id section discarded, --build-id ignored.\n");
    return true;
  }
  const char *style = the_build_id.style;
  xof_size_type desc_size = elf_build_id_size(style);
  xof_size_type size = note_size(desc_size);
  xof_byte *note = static_cast<xof_byte *>(xcalloc(1, size));
  output->xvec->xof_h_putx32(4, note);
  output->xvec->xof_h_putx32(desc_size, note + 4);
  output->xvec->xof_h_putx32(NT_GNU_BUILD_ID, note + 8);
  std::memcpy(note + 12, "GNU", 4);
  xof_byte *desc = note + 16;
  file_ptr where = sec->output_section->filepos + static_cast<file_ptr>(sec->output_offset);

  bool ok = true;
  if (std::strcmp(style, "md5") == 0 || std::strcmp(style, "sha1") == 0) {
    // The digest covers the file exactly as written, with the descriptor zeroed.
    ok = write_note(output, where, note, size);
    if (ok && style[0] == 'm') {
      md5_ctx ctx;
      md5_init_ctx(&ctx);
      ok = digest_output(output, md5_process_bytes, &ctx);
      md5_finish_ctx(&ctx, desc);
    } else if (ok) {
      sha1_ctx ctx;
      sha1_init_ctx(&ctx);
      ok = digest_output(output, sha1_process_bytes, &ctx);
      sha1_finish_ctx(&ctx, desc);
    }
  } else if (std::strcmp(style, "uuid") == 0) {
    std::FILE *random = std::fopen("/dev/urandom", "rb");
    ok = random != nullptr && std::fread(desc, 1, desc_size, random) == desc_size;
    if (random != nullptr)
      std::fclose(random);
  } else if (std::strncmp(style, "0x", 2) == 0) {
    for (const char *p = style + 2; *p != '\0';) {
      if (is_hex_digit(p[0]) && is_hex_digit(p[1])) {
        *desc++ = static_cast<xof_byte>(_hex_value[static_cast<unsigned char>(p[0])] << 4 |
                                        _hex_value[static_cast<unsigned char>(p[1])]);
        p += 2;
      } else if (*p == '-' || *p == ':') {
        p++;
      } else {
        info_assert("elf32", __LINE__);
        p++;
      }
    }
  } else {
    info_assert("elf32", __LINE__);
  }
  ok = ok && write_note(output, where, note, size);
  std::free(note);
  return ok;
}

// The input that holds the note: the first ELF one whose sections reach the
// output. A raw binary input has no ELF section data to hold the note's type,
// and the sections of one read with --just-symbols are left out.
xof *build_id_owner() {
  for (xof *abfd = link_info.input_xofs; abfd != nullptr; abfd = abfd->link_next) {
    const auto *entry = static_cast<const lang_input_statement_type *>(abfd->usrdata);
    if (abfd->xvec->flavour == xof_target_elf_flavour &&
        (entry == nullptr || !entry->just_syms_flag))
      return abfd;
  }
  return nullptr;
}

void reserve_build_id() {
  char *style = const_cast<char *>(link_info.emit_note_gnu_build_id);
  if (link_info.input_xofs != nullptr) {
    xof_size_type desc_size = elf_build_id_size(style);
    xof *owner = build_id_owner();
    asection *sec = nullptr;
    if (desc_size == 0) {
      einfo("%P: warning: unrecognized --build-id style ignored.\n");
    } else if (owner != nullptr) {
      sec = xof_make_section_with_flags(owner, ".note.gnu.build-id",
                                        SECT_ALLOCATE | SECT_LOADABLE | SECT_NOT_WRITABLE |
                                            SECT_HOLDS_DATA | SECT_BUFFERED_CONTENTS |
                                            SECT_MADE_BY_LINKER);
    }
    if (desc_size != 0 && sec == nullptr)
      einfo("%P: warning: Cannot create .note.gnu.build-id section, --build-id ignored.\n");
    if (sec != nullptr) {
      sec->alignment_power = 2;
      sec->size = note_size(desc_size);
      elf_section_data(sec)->this_hdr.sh_type = SHT_NOTE;
      the_build_id = {style, sec};
      elf_obj_tdata *t = elf_tdata(link_info.output_xof);
      t->after_write_object_contents = write_build_id;
      t->after_write_object_contents_info = &the_build_id;
      return;
    }
  }
  std::free(style);
  link_info.emit_note_gnu_build_id = nullptr;
}

// ---- before_allocation

void record_assignments_in(etree_type *exp) {
  while (exp != nullptr) {
    switch (exp->type.node_class) {
    case etree_binary:
      record_assignments_in(exp->binary.lhs);
      exp = exp->binary.rhs;
      break;
    case etree_trinary:
      record_assignments_in(exp->trinary.cond);
      record_assignments_in(exp->trinary.lhs);
      exp = exp->trinary.rhs;
      break;
    case etree_unary:
      exp = exp->unary.child;
      break;
    case etree_assign:
    case etree_provide:
      if (std::strcmp(exp->assign.dst, ".") != 0 &&
          !xof_elf_record_link_assignment(link_info.output_xof, &link_info, exp->assign.dst,
                                          exp->type.node_class == etree_provide,
                                          exp->assign.hidden))
        einfo("%P%F: failed to record assignment to %s: %E\n", exp->assign.dst);
      exp = exp->assign.src;
      break;
    default:
      return;
    }
  }
}

void record_assignment_statement(lang_statement_union *s) {
  if (s->header.type == lang_assignment_statement_enum)
    record_assignments_in(s->assignment_statement.exp);
}

// A .gnu.warning section of an input becomes a link warning and leaves the output.
void report_gnu_warning(lang_input_statement_type *entry) {
  if (entry->just_syms_flag || entry->the_xof == nullptr)
    return;
  asection *s = xof_get_section_by_name(entry->the_xof, ".gnu.warning");
  if (s == nullptr)
    return;
  xof_size_type size = s->size;
  char *text = static_cast<char *>(xmalloc(size + 1));
  if (!xof_get_section_contents(entry->the_xof, s, text, 0, size))
    einfo("%F%B: Can't read contents of section .gnu.warning: %E\n", entry->the_xof);
  text[size] = '\0';
  if (!link_info.callbacks->warning(&link_info, text, nullptr, entry->the_xof, nullptr, 0))
    info_assert("elf32", __LINE__);
  std::free(text);
  if (s->output_section != nullptr && s->output_section->size >= size)
    s->output_section->size -= size;
  s->size = 0;
  s->flags |= SECT_DROP_FROM_OUTPUT | SECT_GC_ROOT;
}

// ---- after_allocation

bool relax_output(void *, xof_boolean need_layout) {
  lang_relax_sections(need_layout);
  return output_is_elf() && !link_info.relocatable;
}

xof_size_type output_header_size(void *) {
  return elf_tdata(link_info.output_xof)->program_header_size;
}

void plan_output_segments(void *) {
  if (lang_phdr_list == nullptr)
    elf_tdata(link_info.output_xof)->segment_map = nullptr;
  if (!_xof_elf_map_sections_to_segments(link_info.output_xof, &link_info))
    einfo("%F%P: map sections to segments failed: %E\n");
}

void set_output_header_size(void *, xof_size_type size) {
  elf_tdata(link_info.output_xof)->program_header_size = size;
}

constexpr elf_segment_planner output_planner = {
    .relax = relax_output,
    .header_size = output_header_size,
    .plan = plan_output_segments,
    .set_header_size = set_output_header_size,
};

} // namespace

xof_size_type elf_build_id_size(const char *style) {
  if (std::strcmp(style, "md5") == 0 || std::strcmp(style, "uuid") == 0)
    return 16;
  if (std::strcmp(style, "sha1") == 0)
    return 20;
  if (std::strncmp(style, "0x", 2) != 0)
    return 0;
  xof_size_type count = 0;
  for (const char *p = style + 2; *p != '\0';) {
    if (is_hex_digit(p[0]) && is_hex_digit(p[1])) {
      count++;
      p += 2;
    } else if (*p == '-' || *p == ':') {
      p++;
    } else {
      return 0;
    }
  }
  return count;
}

xof_boolean elf_load_symbols(lang_input_statement_type *entry) {
  if (entry->just_syms_flag && is_dynamic_object(entry->the_xof))
    einfo("%P%F: --just-symbols may not be used on DSO: %B\n", entry->the_xof);

  int lib_class = 0;
  if (entry->add_DT_NEEDED_for_regular)
    lib_class = DYN_AS_NEEDED;
  if (!entry->add_DT_NEEDED_for_dynamic)
    lib_class |= DYN_NO_ADD_NEEDED;
  if (lib_class != 0 && is_dynamic_object(entry->the_xof))
    xof_elf_set_dyn_lib_class(entry->the_xof, static_cast<dynamic_lib_link_class>(lib_class));
  // A library named with -l:NAME is needed by that name, as one named with
  // -lNAME is needed by its file name, not by the directory it was found in.
  if (entry->full_name_provided && is_dynamic_object(entry->the_xof))
    xof_elf_set_dt_needed_name(entry->the_xof, entry->local_sym_name);
  return false; // the generic loading goes on
}

xof_boolean elf_open_dynamic_archive(const char *arch, search_dirs_type *search,
                                     lang_input_statement_type *entry) {
  if (!entry->is_archive)
    return false;
  const char *lib = entry->filename;
  char *path = concat(search->name, "/lib", lib, arch, ".so", nullptr);
  if (!knfile_try_open_xof(path, entry)) {
    std::free(path);
    return false;
  }
  entry->filename = path;
  xof *file = entry->the_xof;
  if (file->format == xof_object && is_dynamic_object(file)) {
    if (!entry->is_archive || !entry->search_dirs_flag)
      info_assert("elf32", __LINE__);
    xof_elf_set_dt_needed_name(file, lbasename(path));
  }
  return true;
}

void elf_after_open() {
  if (!is_elf_hash_table(link_info.hash))
    return;
  if (link_info.emit_note_gnu_build_id != nullptr)
    reserve_build_id();
  if (link_info.relocatable)
    return;
  if (link_info.eh_frame_hdr && !link_info.traditional_format)
    make_eh_frame_hdr();
  if (link_info.executable)
    elf_load_needed_libraries();
  // A script of the user's may place the empty ones where they show: then
  // every section put off is made, as a link that writes a map has them.
  if (!xof_elf_make_deferred_dynamic_reloc_sections(&link_info,
                                                    lang_output_sections_outside_builtin_script))
    einfo("%P%F: failed to make dynamic relocation sections: %E\n");
}

void elf_before_allocation(char **audit, char **depaudit) {
  xof *output = link_info.output_xof;
  if (is_elf_hash_table(link_info.hash))
    _xof_elf_tls_setup(output, &link_info);

  // An assignment in an output section statement its constraint dropped is
  // never made, so it must not take over an undefined symbol.
  lang_for_each_kept_statement(record_assignment_statement);

  const char *rpath = command_line.rpath;
  if (rpath == nullptr)
    rpath = std::getenv("LD_RUN_PATH");

  for (xof *abfd = link_info.input_xofs; abfd != nullptr; abfd = abfd->link_next) {
    if (abfd->xvec->flavour != xof_target_elf_flavour || elf_tdata(abfd) == nullptr)
      continue;
    const char *dt_audit = elf_tdata(abfd)->dt_audit;
    if (dt_audit == nullptr)
      continue;
    for (const char *piece = dt_audit; *piece != '\0';) {
      const char *end = std::strchr(piece, config.rpath_separator);
      size_t len = end != nullptr ? static_cast<size_t>(end - piece) : std::strlen(piece);
      if (len != 0) {
        char *one = static_cast<char *>(xmalloc(len + 1));
        std::memcpy(one, piece, len);
        one[len] = '\0';
        append_to_separated_string(depaudit, one);
        std::free(one);
      }
      piece += len;
      if (*piece != '\0')
        piece++;
    }
  }

  asection *sinterp = nullptr;
  if (!xof_elf_size_dynamic_sections(output, command_line.soname, rpath, command_line.filter_shlib,
                                     *audit, *depaudit, command_line.auxiliary_filters, &link_info,
                                     &sinterp, lang_elf_version_info))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");

  if (command_line.interpreter != nullptr && sinterp != nullptr) {
    sinterp->contents = reinterpret_cast<xof_byte *>(const_cast<char *>(command_line.interpreter));
    sinterp->size = std::strlen(command_line.interpreter) + 1;
  }

  lang_for_each_file(report_gnu_warning);

  before_allocation_default();

  if (!xof_elf_size_dynsym_hash_dynstr(output, &link_info))
    einfo("%P%F: failed to set dynamic section sizes: %E\n");
}

void elf_replan_segments(const elf_segment_planner &planner, void *data, xof_boolean need_layout) {
  for (int count = 10;;) {
    if (!planner.relax(data, need_layout))
      return;
    xof_size_type before = planner.header_size(data);
    planner.plan(data);
    xof_size_type after = planner.header_size(data);
    if (after == before)
      return;
    // The first changes are followed either way; after them only growth, so
    // a count that alternates settles on the larger size.
    if (count <= 6 && after < before) {
      planner.set_header_size(data, before);
      return;
    }
    if (--count == 0)
      einfo("%P%F: looping in map_segments");
    need_layout = true;
  }
}

void elf_after_allocation() {
  xof_boolean need_layout = xof_elf_discard_info(link_info.output_xof, &link_info);
  if (lang_sort_link_order_inputs())
    need_layout = true;
  elf_replan_segments(output_planner, nullptr, need_layout);
}
