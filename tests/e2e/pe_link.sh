#!/bin/sh
# ELF objects linked into PE images (pei-x86-64, and pei-i386 under elf_i386),
# checked by the LLVM tools: headers, sections, symbols, resolved relocations
# and the image checksum.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

# expect_has FILE TEXT: the file contains TEXT somewhere.
expect_has() {
  if grep -Fq -- "$2" "$1"; then pass; else
    fail "expected '$2' in $1, got: $(head -c 600 "$1")"
  fi
}

# expect_checksum FILE: the CheckSum field holds the folded 16-bit word sum
# of the file (the field counted as zero) plus the file's length.
expect_checksum() {
  result=$(python3 - "$1" <<'END'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
h = struct.unpack_from('<H', d, 0x3c)[0]
stored = struct.unpack_from('<I', d, h + 0x58)[0]
d[h + 0x58:h + 0x5c] = bytes(4)
t = 0
for i in range(0, len(d), 2):
    t += d[i] | ((d[i + 1] << 8) if i + 1 < len(d) else 0)
    t = (t + (t >> 16)) & 0xffff
print('ok' if stored == (t + len(d)) & 0xffffffff else 'stored %x' % stored)
END
)
  if [ "$result" = ok ]; then pass; else fail "$1: bad checksum ($result)"; fi
}

asm_obj a.o <<'END'
  .text
  .globl _start
_start:
  call func
  movq ptr(%rip), %rax
  movl $0, counter(%rip)
  ret
  .globl func
func:
  leaq msg(%rip), %rax
  ret
  .data
  .globl ptr
ptr:
  .quad msg
msg:
  .asciz "hello"
  .bss
  .globl counter
counter:
  .zero 16
END

run_kn --oformat pei-x86-64 -Ttext=0x401000 -Tdata=0x402000 a.o -o a.exe
expect_status 0
llvm-readobj --file-headers --sections --symbols a.exe >headers 2>&1
expect_has headers 'Machine: IMAGE_FILE_MACHINE_AMD64 (0x8664)'
expect_has headers 'Magic: 0x20B'
expect_has headers 'IMAGE_FILE_EXECUTABLE_IMAGE (0x2)'
# Nothing in a link sets the image base or the alignments: addresses stay as laid out.
expect_has headers 'ImageBase: 0x0'
expect_has headers 'SectionAlignment: 0'
expect_has headers 'AddressOfEntryPoint: 0x401000'
expect_has headers 'BaseOfCode: 0x401000'
expect_has headers 'Characteristics [ (0x60500020)'
expect_has headers 'VirtualAddress: 0x402010'
expect_checksum a.exe
# Global symbols are written after the inputs', with section-relative values.
llvm-objdump -t a.exe >syms
expect_has syms '(sec  1)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000017 func'
expect_has syms '(sec  3)(fl 0x00)(ty   0)(scl   2) (nx 0) 0x00000000 counter'

llvm-objdump -d -s a.exe >dis
expect_has dis 'callq	0x401017 <func>'
expect_has dis '# 0x402000 <ptr>'
expect_has dis '# 0x402010 <counter>'
expect_has dis '# 0x402008'
# The 64-bit pointer in .data holds msg's address.
expect_has dis '402000 08204000 00000000 68656c6c 6f00'

# i386: PE32 headers, 32-bit absolute and pc-relative fields.
llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o b.o - <<'END'
  .text
  .globl _start
_start:
  call func
  movl ptr, %eax
  ret
func:
  movl $msg, %eax
  ret
  .data
ptr:
  .long msg
msg:
  .asciz "hi"
END
run_kn -m elf_i386 --oformat pei-i386 -Ttext=0x401000 -Tdata=0x402000 b.o -o b.exe
expect_status 0
llvm-readobj --file-headers b.exe >headers32 2>&1
expect_has headers32 'Machine: IMAGE_FILE_MACHINE_I386 (0x14C)'
expect_has headers32 'IMAGE_FILE_32BIT_MACHINE (0x100)'
expect_has headers32 'Magic: 0x10B'
expect_has headers32 'AddressOfEntryPoint: 0x401000'
expect_has headers32 'BaseOfData: 0x402000'
expect_checksum b.exe
llvm-objdump -d -s b.exe >dis32
expect_has dis32 'calll	0x40100b'
expect_has dis32 'movl	4202496, %eax'
expect_has dis32 '402000 04204000 686900'

# An undefined reference fails the link and leaves no image behind.
asm_obj u.o <<'END'
  .text
  .globl _start
_start:
  call missing
END
run_kn --oformat pei-x86-64 u.o -o u.exe
expect_status 1
expect_stderr_has "undefined reference to \`missing'"
expect_no_file u.exe

# Section file positions are 32-bit numbers: data aligned to 4 GB, or to 2^62,
# cannot be placed in a PE file, and the link says so instead of padding the
# file to its alignment.
asm_obj wide.o <<'END'
  .text
  .globl _start
_start:
  ret
  .data
  .long 1
END
for align in 0x100000000 0x4000000000000000; do
  python3 "$HERE/elf_damage.py" wide.o wide-$align.o section .data align $align ||
    { fail "cannot damage wide.o"; continue; }
  run_kn --oformat pei-x86-64 wide-$align.o -o wide.exe
  expect_status 1
  expect_stderr_has "wide.exe: section .data does not fit in the 4 GB of a PE file"
  expect_no_file wide.exe
done

finish
