// A readable dump of a PE image's private data: the file and optional
// headers, the data directories, the import and export tables, the function
// table and the base relocations.
#include "xof/pe-print.h"

#include <cstring>
#include <ctime>
#include <iterator>

#include "coff/pe.h"
#include "xof/xof-queries.h"

namespace pe_print {

// Fills data with the stored contents of a section. An empty section is a success with empty data,
// so callers must not take true to mean that there are bytes. On failure data is empty as well,
// which lets a caller ignore the result and have the getters return 0.
bool read_section(xof *abfd, asection *section, std::vector<xof_byte> &data) {
  data.clear();
  if (section->size == 0)
    return true;
  // Tables come from the file: a section size it cannot hold is refused before anything
  // is allocated for it.
  if ((section->flags & SECT_CONTENTS_PRESENT) == 0 ||
      !_xof_section_contents_fit_file(abfd, section, section->size))
    return false;
  data.assign(section->size, 0);
  if (!xof_get_section_contents(abfd, section, data.data(), 0, section->size)) {
    data.clear();
    return false;
  }
  return true;
}

namespace {
// Compares by subtraction, since offset + n could wrap round to a small number. Offsets are often
// made by subtracting a section start from an address in the file, so a bad address turns up here
// as a huge value.
bool inside(const std::vector<xof_byte> &data, xof_size_type offset, xof_size_type n) {
  return offset <= data.size() && data.size() - offset >= n;
}
} // namespace

// The getters read in the byte order of the target vector and give 0 when the value does not fit
// inside data. A 0 that is really stored looks the same; several table loops treat it as the end
// of their table.
xof_vma get16(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset) {
  return inside(data, offset, 2) ? abfd->xvec->xof_getx16(&data[offset]) : 0;
}
xof_vma get32(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset) {
  return inside(data, offset, 4) ? abfd->xvec->xof_getx32(&data[offset]) : 0;
}
xof_vma get64(xof *abfd, const std::vector<xof_byte> &data, xof_size_type offset) {
  return inside(data, offset, 8) ? abfd->xvec->xof_getx64(&data[offset]) : 0;
}

// Takes an absolute address, not an image-relative one, and returns the first match in list order.
// The difference is compared with the size so that a section near the top of the address space
// does not overflow. An empty section never matches.
asection *section_holding(xof *abfd, xof_vma addr) {
  for (asection *s = abfd->sections; s != nullptr; s = s->next)
    if (addr >= s->vma && addr - s->vma < s->size)
      return s;
  return nullptr;
}

void print_vma(xof *abfd, FILE *file, xof_vma value) { xof_fprintf_vma(abfd, file, value); }

} // namespace pe_print

using namespace pe_print;

namespace {

struct flag_name {
  unsigned int flag;
  const char *name;
};

// Bits without an entry here are not listed by name; they still show in the hexadecimal value
// printed above the list.
constexpr flag_name file_characteristics[] = {
    {0x1, "relocations stripped"},  {0x2, "executable"},
    {0x4, "line numbers stripped"}, {0x8, "symbols stripped"},
    {0x20, "large address aware"},  {0x80, "little endian"},
    {0x100, "32 bit words"},        {0x200, "debugging information removed"},
    {0x1000, "system file"},        {0x2000, "DLL"},
    {0x8000, "big endian"},
};

// Null stands for an unknown value; the caller then prints the number without a name. The
// subsystem lookup works the same way.
const char *magic_name(unsigned int magic) {
  switch (magic) {
  case IMAGE_NT_OPTIONAL_HDR_ROM_MAGIC:
    return "ROM";
  case PE32MAGIC:
    return "PE32";
  case PE32PMAGIC:
    return "PE32+";
  default:
    return nullptr;
  }
}

const char *subsystem_name(unsigned int subsystem) {
  switch (subsystem) {
  case 0:
    return "unspecified";
  case 1:
    return "NT native";
  case 2:
    return "Windows GUI";
  case 3:
    return "Windows CUI";
  case 7:
    return "POSIX CUI";
  case 9:
    return "Wince CUI";
  case 10:
    return "EFI application";
  case 11:
    return "EFI boot service driver";
  case 12:
    return "EFI runtime driver";
  case 13:
    return "SAL runtime driver";
  case 14:
    return "XBOX";
  default:
    return nullptr;
  }
}

// Indexed by directory number, so the order must follow the PE_ directory constants. Each slot
// needs a string, because the printer passes it to %s unchecked.
constexpr const char *dir_names[IMAGE_NUMBEROF_DIRECTORY_ENTRIES] = {
    "Export Directory [.edata (or where ever we found it)]",
    "Import Directory [parts of .idata]",
    "Resource Directory [.rsrc]",
    "Exception Directory [.pdata]",
    "Security Directory",
    "Base Relocation Directory [.reloc]",
    "Debug Directory",
    "Description Directory",
    "Special Directory",
    "Thread Storage Directory [.tls]",
    "Load Configuration Directory",
    "Bound Import Directory",
    "Import Address Table Directory",
    "Delay Import Directory",
    "CLR Runtime Header",
    "Reserved",
};

// Indexed by the 4-bit type of a fixup. There are 12 names for 16 possible types, so
// print_base_relocs tests the size and prints UNKNOWN for 12 to 15.
constexpr const char *base_reloc_names[] = {
    "ABSOLUTE", "HIGH",  "LOW",       "HIGHLOW",        "HIGHADJ", "MIPS_JMPADDR",
    "SECTION",  "REL32", "RESERVED1", "MIPS_JMPADDR16", "DIR64",   "HIGH3ADJ",
};

// Text of at most the bytes left in DATA from OFFSET, for "%.*s".
int text_room(const std::vector<xof_byte> &data, xof_size_type offset) {
  // The length stops at the first NUL or at the end of data, so a string with no terminator is cut
  // at the section end. An offset outside data gives 0.
  return offset < data.size()
             ? static_cast<int>(
                   strnlen(reinterpret_cast<const char *>(&data[offset]), data.size() - offset))
             : 0;
}
// Used with text_room for the same offset: the pointer may lead to unterminated text and must be
// printed with that precision. Outside data it is an empty string.
const char *text_at(const std::vector<xof_byte> &data, xof_size_type offset) {
  return offset < data.size() ? reinterpret_cast<const char *>(&data[offset]) : "";
}

void print_characteristics(FILE *file, xof *abfd) {
  // The flags come from the saved file header value and not from the general flags of the open
  // file.
  flagword flags = pe_data(abfd)->real_flags;
  fprintf(file, "\nCharacteristics 0x%x\n", flags);
  for (const flag_name &f : file_characteristics)
    if ((flags & f.flag) != 0)
      fprintf(file, "\t%s\n", f.name);
}

void print_timestamp(FILE *file, xof *abfd) {
  // The cast to unsigned keeps a stamp with its top bit set, such as 0x80000000, from being
  // widened to a negative time.
  time_t t = static_cast<uint32_t>(pe_data(abfd)->timestamp);
  const char *text = ctime(&t);
  // The text from ctime ends in a newline, so the format has none and the substitute text brings
  // its own.
  fprintf(file, "\nTime/Date\t\t%s", text != nullptr ? text : "(unknown)\n");
}

template <class B> void print_optional_header(FILE *file, xof *abfd) {
  const internal_extra_pe_aouthdr &i = pe_data(abfd)->pe_opthdr;
  // Cut to 16 bits, so that the value neither prints with extended sign bits nor misses its case
  // in the name lookup.
  unsigned int magic = static_cast<uint16_t>(i.Magic);
  fprintf(file, "Magic\t\t\t%04x", magic);
  if (const char *name = magic_name(magic))
    fprintf(file, "\t(%s)", name);
  fprintf(file, "\nMajorLinkerVersion\t%d\n", i.MajorLinkerVersion);
  fprintf(file, "MinorLinkerVersion\t%d\n", i.MinorLinkerVersion);
  fprintf(file, "SizeOfCode\t\t%08x\n", static_cast<unsigned int>(i.SizeOfCode));
  fprintf(file, "SizeOfInitializedData\t%08x\n",
          static_cast<unsigned int>(i.SizeOfInitializedData));
  fprintf(file, "SizeOfUninitializedData\t%08x\n",
          static_cast<unsigned int>(i.SizeOfUninitializedData));
  // The formats around print_vma calls leave the line open after the address, so the next format
  // starts with the newline. Fields added or moved here must keep that pairing.
  fprintf(file, "AddressOfEntryPoint\t");
  print_vma(abfd, file, i.AddressOfEntryPoint);
  fprintf(file, "\nBaseOfCode\t\t");
  print_vma(abfd, file, i.BaseOfCode);
  // The PE32+ optional header has no BaseOfData field; this is the one place where the two builds
  // print different fields.
  if (!B::pe32plus) {
    fprintf(file, "\nBaseOfData\t\t");
    print_vma(abfd, file, i.BaseOfData);
  }
  fprintf(file, "\nImageBase\t\t");
  print_vma(abfd, file, i.ImageBase);
  fprintf(file, "\nSectionAlignment\t%08x\n", static_cast<unsigned int>(i.SectionAlignment));
  fprintf(file, "FileAlignment\t\t%08x\n", static_cast<unsigned int>(i.FileAlignment));
  fprintf(file, "MajorOSystemVersion\t%d\n", i.MajorOperatingSystemVersion);
  fprintf(file, "MinorOSystemVersion\t%d\n", i.MinorOperatingSystemVersion);
  fprintf(file, "MajorImageVersion\t%d\n", i.MajorImageVersion);
  fprintf(file, "MinorImageVersion\t%d\n", i.MinorImageVersion);
  fprintf(file, "MajorSubsystemVersion\t%d\n", i.MajorSubsystemVersion);
  fprintf(file, "MinorSubsystemVersion\t%d\n", i.MinorSubsystemVersion);
  fprintf(file, "Win32Version\t\t%08x\n", static_cast<unsigned int>(i.Reserved1));
  fprintf(file, "SizeOfImage\t\t%08x\n", static_cast<unsigned int>(i.SizeOfImage));
  fprintf(file, "SizeOfHeaders\t\t%08x\n", static_cast<unsigned int>(i.SizeOfHeaders));
  fprintf(file, "CheckSum\t\t%08x\n", static_cast<unsigned int>(i.CheckSum));
  unsigned int subsystem = static_cast<uint16_t>(i.Subsystem);
  fprintf(file, "Subsystem\t\t%08x", subsystem);
  if (const char *name = subsystem_name(subsystem))
    fprintf(file, "\t(%s)", name);
  fprintf(file, "\nDllCharacteristics\t%08x\n", i.DllCharacteristics);
  fprintf(file, "SizeOfStackReserve\t");
  print_vma(abfd, file, i.SizeOfStackReserve);
  fprintf(file, "\nSizeOfStackCommit\t");
  print_vma(abfd, file, i.SizeOfStackCommit);
  fprintf(file, "\nSizeOfHeapReserve\t");
  print_vma(abfd, file, i.SizeOfHeapReserve);
  fprintf(file, "\nSizeOfHeapCommit\t");
  print_vma(abfd, file, i.SizeOfHeapCommit);
  fprintf(file, "\nLoaderFlags\t\t%08x\n", static_cast<unsigned int>(i.LoaderFlags));
  fprintf(file, "NumberOfRvaAndSizes\t%08x\n", static_cast<unsigned int>(i.NumberOfRvaAndSizes));
}

void print_data_directory(FILE *file, xof *abfd) {
  const internal_extra_pe_aouthdr &i = pe_data(abfd)->pe_opthdr;
  fprintf(file, "\nThe Data Directory\n");
  // All slots are printed, also empty ones and those beyond NumberOfRvaAndSizes.
  for (unsigned int j = 0; j < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; j++) {
    fprintf(file, "Entry %1x ", j);
    print_vma(abfd, file, i.DataDirectory[j].VirtualAddress);
    fprintf(file, " %08x ", static_cast<unsigned int>(i.DataDirectory[j].Size));
    fprintf(file, "%s\n", dir_names[j]);
  }
}

// The section of a data directory: the one holding its address, or, for an
// empty directory, the section of the conventional name when it has a size.
asection *directory_section(xof *abfd, unsigned int dir, const char *fallback,
                            xof_size_type *dataoff) {
  // On return dataoff is where the directory starts within the section. It stays 0 when the
  // section was found by name, as the table is then taken to start with the section.
  const internal_extra_pe_aouthdr &i = pe_data(abfd)->pe_opthdr;
  xof_vma addr = i.DataDirectory[dir].VirtualAddress;
  *dataoff = 0;
  // Only an entry with both address and size 0 counts as empty. One with an address that no
  // section holds returns null instead of trying the name, so that callers can report it.
  if (addr == 0 && i.DataDirectory[dir].Size == 0) {
    asection *s = xof_get_section_by_name(abfd, fallback);
    return s != nullptr && s->size != 0 ? s : nullptr;
  }
  // The directory address is image-relative. With an image base of 0x400000 and an address of
  // 0x5010, a section at 0x405000 is found and dataoff becomes 0x10.
  asection *s = section_holding(abfd, addr + i.ImageBase);
  if (s != nullptr)
    *dataoff = addr + i.ImageBase - s->vma;
  return s;
}

// One DLL's hint/name table, with the bound addresses when the first-thunk
// table differs from it.
template <class B>
void print_import_members(FILE *file, xof *abfd, const std::vector<xof_byte> &data, xof_vma adj,
                          xof_vma hint_addr, xof_vma time_stamp, xof_vma first_thunk) {
  const xof_vma image_base = pe_data(abfd)->pe_opthdr.ImageBase;
  constexpr unsigned int entsz = B::pe32plus ? 8 : 4;
  // The top bit of an entry marks an import by ordinal: bit 63 for 8-byte entries, bit 31 for
  // 4-byte ones. The shift is done in xof_vma because 1 << 63 does not fit an int.
  constexpr xof_vma ordinal_flag = static_cast<xof_vma>(1) << (8 * entsz - 1);
  fprintf(file, "\tvma:  Hint/Ord Member-Name Bound-To\n");

  const std::vector<xof_byte> *ft_data = &data;
  std::vector<xof_byte> other;
  // Wraps to a huge value when the thunk table lies before this section, which the size test below
  // then treats like a table beyond its end.
  xof_vma ft_off = first_thunk - adj;
  // The first-thunk table is worth showing only when a time stamp is set and the table is separate
  // from the hint table; otherwise the column would repeat the entry or mean nothing.
  bool show_bound = time_stamp != 0 && first_thunk != 0 && first_thunk != hint_addr;
  // The thunk table may lie in another section than the descriptors. Its contents are then read
  // into other, and the offset is worked out afresh against that section.
  if (show_bound && ft_off >= data.size()) {
    asection *ft_section = section_holding(abfd, first_thunk + image_base);
    if (ft_section == nullptr) {
      fprintf(file, "\nThere is a first thunk, but the section containing it could not be found\n");
      return;
    }
    // A failed read leaves other empty, so the bound addresses print as 0 while the names are
    // still listed.
    read_section(abfd, ft_section, other);
    ft_data = &other;
    ft_off = first_thunk + image_base - ft_section->vma;
  }
  xof_vma idx = hint_addr - adj;
  // j is a byte offset, not an index. It is shared by the hint table and the thunk table, whose
  // entries run in parallel. A zero entry ends the list, and so does the end of the contents.
  for (xof_vma j = 0; idx + j + entsz <= data.size(); j += entsz) {
    xof_vma member = entsz == 8 ? get64(abfd, data, idx + j) : get32(abfd, data, idx + j);
    if (member == 0)
      break;
    // For an ordinal import only the low 16 bits count: 0x80000011 is ordinal 17, and there is no
    // name to look up.
    if ((member & ordinal_flag) != 0) {
      fprintf(file, "\t%04lx\t %4lu  <none>", static_cast<unsigned long>(member),
              static_cast<unsigned long>(member & 0xffff));
    } else {
      // A named entry points at a 2-byte hint followed by the name. With adj 0x5000, an entry of
      // 0x5020 has its hint at offset 0x20 and its text at 0x22.
      xof_vma off = member - adj;
      fprintf(file, "\t%04lx\t %4d  %.*s", static_cast<unsigned long>(member),
              static_cast<int>(get16(abfd, data, off)), text_room(data, off + 2),
              text_at(data, off + 2));
    }
    if (show_bound) {
      xof_vma bound =
          entsz == 8 ? get64(abfd, *ft_data, ft_off + j) : get32(abfd, *ft_data, ft_off + j);
      fprintf(file, "\t%04lx", static_cast<unsigned long>(bound));
    }
    fprintf(file, "\n");
  }
}

template <class B> void print_imports(FILE *file, xof *abfd) {
  xof_size_type dataoff;
  asection *section = directory_section(abfd, PE_IMPORT_TABLE, ".idata", &dataoff);
  if (section == nullptr) {
    // An image without imports prints nothing. The message is kept for a directory that does give
    // an address which no section holds.
    if (pe_data(abfd)->pe_opthdr.DataDirectory[PE_IMPORT_TABLE].VirtualAddress != 0)
      fprintf(file,
              "\nThere is an import table, but the section containing it could not be found\n");
    return;
  }
  const xof_vma image_base = pe_data(abfd)->pe_opthdr.ImageBase;
  fprintf(file, "\nThere is an import table in %s at 0x%lx\n", section->name,
          static_cast<unsigned long>(section->vma + dataoff));
  fprintf(file, "\nThe Import Tables (interpreted %s section contents)\n", section->name);
  fprintf(file, " vma:            Hint    Time      Forward  DLL       First\n"
                "                 Table   Stamp     Chain    Name      Thunk\n");
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return;
  // Contents offsets from image-relative addresses.
  xof_vma adj = section->vma - image_base;
  // Descriptors are 20 bytes, five 32-bit words. The walk is limited by the section contents and
  // not by the size in the directory entry.
  for (xof_size_type i = dataoff; i + 20 <= data.size(); i += 20) {
    xof_vma hint_addr = get32(abfd, data, i);
    xof_vma time_stamp = get32(abfd, data, i + 4);
    xof_vma forward_chain = get32(abfd, data, i + 8);
    xof_vma dll_name = get32(abfd, data, i + 12);
    xof_vma first_thunk = get32(abfd, data, i + 16);
    fprintf(file, " %08lx\t%08lx %08lx %08lx %08lx %08lx\n", static_cast<unsigned long>(i + adj),
            static_cast<unsigned long>(hint_addr), static_cast<unsigned long>(time_stamp),
            static_cast<unsigned long>(forward_chain), static_cast<unsigned long>(dll_name),
            static_cast<unsigned long>(first_thunk));
    // The terminating descriptor is recognised after its row has been printed, so the listing
    // shows it too.
    if (hint_addr == 0 && first_thunk == 0)
      break;
    // A name address below the section start wraps to a large offset, so this one test covers both
    // sides. The walk stops there, since the rest of the table is unlikely to make sense.
    if (dll_name - adj >= data.size())
      break;
    fprintf(file, "\n\tDLL Name: %.*s\n", text_room(data, dll_name - adj),
            text_at(data, dll_name - adj));
    // Without a hint table no members are listed, not even from the first-thunk table; the
    // descriptor row and the DLL name still appear.
    if (hint_addr != 0)
      print_import_members<B>(file, abfd, data, adj, hint_addr, time_stamp, first_thunk);
    fprintf(file, "\n");
  }
}

// Filled by position in read_export_directory, so the order of the members is tied to that
// initialiser. The name and the three table addresses are image-relative.
struct export_directory {
  xof_vma flags, time_stamp, major, minor, name, base, num_functions, num_names, eat_addr, npt_addr,
      ot_addr;
};

export_directory read_export_directory(xof *abfd, const std::vector<xof_byte> &data,
                                       xof_size_type off) {
  // Reads the fixed 40-byte directory. The versions at offsets 8 and 10 are 16 bits wide, the
  // other fields 32. The caller has already checked that 40 bytes fit at this offset.
  return {get32(abfd, data, off),      get32(abfd, data, off + 4),  get16(abfd, data, off + 8),
          get16(abfd, data, off + 10), get32(abfd, data, off + 12), get32(abfd, data, off + 16),
          get32(abfd, data, off + 20), get32(abfd, data, off + 24), get32(abfd, data, off + 28),
          get32(abfd, data, off + 32), get32(abfd, data, off + 36)};
}

void print_export_tables(FILE *file, xof *abfd, const std::vector<xof_byte> &data,
                         const export_directory &edt, xof_vma adj, xof_vma export_rva,
                         xof_vma export_size) {
  fprintf(file, "\nExport Address Table -- Ordinal Base %ld\n", static_cast<long>(edt.base));
  // The entry count comes from the file and may be far too large; the offset test ends the loop at
  // the end of the contents.
  for (xof_vma i = 0; i < edt.num_functions; i++) {
    xof_vma off = edt.eat_addr - adj + i * 4;
    if (off + 4 > data.size())
      break;
    xof_vma eat_member = get32(abfd, data, off);
    // A zero entry is an ordinal nobody uses. It is skipped but still counts, since the index plus
    // the base is the ordinal: with base 1, index 3 is ordinal 4.
    if (eat_member == 0)
      continue;
    // An address inside the export directory itself is not code but the text of a forwarder. With
    // the directory at 0x6000 and a size of 0x200, 0x6150 is a forwarder and 0x1000 an ordinary
    // export.
    if (eat_member >= export_rva && eat_member - export_rva < export_size)
      fprintf(file, "\t[%4ld] +base[%4ld] %04lx Forwarder RVA -- %.*s\n", static_cast<long>(i),
              static_cast<long>(i + edt.base), static_cast<unsigned long>(eat_member),
              text_room(data, eat_member - adj), text_at(data, eat_member - adj));
    else
      fprintf(file, "\t[%4ld] +base[%4ld] %04lx Export RVA\n", static_cast<long>(i),
              static_cast<long>(i + edt.base), static_cast<unsigned long>(eat_member));
  }
  fprintf(file, "\n[Ordinal/Name Pointer] Table\n");
  // Two parallel tables: 4-byte name addresses and 2-byte ordinals. The stored ordinal is an index
  // into the address table, so the base is added to get the one callers use.
  for (xof_vma i = 0; i < edt.num_names; i++) {
    xof_vma npt = edt.npt_addr - adj + i * 4;
    xof_vma ot = edt.ot_addr - adj + i * 2;
    if (npt + 4 > data.size() || ot + 2 > data.size())
      break;
    xof_vma name = get32(abfd, data, npt) - adj;
    fprintf(file, "\t[%4ld] %.*s\n", static_cast<long>(get16(abfd, data, ot) + edt.base),
            text_room(data, name), text_at(data, name));
  }
}

void print_exports(FILE *file, xof *abfd) {
  const internal_extra_pe_aouthdr &opt = pe_data(abfd)->pe_opthdr;
  xof_size_type dataoff;
  asection *section = directory_section(abfd, PE_EXPORT_TABLE, ".edata", &dataoff);
  if (section == nullptr) {
    if (opt.DataDirectory[PE_EXPORT_TABLE].VirtualAddress != 0)
      fprintf(file,
              "\nThere is an export table, but the section containing it could not be found\n");
    return;
  }
  // Taken as unsigned, so a stored size with the top bit set becomes a large number that fails the
  // check below and not a negative one.
  xof_vma datasize = static_cast<uint32_t>(opt.DataDirectory[PE_EXPORT_TABLE].Size);
  // The same condition under which directory_section went by name. There is no stated size in that
  // case, so the whole section is used.
  if (opt.DataDirectory[PE_EXPORT_TABLE].VirtualAddress == 0 && datasize == 0)
    datasize = section->size;
  // Forty bytes are the fixed part of the directory. The offset is compared first so that the
  // subtraction after it cannot wrap.
  if (datasize < 40 || dataoff > section->size || section->size - dataoff < datasize) {
    fprintf(file, "\nThere is an export table in %s, but it does not fit into that section\n",
            section->name);
    return;
  }
  fprintf(file, "\nThere is an export table in %s at 0x%lx\n", section->name,
          static_cast<unsigned long>(section->vma + dataoff));
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return;
  export_directory edt = read_export_directory(abfd, data, dataoff);
  // Subtracting this from an image-relative address gives an offset into data: with the section at
  // image offset 0x6000, address 0x6028 is offset 0x28.
  xof_vma adj = section->vma - opt.ImageBase;

  fprintf(file, "\nThe Export Tables (interpreted %s section contents)\n\n", section->name);
  fprintf(file, "Export Flags \t\t\t%lx\n", static_cast<unsigned long>(edt.flags));
  fprintf(file, "Time/Date stamp \t\t%lx\n", static_cast<unsigned long>(edt.time_stamp));
  fprintf(file, "Major/Minor \t\t\t%d/%d\n", static_cast<int>(edt.major),
          static_cast<int>(edt.minor));
  fprintf(file, "Name \t\t\t\t");
  print_vma(abfd, file, edt.name);
  fprintf(file, " %.*s\n", text_room(data, edt.name - adj), text_at(data, edt.name - adj));
  fprintf(file, "Ordinal Base \t\t\t%ld\n", static_cast<long>(edt.base));
  fprintf(file, "Number in:\n");
  fprintf(file, "\tExport Address Table \t\t%08lx\n",
          static_cast<unsigned long>(edt.num_functions));
  fprintf(file, "\t[Name Pointer/Ordinal] Table\t%08lx\n",
          static_cast<unsigned long>(edt.num_names));
  fprintf(file, "Table Addresses\n");
  fprintf(file, "\tExport Address Table \t\t");
  print_vma(abfd, file, edt.eat_addr);
  fprintf(file, "\n\tName Pointer Table \t\t");
  print_vma(abfd, file, edt.npt_addr);
  fprintf(file, "\n\tOrdinal Table \t\t\t");
  print_vma(abfd, file, edt.ot_addr);
  fprintf(file, "\n");
  // The start and size of the directory go along because they tell forwarders from ordinary
  // exports.
  print_export_tables(file, abfd, data, edt, adj, section->vma + dataoff - opt.ImageBase, datasize);
}

// The function table of a build without a printer of its own: 20-byte entries.
void print_pdata(FILE *file, xof *abfd) {
  asection *section = xof_get_section_by_name(abfd, ".pdata");
  constexpr unsigned int onaline = 20;
  if (section == nullptr || section->size == 0)
    return;
  fprintf(file, "\nThe Function Table (interpreted .pdata section contents)\n");
  fprintf(file, " vma:\t\t\tBegin    End      EH       EH       PrologEnd\n"
                "     \t\t\tAddress  Address  Handler  Data     Address\n");
  // Only a warning: 50 bytes print two entries, and the loop leaves out the last 10 bytes.
  if (section->size % onaline != 0)
    fprintf(file, "Warning, .pdata section size (%ld) is not a multiple of %d\n",
            static_cast<long>(section->size), onaline);
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return;
  // The five words are printed as stored, with no image base added. An entry of five zeros is
  // taken as padding after the table.
  for (xof_size_type i = 0; i + onaline <= data.size(); i += onaline) {
    xof_vma f[5];
    for (int k = 0; k < 5; k++)
      f[k] = get32(abfd, data, i + 4 * k);
    if ((f[0] | f[1] | f[2] | f[3] | f[4]) == 0)
      break;
    fprintf(file, " ");
    print_vma(abfd, file, i + section->vma);
    fprintf(file, ":\t");
    for (int k = 0; k < 5; k++) {
      print_vma(abfd, file, f[k]);
      fprintf(file, k < 4 ? " " : "\n");
    }
  }
}

void print_base_relocs(FILE *file, xof *abfd) {
  asection *section = xof_get_section_by_name(abfd, ".reloc");
  // A section without stored contents has nothing to interpret, so it is left before the heading
  // is printed.
  if (section == nullptr || section->size == 0 || (section->flags & SECT_CONTENTS_PRESENT) == 0)
    return;
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return;
  fprintf(file, "\n\nPE File Base Relocations (interpreted .reloc section contents)\n");
  // Chunks differ in length, so the step is taken at the bottom from the size each one states.
  for (xof_size_type i = 0; i + 8 <= data.size();) {
    xof_vma virtual_address = get32(abfd, data, i);
    xof_vma size = get32(abfd, data, i + 4);
    // The stated size includes the 8-byte chunk header. A smaller value is not a chunk, and a size
    // of 0 would keep the loop at the same place for ever.
    if (size < 8)
      break;
    // A chunk size of 12 leaves 4 bytes, or two 2-byte fixups.
    xof_vma number = (size - 8) / 2;
    fprintf(file, "\nVirtual Address: %08lx Chunk size %ld (0x%lx) Number of fixups %ld\n",
            static_cast<unsigned long>(virtual_address), static_cast<long>(size),
            static_cast<unsigned long>(size), static_cast<long>(number));
    // A chunk may claim more fixups than the section has left, so the end of data limits the loop
    // as well.
    for (xof_vma j = 0; j < number && i + 8 + 2 * j + 2 <= data.size(); j++) {
      // An entry of 0xa018 is type 10, DIR64, at offset 0x18; with a virtual address of 0x3000 the
      // place it patches is shown as 0x3018.
      unsigned int e = static_cast<unsigned int>(get16(abfd, data, i + 8 + 2 * j));
      unsigned int off = e & 0xfff;
      unsigned int t = (e >> 12) & 0xf;
      const char *name = t < std::size(base_reloc_names) ? base_reloc_names[t] : "UNKNOWN";
      fprintf(file, "\treloc %4d offset %4x [%4lx] %s", static_cast<int>(j), off,
              static_cast<unsigned long>(off + virtual_address), name);
      // HIGHADJ takes the following entry as its parameter. It is printed on the same line and
      // stepped over, or it would be decoded as a fixup of its own. The number in the chunk
      // heading counts both.
      if (t == 4 && j + 1 < number) {
        j++;
        fprintf(file, " (%4x)", static_cast<unsigned int>(get16(abfd, data, i + 8 + 2 * j)));
      }
      fprintf(file, "\n");
    }
    // Moves on by the stated size and not by the fixups printed. It is at least 8 here, so the
    // loop always advances.
    i += size;
  }
}

} // namespace

// Prints each part in turn and returns true whatever they find: a table that is missing or cannot
// be read only shortens the dump. The stream arrives as void * and is passed on unchanged to the
// back-end printer.
template <class B> xof_boolean peigen<B>::print_private_xof_data_common(xof *abfd, void *vfile) {
  auto file = static_cast<FILE *>(vfile);
  print_characteristics(file, abfd);
  print_timestamp(file, abfd);
  print_optional_header<B>(file, abfd);
  print_data_directory(file, abfd);
  print_imports<B>(file, abfd);
  print_exports(file, abfd);
  const xof_coff_backend_data *bed = coff_backend_info(abfd);
  // A back end can supply a printer for its own function-table layout. Without one, the 20-byte
  // form above is assumed.
  if (bed->_xof_coff_print_pdata != nullptr)
    bed->_xof_coff_print_pdata(abfd, vfile);
  else
    print_pdata(file, abfd);
  print_base_relocs(file, abfd);
  return true;
}

// The template body is visible only in this source, so both builds are instantiated here for
// callers elsewhere to link against. A further build needs a line here and one below.
template xof_boolean peigen<pe_i386_build>::print_private_xof_data_common(xof *, void *);
template xof_boolean peigen<pe_x86_64_build>::print_private_xof_data_common(xof *, void *);

// Gives the member function a plain function form, with the same arguments and result.
template <class B> xof_boolean pe_print_private_xof_data(xof *abfd, void *vfile) {
  return peigen<B>::print_private_xof_data_common(abfd, vfile);
}

template xof_boolean pe_print_private_xof_data<pe_i386_build>(xof *, void *);
template xof_boolean pe_print_private_xof_data<pe_x86_64_build>(xof *, void *);
