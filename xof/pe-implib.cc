// Short import-library members: a 20-byte header and two names that stand
// for one item a DLL exports. Each becomes a complete in-memory COFF object
// with its import-table sections, symbols and relocations.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "coff/external.h"
#include "coff/pe.h"
#include "xof/libxof.h"
#include "xof/pe-target.h"
#include "xof/peicode.h"

using namespace pe_fields;

namespace {

constexpr unsigned int ilf_max_symbols = 8;
constexpr unsigned int ilf_max_relocs = 8;
constexpr unsigned int ilf_max_sections = 4;

// The thunk of a code import: an indirect jump through the address entry.
struct ilf_thunk {
  uint16_t machine;
  unsigned char code[8];
  unsigned int size;
  unsigned int offset; // of the relocated field
};
constexpr ilf_thunk jtab[] = {
    {IMAGE_FILE_MACHINE_I386, {0xff, 0x25, 0x00, 0x00, 0x00, 0x00, 0x90, 0x90}, 8, 2},
    {IMAGE_FILE_MACHINE_AMD64, {0xff, 0x25, 0x00, 0x00, 0x00, 0x00, 0x90, 0x90}, 8, 2},
    {0, {}, 0, 0}};

// The working state while one member becomes an object. Everything it hands
// out lies in one zeroed heap block, which becomes the object's memory stream.
struct pe_ILF_vars {
  xof *abfd;
  xof_byte *block;
  xof_size_type block_size;
  xof_size_type used; // bytes of the block handed out
  unsigned int machine;

  coff_symbol_type *sym_cache;
  unsigned int sym_index;
  int32_t *sym_table; // the conversion table
  combined_entry_type *native_syms;
  asymbol **sym_ptr_table;
  external_syment *esym_table;

  arelent *reltab;
  internal_reloc *int_reltab;
  unsigned int relcount;

  char *string_table;
  xof_size_type string_size;
  xof_size_type string_used;
  int sec_index;
};

constexpr xof_size_type round16(xof_size_type n) { return (n + 15) & ~xof_size_type(15); }

// A zeroed piece of the block; null (after the assertion) when it is used up.
void *carve(pe_ILF_vars *vars, xof_size_type size) {
  size = round16(size);
  if (size > vars->block_size - vars->used) {
    XOF_FAIL();
    return nullptr;
  }
  void *p = vars->block + vars->used;
  vars->used += size;
  return p;
}

// The string table: the size word, the section names and the three symbol names.
xof_size_type strings_size_for(const char *symbol_name, const char *source_dll) {
  const xof_size_type name_len = strlen(symbol_name);
  return 4 + ilf_max_sections * (SCNNMLEN + 1) + (6 + name_len + 1) + (name_len + 1) +
         (20 + strlen(source_dll) + 1);
}

xof_size_type block_size_for(const char *symbol_name, const char *source_dll) {
  const xof_size_type contents = 2 * round16(8) + round16(strlen(symbol_name) + 4) + round16(8);
  return round16(ilf_max_symbols * sizeof(coff_symbol_type)) +
         round16(ilf_max_symbols * sizeof(int32_t)) +
         round16(ilf_max_symbols * sizeof(combined_entry_type)) +
         round16(ilf_max_symbols * sizeof(asymbol *)) + round16(ilf_max_symbols * SYMESZ) +
         round16(ilf_max_relocs * sizeof(arelent)) +
         round16(ilf_max_relocs * sizeof(internal_reloc)) +
         round16(strings_size_for(symbol_name, source_dll)) + contents +
         ilf_max_sections * round16(sizeof(coff_section_tdata));
}

bool init_vars(pe_ILF_vars *vars, xof *abfd, unsigned int machine, const char *symbol_name,
               const char *source_dll) {
  *vars = pe_ILF_vars{};
  vars->abfd = abfd;
  vars->machine = machine;
  vars->block_size = block_size_for(symbol_name, source_dll);
  vars->block = static_cast<xof_byte *>(xof_zmalloc(vars->block_size));
  if (vars->block == nullptr)
    return false;
  vars->sym_cache =
      static_cast<coff_symbol_type *>(carve(vars, ilf_max_symbols * sizeof(coff_symbol_type)));
  vars->sym_table = static_cast<int32_t *>(carve(vars, ilf_max_symbols * sizeof(int32_t)));
  vars->native_syms = static_cast<combined_entry_type *>(
      carve(vars, ilf_max_symbols * sizeof(combined_entry_type)));
  vars->sym_ptr_table = static_cast<asymbol **>(carve(vars, ilf_max_symbols * sizeof(asymbol *)));
  vars->esym_table = static_cast<external_syment *>(carve(vars, ilf_max_symbols * SYMESZ));
  vars->reltab = static_cast<arelent *>(carve(vars, ilf_max_relocs * sizeof(arelent)));
  vars->int_reltab =
      static_cast<internal_reloc *>(carve(vars, ilf_max_relocs * sizeof(internal_reloc)));
  vars->string_size = strings_size_for(symbol_name, source_dll);
  vars->string_table = static_cast<char *>(carve(vars, vars->string_size));
  vars->string_used = 4; // the size word
  return true;
}

// A symbol of the member: its raw entry, its native entry and its canonical
// form. Null when the tables are full.
coff_symbol_type *pe_ILF_make_a_symbol(pe_ILF_vars *vars, const char *prefix,
                                       const char *symbol_name, asection *section,
                                       flagword extra_flags) {
  if (vars->sym_index >= ilf_max_symbols) {
    XOF_FAIL();
    return nullptr;
  }
  const xof_size_type len = strlen(prefix) + strlen(symbol_name);
  if (len + 1 > vars->string_size - vars->string_used) {
    XOF_FAIL();
    return nullptr;
  }
  char *name = vars->string_table + vars->string_used;
  strcpy(name, prefix);
  strcat(name, symbol_name);
  const xof_size_type offset = vars->string_used;
  vars->string_used += len + 1;

  const int scnum = section != nullptr ? xof_section_target_index(section) : 0;
  const unsigned char sclass = (extra_flags & SYM_LOCAL) ? C_STAT : C_EXT;
  const xof *abfd = vars->abfd;
  const unsigned int index = vars->sym_index;

  external_syment *esym = vars->esym_table + index;
  put32(abfd, 0, esym->e.e.e_zeroes);
  put32(abfd, offset, esym->e.e.e_offset);
  put16(abfd, static_cast<uint16_t>(scnum), esym->e_scnum);
  esym->e_sclass[0] = sclass;

  coff_symbol_type *sym = vars->sym_cache + index;
  combined_entry_type *ent = vars->native_syms + index;
  // The normalised form: the name's address, and the free word naming the symbol.
  ent->u.syment.n_sclass = sclass;
  ent->u.syment.n_scnum = static_cast<int16_t>(scnum);
  ent->u.syment._n._n_n._n_offset = reinterpret_cast<uintptr_t>(name);
  ent->u.syment._n._n_n._n_zeroes = reinterpret_cast<uintptr_t>(sym);

  sym->the_xof = vars->abfd;
  sym->name = name;
  sym->section = section != nullptr ? section : xof_und_section_ptr;
  sym->flags = extra_flags | SYM_GLOBAL;
  sym->native = ent;

  vars->sym_table[index] = static_cast<int32_t>(index);
  vars->sym_ptr_table[index] = sym;
  vars->sym_index++;
  return sym;
}

asection *pe_ILF_make_a_section(pe_ILF_vars *vars, const char *name, unsigned int size,
                                flagword extra_flags) {
  asection *sec = xof_make_section_old_way(vars->abfd, name);
  if (sec == nullptr)
    return nullptr;
  flagword flags = SECT_CONTENTS_PRESENT | SECT_ALLOCATE | SECT_LOADABLE | SECT_GC_ROOT |
                   SECT_BUFFERED_CONTENTS | extra_flags;
  xof_set_section_flags(vars->abfd, sec, flags);
  sec->alignment_power = 2;
  xof_set_section_size(vars->abfd, sec, size);
  sec->contents = static_cast<xof_byte *>(carve(vars, size));
  if (!xof_section_set_target_index(sec, vars->sec_index++))
    return nullptr;
  auto *coff = static_cast<coff_section_tdata *>(carve(vars, sizeof(coff_section_tdata)));
  if (sec->contents == nullptr || coff == nullptr)
    return nullptr;
  sec->used_by_xof = coff;

  if (pe_ILF_make_a_symbol(vars, "", name, sec, SYM_LOCAL) == nullptr)
    return nullptr;
  coff->i = vars->sym_index - 1;
  return sec;
}

bool pe_ILF_make_a_symbol_reloc(pe_ILF_vars *vars, xof_vma address, xof_reloc_code_real_type code,
                                asymbol **sym, unsigned int sym_index) {
  if (vars->relcount >= ilf_max_relocs) {
    XOF_FAIL();
    return false;
  }
  reloc_howto_type *howto = vars->abfd->xvec->reloc_type_lookup(vars->abfd, code);
  if (howto == nullptr)
    return false;
  arelent *entry = vars->reltab + vars->relcount;
  internal_reloc *internal = vars->int_reltab + vars->relcount;
  entry->address = address;
  entry->addend = 0;
  entry->howto = howto;
  entry->sym_ptr_ptr = sym;
  internal->r_vaddr = address;
  internal->r_symndx = static_cast<int32_t>(sym_index);
  internal->r_type = static_cast<uint16_t>(howto->type);
  vars->relcount++;
  return true;
}

bool pe_ILF_make_a_reloc(pe_ILF_vars *vars, xof_vma address, xof_reloc_code_real_type code,
                         asection *sec) {
  const auto index = static_cast<unsigned int>(coff_section_data(sec)->i);
  return pe_ILF_make_a_symbol_reloc(vars, address, code, vars->sym_ptr_table + index, index);
}

// The pending relocations become the section's; later ones start after them.
bool pe_ILF_save_relocs(pe_ILF_vars *vars, asection *sec) {
  coff_section_tdata *coff = coff_section_data(sec);
  if (coff == nullptr)
    _xof_abort("peicode", __LINE__, "pe_ILF_save_relocs");
  if (!xof_section_set_relocation(sec, vars->reltab))
    return false;
  coff->relocs = vars->int_reltab;
  coff->keep_relocs = true;
  sec->reloc_count = vars->relcount;
  sec->flags |= SECT_HAS_RELOCS;
  vars->int_reltab += vars->relcount;
  vars->reltab += vars->relcount;
  vars->relcount = 0;
  return true;
}

// The name a by-name import asks the DLL for.
void import_name(const char *symbol_name, unsigned int name_type, char *out) {
  const char *name = symbol_name;
  if ((name_type == IMPORT_NAME_NOPREFIX || name_type == IMPORT_NAME_UNDECORATE) &&
      (name[0] == '_' || name[0] == '@' || name[0] == '?'))
    name++;
  strcpy(out, name);
  if (name_type == IMPORT_NAME_UNDECORATE)
    if (char *at = strchr(out, '@'))
      *at = '\0';
}

// The object becomes a memory object reading from the block.
bool switch_to_memory(pe_ILF_vars *vars) {
  xof *abfd = vars->abfd;
  auto *bim = static_cast<xof_in_memory *>(xof_malloc(sizeof(xof_in_memory)));
  if (bim == nullptr)
    return false;
  if (!xof_cache_close(abfd)) {
    free(bim);
    return false;
  }
  bim->size = vars->block_size;
  bim->buffer = vars->block;
  abfd->iostream = bim;
  abfd->flags |= OBJ_MEMORY_BACKED;
  abfd->where = 0;
  return true;
}

void publish_tables(pe_ILF_vars *vars) {
  xof *abfd = vars->abfd;
  coff_tdata *coff = coff_data(abfd);
  put32(abfd, vars->string_used, vars->string_table);
  coff->symbols = vars->sym_cache;
  abfd->symcount = vars->sym_index;
  coff->raw_syments = vars->native_syms;
  coff->raw_syment_count = vars->sym_index;
  coff->external_syms = vars->esym_table;
  coff->keep_syms = true;
  coff->conversion_table = vars->sym_table;
  coff->conv_table_size = static_cast<int32_t>(vars->sym_index);
  coff->strings = vars->string_table;
  coff->strings_len = vars->string_used;
  coff->keep_strings = true;
  coff->sym_filepos = 0;
  abfd->flags |= OBJ_HAS_SYMBOLS;
}

// The import lookup and address entries of a by-ordinal import.
template <class B> void put_ordinal_entries(pe_ILF_vars *vars, asection *id4, asection *id5,
                                            unsigned int ordinal) {
  for (asection *sec : {id4, id5}) {
    if constexpr (B::ilf_entry_size == 4) {
      put32(vars->abfd, ordinal | 0x80000000u, sec->contents);
    } else {
      put32(vars->abfd, ordinal, sec->contents);
      put32(vars->abfd, 0x80000000u, sec->contents + 4);
    }
  }
}

template <class B>
bool build_import_sections(pe_ILF_vars *vars, const char *symbol_name, unsigned int ordinal,
                           unsigned int import_type, unsigned int name_type) {
  asection *id4 = pe_ILF_make_a_section(vars, ".idata$4", B::ilf_entry_size, 0);
  asection *id5 = pe_ILF_make_a_section(vars, ".idata$5", B::ilf_entry_size, 0);
  if (id4 == nullptr || id5 == nullptr)
    return false;

  if (name_type == IMPORT_ORDINAL) {
    if (ordinal == 0) {
      _xof_error_handler("%B: ordinal 0 in Import Library Format header", vars->abfd);
      xof_set_error(xof_error_malformed_archive);
      return false;
    }
    put_ordinal_entries<B>(vars, id4, id5, ordinal);
  } else {
    const auto size = static_cast<unsigned int>(strlen(symbol_name) + 4);
    asection *id6 = pe_ILF_make_a_section(vars, ".idata$6", size, 0);
    if (id6 == nullptr)
      return false;
    id6->contents[0] = static_cast<xof_byte>(ordinal & 0xff);
    id6->contents[1] = static_cast<xof_byte>(ordinal >> 8);
    import_name(symbol_name, name_type, reinterpret_cast<char *>(id6->contents + 2));
    if (!pe_ILF_make_a_reloc(vars, 0, XOF_RELOC_RVA, id6))
      return false;
    if (!pe_ILF_save_relocs(vars, id4))
      return false;
    if (!pe_ILF_make_a_reloc(vars, 0, XOF_RELOC_RVA, id6))
      return false;
    if (!pe_ILF_save_relocs(vars, id5))
      return false;
  }

  // A data item is reached only through its address entry, so a program
  // names the entry.
  if (import_type != IMPORT_CODE)
    return pe_ILF_make_a_symbol(vars, "__imp_", symbol_name, id5, 0) != nullptr;
  const ilf_thunk *thunk = jtab;
  while (thunk->size != 0 && thunk->machine != vars->machine)
    thunk++;
  if (thunk->size == 0)
    _xof_abort("peicode", __LINE__, "pe_ILF_build_a_xof");
  asection *text = pe_ILF_make_a_section(vars, ".text", thunk->size, SECT_HOLDS_CODE);
  if (text == nullptr)
    return false;
  memcpy(text->contents, thunk->code, thunk->size);
  if (pe_ILF_make_a_symbol(vars, "__imp_", symbol_name, id5, 0) == nullptr)
    return false;
  const unsigned int imp_index = vars->sym_index - 1;
  if (!pe_ILF_make_a_symbol_reloc(vars, thunk->offset, B::ilf_thunk_reloc,
                                  vars->sym_ptr_table + imp_index, imp_index))
    return false;
  return pe_ILF_save_relocs(vars, text);
}

// The symbols an import defines and needs: the function of a code import,
// and for every import the DLL's descriptor, which puts the DLL in the
// import table.
bool add_import_symbols(pe_ILF_vars *vars, const char *symbol_name, char *source_dll,
                        unsigned int import_type) {
  asection *text = xof_get_section_by_name(vars->abfd, ".text");
  if (import_type == IMPORT_CODE &&
      pe_ILF_make_a_symbol(vars, "", symbol_name, text, SYM_EMIT_IN_PLACE | SYM_FUNC_TYPE) ==
          nullptr)
    return false;
  // The descriptor is named by the DLL without its extension.
  char *dot = strrchr(source_dll, '.');
  if (dot != nullptr)
    *dot = '\0';
  bool ok = pe_ILF_make_a_symbol(vars, "__IMPORT_DESCRIPTOR_", source_dll, nullptr, 0) != nullptr;
  if (dot != nullptr)
    *dot = '.';
  return ok;
}

template <class B>
xof_boolean pe_ILF_build_a_xof(xof *abfd, unsigned int machine, const char *symbol_name,
                               char *source_dll, unsigned int ordinal, unsigned int types) {
  const unsigned int import_type = types & 0x3;
  const unsigned int name_type = (types & 0x1c) >> 2;
  if (import_type == IMPORT_CONST) {
    _xof_error_handler("%B: Unhandled import type; %x", abfd, import_type);
    return false;
  }
  if (import_type > IMPORT_CONST) {
    _xof_error_handler("%B: Unrecognised import type; %x", abfd, import_type);
    return false;
  }
  if (name_type > IMPORT_NAME_UNDECORATE) {
    _xof_error_handler("%B: Unrecognised import name type; %x", abfd, name_type);
    return false;
  }

  pe_ILF_vars vars;
  if (!init_vars(&vars, abfd, machine, symbol_name, source_dll))
    return false;
  if (!build_import_sections<B>(&vars, symbol_name, ordinal, import_type, name_type)) {
    free(vars.block);
    return false;
  }

  internal_filehdr filehdr{};
  filehdr.f_magic = static_cast<uint16_t>(machine);
  filehdr.f_flags = F_LNNO | F_AR32WR;
  abfd->start_address = 0;
  if (!coff_set_arch_mach_hook<B>(abfd, &filehdr) ||
      pe_mkobject_hook<B>(abfd, &filehdr, nullptr) == nullptr ||
      !add_import_symbols(&vars, symbol_name, source_dll, import_type) ||
      !switch_to_memory(&vars)) {
    free(vars.block);
    return false;
  }
  // The block now belongs to the object's memory stream.
  publish_tables(&vars);
  return true;
}

constexpr uint16_t unhandled_machines[] = {0,     0x162, 0x166, 0x168, 0x184, 0x1a2, 0x1a6, 0x1c0,
                                           0x1c2, 0x200, 0x266, 0x268, 0x284, 0x366, 0x466};

template <class B> bool known_but_unhandled(unsigned int machine) {
  for (uint16_t m : unhandled_machines)
    if (m == machine)
      return true;
  return false;
}

} // namespace

template <class B> const xof_target *pe_ILF_object_p(xof *abfd) {
  unsigned char raw[ILF_HDRSZ] = {};
  const auto &hdr = *reinterpret_cast<const external_ILF_hdr *>(raw);
  // The signature has been read; the rest of the header follows.
  if (xof_bread(raw + 4, ILF_HDRSZ - 4, abfd) != ILF_HDRSZ - 4)
    return nullptr;

  const auto machine = static_cast<unsigned int>(get16(abfd, hdr.machine));
  if (machine != B::ilf_machine) {
    if (machine == B::ilf_other_machine) {
      // The other PE vector's member, which that vector reads: recognition
      // tries both, and the refusal is no fault of the member.
      xof_set_error(xof_error_wrong_format);
    } else if (known_but_unhandled<B>(machine)) {
      _xof_error_handler(
          "%B: Recognised but unhandled machine type (0x%x) in Import Library Format archive",
          abfd, machine);
      xof_set_error(xof_error_wrong_format);
    } else {
      _xof_error_handler("%B: Unrecognised machine type (0x%x) in Import Library Format archive",
                         abfd, machine);
      xof_set_error(xof_error_malformed_archive);
    }
    return nullptr;
  }

  const xof_size_type size = get32(abfd, hdr.size_of_data);
  if (size == 0) {
    _xof_error_handler("%B: size field is zero in Import Library Format header", abfd);
    xof_set_error(xof_error_malformed_archive);
    return nullptr;
  }
  // Names longer than the file cannot be read from it.
  const file_ptr filesize = xof_get_size(abfd);
  if (filesize > 0 && size > static_cast<xof_size_type>(filesize)) {
    xof_set_error(xof_error_file_truncated);
    return nullptr;
  }

  auto *ptr = static_cast<char *>(xof_alloc(abfd, size));
  if (ptr == nullptr)
    return nullptr;
  if (xof_bread(ptr, size, abfd) != size) {
    xof_release(abfd, ptr);
    return nullptr;
  }
  const char *symbol_name = ptr;
  char *source_dll = ptr + strnlen(ptr, size) + 1;
  if (ptr[size - 1] != '\0' || source_dll >= ptr + size) {
    _xof_error_handler("%B: string not null terminated in ILF object file.", abfd);
    xof_set_error(xof_error_malformed_archive);
    xof_release(abfd, ptr);
    return nullptr;
  }

  const auto ordinal = static_cast<unsigned int>(get16(abfd, hdr.ordinal_hint));
  const auto types = static_cast<unsigned int>(get16(abfd, hdr.type));
  // A failed build leaves the object as it found it.
  xof_preserve preserve;
  if (!xof_preserve_save(abfd, &preserve)) {
    xof_release(abfd, ptr);
    return nullptr;
  }
  if (!pe_ILF_build_a_xof<B>(abfd, machine, symbol_name, source_dll, ordinal, types)) {
    xof_preserve_restore(abfd, &preserve);
    xof_release(abfd, ptr);
    return nullptr;
  }
  xof_preserve_finish(abfd, &preserve);
  return abfd->xvec;
}

template const xof_target *pe_ILF_object_p<pe_i386_build>(xof *);
template const xof_target *pe_ILF_object_p<pe_x86_64_build>(xof *);
