// The function tables of PE images: the x64 table with its unwind data, and
// the Windows CE compressed table.
#include <cstring>
#include <iterator>

#include "xof/pe-print.h"

using namespace pe_print;

namespace {

// Indexed by the 4-bit register number of an unwind code or of the frame-register nibble, so the
// order is the hardware numbering (rcx is 1, rbp is 5) and must not be sorted. All sixteen values
// have a name, so no range check is needed at the uses.
constexpr const char *unwind_registers[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp",
                                              "rsi", "rdi", "r8",  "r9",  "r10", "r11",
                                              "r12", "r13", "r14", "r15"};

// Indexed by the whole flags value and not by bit: 3 is the combination of both handler bits and 4
// is the chained form. Values from 5 up have no name, and the caller checks the size before it
// indexes.
constexpr const char *unwind_flag_names[] = {
    "UNW_FLAG_NHANDLER", "UNW_FLAG_EHANDLER", "UNW_FLAG_UHANDLER",
    "UNW_FLAG_FHANDLER = (UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER)", "UNW_FLAG_CHAININFO"};

constexpr unsigned int unw_flag_ehandler = 1;
constexpr unsigned int unw_flag_uhandler = 2;
constexpr unsigned int unw_flag_chaininfo = 4;

// Image-relative addresses in the tables become absolute ones by adding this; section addresses
// become image-relative by subtracting it.
xof_vma image_base(xof *abfd) { return pe_data(abfd)->pe_opthdr.ImageBase; }

// The unwind codes of one unwind-data record, newest first; an unknown
// operation ends the list.
void print_unwind_codes(FILE *file, xof *abfd, const std::vector<xof_byte> &data,
                        xof_size_type codes, unsigned int count, unsigned int frame_reg,
                        unsigned int frame_offset) {
  // The count is the number of 2-byte slots, not of operations. An operation with operand slots
  // moves the index on by itself at the bottom of the loop.
  for (unsigned int i = 0; i < count; i++) {
    xof_size_type at = codes + 2 * i;
    unsigned int prolog_offset = data[at];
    // The second byte packs the operation in its low nibble and its operand in the high one: 0x52
    // is operation 2 with info 5, an allocation of (5 + 1) * 8 = 48 bytes.
    unsigned int op = data[at + 1] & 0xf;
    unsigned int info = data[at + 1] >> 4;
    // Slots an operation takes after its own.
    unsigned int extra = op == 1                           ? (info == 0 ? 1 : 2)
                         : (op == 4 || op == 6 || op == 8) ? 1
                         : (op == 5 || op == 7 || op == 9) ? 2
                                                           : 0;
    // The number of slots an unknown operation takes is not known either, so the codes after it
    // could not be lined up and the listing stops.
    if (op > 10) {
      fprintf(file, "\t contains unknown code (%u).\n", op);
      return;
    }
    // The operand slots must lie inside the count too. With 3 slots, an operation at index 1 that
    // needs 2 more would reach index 3, and is reported as truncated.
    if (i + extra >= count) {
      fprintf(file, "\t  pc+0x%02x: truncated unwind code\n", prolog_offset);
      return;
    }
    // Both readings of the operand are fetched before the operation is known. For an operation
    // without operand slots they hold unrelated bytes, or 0 past the end of the data, and are not
    // used.
    xof_vma slot16 = get16(abfd, data, at + 2);
    xof_vma slot32 = get32(abfd, data, at + 2);
    fprintf(file, "\t  pc+0x%02x: ", prolog_offset);
    switch (op) {
    case 0:
      fprintf(file, "push %s", unwind_registers[info]);
      break;
    // With info 0 the size is one slot counted in 8-byte units, so a slot of 0x20 gives 0x100
    // bytes; otherwise two slots hold the size in bytes, unscaled.
    case 1:
      fprintf(file, "alloc large area: rsp = rsp - 0x%lx",
              static_cast<unsigned long>(info == 0 ? slot16 * 8 : slot32));
      break;
    case 2:
      fprintf(file, "alloc small area: rsp = rsp - 0x%x", (info + 1) * 8);
      break;
    case 3:
      fprintf(file, "FPReg: %s = rsp + 0x%x", unwind_registers[frame_reg], frame_offset * 16);
      break;
    // Operations 4, 6 and 8 are the short forms with a scaled 16-bit offset; 5, 7 and 9 are the
    // far forms, whose 32-bit offset is already in bytes. The xmm short form scales by 16 instead
    // of 8.
    case 4:
    case 5:
      fprintf(file, "save %s at rsp + 0x%lx", unwind_registers[info],
              static_cast<unsigned long>(op == 4 ? slot16 * 8 : slot32));
      break;
    case 6:
    case 7:
      fprintf(file, "save mm%u at rsp + 0x%lx", info,
              static_cast<unsigned long>(op == 6 ? slot16 * 8 : slot32));
      break;
    case 8:
    case 9:
      fprintf(file, "save xmm%u at rsp + 0x%lx", info,
              static_cast<unsigned long>(op == 8 ? slot16 * 16 : slot32));
      break;
    case 10:
      fprintf(file, "interrupt entry (SS, old RSP, EFLAGS, CS, RIP%s)",
              info != 0 ? ", ErrorCode" : "");
      break;
    }
    fprintf(file, "\n");
    // Skips the operand slots, which would otherwise be decoded as operations. A large allocation
    // with info 1 at index 0 is followed by the operation at index 3.
    i += extra;
  }
}

// What follows the codes: a handler with its data, or the chained entry.
void print_unwind_tail(FILE *file, xof *abfd, const std::vector<xof_byte> &data, xof_size_type at,
                       unsigned int flags) {
  // The chained form is tested first, since the same bytes then hold a function entry of three
  // image-relative words (begin, end, unwind data) and no handler address.
  if ((flags & unw_flag_chaininfo) != 0) {
    fprintf(file, "\tChained function entry: begin ");
    print_vma(abfd, file, get32(abfd, data, at) + image_base(abfd));
    fprintf(file, ", end ");
    print_vma(abfd, file, get32(abfd, data, at + 4) + image_base(abfd));
    fprintf(file, ", unwind data ");
    print_vma(abfd, file, get32(abfd, data, at + 8) + image_base(abfd));
    fprintf(file, "\n");
    return;
  }
  unsigned int handlers = flags & (unw_flag_ehandler | unw_flag_uhandler);
  // Nothing follows the codes when no handler bit is set. A record cut off before the handler
  // address ends quietly here, because the getters would otherwise supply a 0 that prints as the
  // image base.
  if (handlers == 0 || at + 4 > data.size())
    return;
  xof_vma handler = get32(abfd, data, at) + image_base(abfd);
  if (handlers == (unw_flag_ehandler | unw_flag_uhandler)) {
    fprintf(file, "\tFrame handler: ");
    print_vma(abfd, file, handler);
    fprintf(file, ", argument 0x%lx\n", static_cast<unsigned long>(get32(abfd, data, at + 4)));
    return;
  }
  if (handlers == unw_flag_uhandler) {
    fprintf(file, "\tTermination handler: ");
    print_vma(abfd, file, handler);
    fprintf(file, "\n");
    return;
  }
  fprintf(file, "\tException handler: ");
  print_vma(abfd, file, handler);
  // With the exception bit alone, the data after the handler address is read as a count and then
  // 16-byte records of four words.
  xof_vma count = get32(abfd, data, at + 4);
  fprintf(file, "\n\tScope table (%lu entries):\n", static_cast<unsigned long>(count));
  // The count comes from the file, so the end of the section contents limits the loop as well.
  // Record k ends at at + 8 + 16 * (k + 1); the heading may therefore announce more entries than
  // are listed.
  for (xof_vma k = 0; k < count && at + 8 + 16 * (k + 1) <= data.size(); k++) {
    xof_size_type e = at + 8 + 16 * k;
    fprintf(file, "\t  begin 0x%lx end 0x%lx handler 0x%lx target 0x%lx\n",
            static_cast<unsigned long>(get32(abfd, data, e)),
            static_cast<unsigned long>(get32(abfd, data, e + 4)),
            static_cast<unsigned long>(get32(abfd, data, e + 8)),
            static_cast<unsigned long>(get32(abfd, data, e + 12)));
  }
}

} // namespace

// Tests one named section against an image-relative address, using its virtual size. With an image
// base of 0x140000000, a section at 0x140003000 and a virtual size of 0x200, it accepts 0x3000 to
// 0x31ff. A match does not promise that the file holds contents at that address, so callers must
// check the offset again.
asection *pex64_get_section_by_rva(xof *abfd, xof_vma addr, const char *sec_name) {
  asection *section = xof_get_section_by_name(abfd, sec_name);
  if (section == nullptr || pei_section_data(section) == nullptr)
    return nullptr;
  xof_vma vsize = pei_section_data(section)->virt_size;
  xof_vma start = section->vma - image_base(abfd);
  if (addr >= start && addr - start < vsize)
    return section;
  return nullptr;
}

// Here addr is image-relative but pc_addr is already absolute. A malformed record prints a message
// and still returns true; false means that the section contents could not be read.
xof_boolean pex64_dump_xdata(FILE *file, xof *abfd, xof_vma addr, xof_vma pc_addr) {
  asection *section = nullptr;
  // The first section in this order that covers the address wins; later names are not looked up
  // once one is found.
  for (const char *name : {".rdata", ".data", ".xdata"})
    if (section == nullptr)
      section = pex64_get_section_by_rva(abfd, addr, name);
  if (section == nullptr) {
    // An address inside .pdata itself points at another function entry and not at an unwind
    // record, so it is only named and not decoded.
    if (pex64_get_section_by_rva(abfd, addr, ".pdata") != nullptr) {
      fprintf(file, "\t Shares information with pdata element at 0x");
      print_vma(abfd, file, addr + image_base(abfd));
      fprintf(file, ".\n");
    }
    return true;
  }
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return false;
  // Cannot go below zero, because the lookup has shown that the address is not before the section.
  // It can pass the end of the contents when the virtual size is larger than the stored size,
  // hence the test for the 4 header bytes.
  xof_size_type off = addr + image_base(abfd) - section->vma;
  if (off + 4 > data.size()) {
    fprintf(file, "\tUnwind data lies beyond the contents of %s.\n", section->name);
    return true;
  }
  // Header bytes are packed: a first byte of 0x21 means version 1 with flags 4, and a fourth byte
  // of 0x25 means frame register 5 (rbp) with offset 2, printed as 0x20.
  unsigned int version = data[off] & 7;
  unsigned int flags = data[off] >> 3;
  unsigned int prologue = data[off + 1];
  unsigned int count = data[off + 2];
  unsigned int frame_reg = data[off + 3] & 0xf;
  unsigned int frame_offset = data[off + 3] >> 4;
  if (version != 1) {
    fprintf(file, "\tVersion %u (unknown).\n", version);
    return true;
  }
  fprintf(file, "\tFunction at 0x");
  print_vma(abfd, file, pc_addr);
  fprintf(file, ": version 1, flags %u", flags);
  if (flags < std::size(unwind_flag_names))
    fprintf(file, " (%s)", unwind_flag_names[flags]);
  fprintf(file, ".\n\tPrologue size: %u, frame register: %s, frame offset: 0x%x, %u unwind codes\n",
          prologue, frame_reg == 0 ? "CFA" : unwind_registers[frame_reg], frame_offset * 16, count);
  // The code array is padded to an even number of slots. Three codes occupy four slots, so the
  // tail starts 8 bytes after the codes and not 6. The padded number is used for the bounds and
  // the tail, the plain count for decoding.
  unsigned int slots = (count + 1) & ~1u;
  xof_size_type codes = off + 4;
  if (codes + 2 * static_cast<xof_size_type>(slots) > data.size()) {
    fprintf(file, "\tUnwind codes lie beyond the contents of %s.\n", section->name);
    return true;
  }
  print_unwind_codes(file, abfd, data, codes, count, frame_reg, frame_offset);
  print_unwind_tail(file, abfd, data, codes + 2 * slots, flags);
  return true;
}

xof_boolean pex64_xof_print_pdata(xof *abfd, void *vfile) {
  auto file = static_cast<FILE *>(vfile);
  constexpr unsigned int onaline = 12;
  asection *pdata = xof_get_section_by_name(abfd, ".pdata");
  if (pdata == nullptr || pei_section_data(pdata) == nullptr)
    return true;
  // The virtual size leaves out file padding after the last entry. It is cut down to the contents
  // read below, as it may also be the larger of the two.
  xof_size_type stop = pei_section_data(pdata)->virt_size;
  if (stop % onaline != 0)
    fprintf(file, "warning: .pdata section size (%ld) is not a multiple of %d\n",
            static_cast<long>(stop), onaline);
  fprintf(file, "\nThe Function Table (interpreted .pdata section contents)\n");
  fprintf(file, " vma:\t\t\tBeginAddress\t EndAddress\t  UnwindData\n");
  std::vector<xof_byte> data;
  if (!read_section(abfd, pdata, data))
    return false;
  if (stop > data.size())
    stop = data.size();
  // An incomplete entry at the end is left out: 28 bytes give two entries. An entry of three zero
  // words ends the table early.
  for (xof_size_type i = 0; i + onaline <= stop; i += onaline) {
    xof_vma begin = get32(abfd, data, i);
    xof_vma end = get32(abfd, data, i + 4);
    xof_vma unwind = get32(abfd, data, i + 8);
    if (begin == 0 && end == 0 && unwind == 0)
      break;
    fprintf(file, " ");
    print_vma(abfd, file, i + pdata->vma);
    fprintf(file, ":\t");
    print_vma(abfd, file, begin + image_base(abfd));
    fprintf(file, " ");
    print_vma(abfd, file, end + image_base(abfd));
    fprintf(file, " ");
    print_vma(abfd, file, unwind & ~static_cast<xof_vma>(1));
    fprintf(file, "\n");
    // A set low bit marks the third word as the address of another table entry instead of unwind
    // data, so the bit is cleared before the address is used.
    if ((unwind & 1) != 0) {
      fprintf(file, "\t shares information with pdata element at 0x");
      print_vma(abfd, file, (unwind & ~static_cast<xof_vma>(1)) + image_base(abfd));
      fprintf(file, "\n");
    } else {
      // The result is not looked at: a failed read of the unwind section loses only the details,
      // and the table goes on.
      pex64_dump_xdata(file, abfd, unwind, begin + image_base(abfd));
    }
  }
  return true;
}

namespace {

// 8-byte entries: the start of a function and a packed word of prologue
// length, function length, a 32-bit flag and an exception flag.
xof_boolean print_ce_compressed_pdata(xof *abfd, void *vfile) {
  auto file = static_cast<FILE *>(vfile);
  constexpr unsigned int onaline = 8;
  // This printer goes by the stored section size and needs no PE section data, unlike the x64 one.
  asection *section = xof_get_section_by_name(abfd, ".pdata");
  if (section == nullptr || section->size == 0)
    return true;
  fprintf(file, "\nThe Function Table (interpreted .pdata section contents)\n");
  fprintf(file, " vma:\t\tBegin    Prolog   Function Flags    Exception EH\n"
                "     \t\tAddress  Length   Length   32b exc  Handler   Data\n");
  std::vector<xof_byte> data;
  if (!read_section(abfd, section, data))
    return false;
  // The code section is needed only for handler words. If it is missing they are left out; if it
  // cannot be read its contents stay empty and the handler words print as 0.
  asection *text = xof_get_section_by_name(abfd, ".text");
  std::vector<xof_byte> text_data;
  if (text != nullptr)
    read_section(abfd, text, text_data);
  for (xof_size_type i = 0; i + onaline <= data.size(); i += onaline) {
    xof_vma begin = get32(abfd, data, i);
    xof_vma other = get32(abfd, data, i + 4);
    if (begin == 0 && other == 0)
      break;
    // For example 0x40001203 unpacks to prologue length 3, function length 0x12, 32-bit flag 1 and
    // exception flag 0.
    unsigned int prolog_length = other & 0xff;
    unsigned int function_length = (other >> 8) & 0x3fffff;
    unsigned int flag32 = (other >> 30) & 1;
    unsigned int exception_flag = (other >> 31) & 1;
    fprintf(file, " ");
    print_vma(abfd, file, i + section->vma);
    fprintf(file, ":\t");
    print_vma(abfd, file, begin);
    fprintf(file, " %08x %08x %1u %1u", prolog_length, function_length, flag32, exception_flag);
    // The handler and its data lie in the 8 bytes before the function.
    if (exception_flag != 0 && text != nullptr && begin >= text->vma + 8) {
      // The test above keeps this subtraction from wrapping. A function 0x1000 bytes into the
      // section has its handler at offset 0xff8 and the handler data at 0xffc.
      xof_size_type at = begin - 8 - text->vma;
      fprintf(file, "\t");
      print_vma(abfd, file, get32(abfd, text_data, at));
      fprintf(file, " ");
      print_vma(abfd, file, get32(abfd, text_data, at + 4));
    }
    fprintf(file, "\n");
  }
  return true;
}

} // namespace

// Both entry points have the signature of the function-table hook that
// print_private_xof_data_common calls, and share one printer.
xof_boolean _xof_pe_print_ce_compressed_pdata(xof *abfd, void *vfile) {
  return print_ce_compressed_pdata(abfd, vfile);
}

xof_boolean _xof_pex64_print_ce_compressed_pdata(xof *abfd, void *vfile) {
  return print_ce_compressed_pdata(abfd, vfile);
}
