#!/bin/sh
# Objects damaged in ways that reach past the readers' own checks: sizes and
# alignments that carry file offsets out of range, a second symbol table (or
# extended index table), a third relocation table for one section, a group
# listing a section that is not its own member, a thread-local symbol in a
# link without thread-local data, an indirect function named by debugging
# data. Each link fails with its message, status 1, no sanitizer report and no
# output left behind. Last, invalid relocation types in debugging information
# and .eh_frame relocations out of order.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

asm_obj main.o <<'ASM'
  .text
  .globl _start
_start:
  call bump
  mov $60, %eax
  xor %edi, %edi
  syscall
ASM
asm_obj t.o <<'ASM'
  .file "t.s"
  .text
  .globl bump
bump:
  movl counter(%rip), %eax
  leaq greeting(%rip), %rcx
  ret
  .data
  .globl counter
counter:
  .long 3
  .section .rodata.str1.1,"aMS",@progbits,1
greeting:
  .asciz "hi"
  .section .text.f,"axG",@progbits,f,comdat
  .globl f
f:
  ret
  .section .text.k,"axG",@progbits,k,comdat
  .globl k
k:
  ret
  .section .text.g,"ax",@progbits
  call bump
  .section .text.h,"ax",@progbits
  call bump
  .section .debug_ref,"",@progbits
  .quad bump
  .section .x1,"a"
  .byte 1
  .section .x2,"a"
  .byte 2
ASM
printf '  .data\n  .long 1\n' | asm_obj d.o
run_kn -o good main.o d.o t.o
expect_status 0

# name | damage of t.o | kn options | the message (@ stands for the damaged file)
while IFS='|' read -r name damage options message; do
  # shellcheck disable=SC2086
  python3 "$HERE/elf_damage.py" t.o "$name.o" $damage || { fail "$name: cannot damage t.o"; continue; }
  rm -f out
  # shellcheck disable=SC2086
  run_kn $options -o out main.o d.o "$name.o"
  if grep -q "Sanitizer\|runtime error\|assertion fail\|internal error" "$WORK/stderr"; then
    fail "$name: $(head -c 400 "$WORK/stderr")"
    continue
  fi
  expect_status 1
  expect_stderr "$(echo "$message" | sed "s/@/$name.o/")"
  expect_no_file out
done <<'CASES'
bss-data|section .data type 8 section .data size 0x7ffffffffffffff0||kn: final link failed: File too big
bss-data-pie|section .data type 8 section .data size 0x7ffffffffffffff0|-pie|kn: final link failed: File too big
bss-data-r|section .data type 8 section .data size 0x7ffffffffffffff0|-r|kn: final link failed: File too big
align|section .data align 0x4000000000000000||kn: final link failed: File too big
align-r|section .data align 0x4000000000000000|-r|kn: final link failed: File too big
symtab-offset|section .symtab offset 0x7fffffffffffffff||@: file not recognized: File format not recognized
second-symtab|section .rela.text type 2||@: file not recognized: File format not recognized
second-dynsym|section .x1 type 11 section .x1 entsize 24 section .x2 type 11 section .x2 entsize 24||@: file not recognized: File format not recognized
second-shndx|section .x1 type 18 section .x2 type 18||@: file not recognized: File format not recognized
third-relocs|section .rela.text.g info .text section .rela.text.h info .text||@: file not recognized: File format not recognized
merge-size|section .rodata.str1.1 size 0xffffffffffffffff||kn: can not merge sections: Error reading @: File truncated
merge-past-end|section .rodata.str1.1 size 0x100000||kn: @: section .rodata.str1.1: contents lie outside the file
merge-huge|section .rodata.str1.1 size 0x1000000000||kn: @: section .rodata.str1.1: contents lie outside the file
group-member|member .group 1 .text|-r|kn: @: invalid SHT_GROUP entry
group-relocs|member .group 1 .rela.text|-r|kn: @: invalid SHT_GROUP entry
group-twice|member .group 1 .text.k|-r|kn: @: invalid SHT_GROUP entry
tls-local|symbol t.s info 6||kn: @: TLS symbol `t.s' in a link without a TLS segment
tls-global|symbol counter info 0x16||kn: @: TLS symbol `counter' in a link without a TLS segment
ifunc-debug|symbol bump info 0x1a||kn: @: relocation R_X86_64_64 against STT_GNU_IFUNC symbol `bump' isn't handled by elf64_x86_64_relocate_section
past-end-binary|section .x1 size 0xd800000042|--oformat binary|kn: @: section .x1: contents lie outside the file
past-end-srec|section .x1 size 0xd800000042|--oformat srec|kn: @: section .x1: contents lie outside the file
past-end-ihex|section .x1 size 0xd800000042|--oformat ihex|kn: @: section .x1: contents lie outside the file
past-end-tekhex|section .x1 size 0xd800000042|--oformat tekhex|kn: @: section .x1: contents lie outside the file
past-end-elf-little|section .x1 size 0xd800000042|--oformat elf64-little|kn: @: section .x1: contents lie outside the file
CASES

# The a.out and PE final links copy an ELF input's sections through the same
# default order, which refuses the damaged size with the same message.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o t32.o - <<'ASM' || fail "cannot assemble t32.o"
  .text
  .globl _start
_start:
  movl $msg, %eax
  ret
  .section .rodata,"a"
msg:
  .asciz "hi"
ASM
python3 "$HERE/elf_damage.py" t32.o past-end32.o section .rodata size 0x10000042 ||
  fail "cannot damage t32.o"
for format in a.out-i386-linux pei-i386; do
  rm -f out
  run_kn -m elf_i386 --oformat $format -o out past-end32.o
  expect_status 1
  expect_stderr "kn: past-end32.o: section .rodata: contents lie outside the file"
  expect_no_file out
done

# A compressed section holds fewer bytes in its file than it expands to: its
# size is what the file holds, so a memory image links with it as before.
asm_obj strings.o <<'ASM'
  .text
  .globl _start
_start:
  ret
  .section .debug_str,"MS",@progbits,1
  .asciz "x"
  .zero 200000
ASM
llvm-objcopy --compress-debug-sections=zlib strings.o zstrings.o || fail "cannot compress strings.o"
run_kn --oformat binary -o zstrings.bin zstrings.o
expect_status 0
if [ "$(od -An -tx1 zstrings.bin | tr -d ' ')" = c3 ]; then pass; else
  fail "zstrings.bin holds $(od -An -tx1 zstrings.bin)"
fi

# A mergeable section of an archive member that runs one byte past the
# member, though not past its archive: the member's end bounds it, in ELF,
# relocatable and raw binary links, and the message names the member.
strsec=$(llvm-readelf -S t.o | awk '{ for (i = 1; i < NF; i++) if ($i == ".rodata.str1.1") print $(i + 3) }')
past=$(($(wc -c <t.o) - 0x$strsec + 1))
python3 "$HERE/elf_damage.py" t.o past.o section .rodata.str1.1 size "$past" || fail "cannot damage t.o"
printf '  .data\n  .long 2\n' | asm_obj after.o
rm -f libpast.a
llvm-ar rc libpast.a past.o after.o
for options in "" "-r" "--oformat binary"; do
  rm -f out
  # shellcheck disable=SC2086
  run_kn $options -o out main.o d.o libpast.a
  expect_status 1
  expect_stderr_has "kn: libpast.a(past.o): section .rodata.str1.1: contents lie outside the file"
  expect_no_file out
done

# An invalid relocation type in the debugging information, read for the
# source place of a message, is reported once as invalid, not also as a failed
# assertion.
printf 'extern int missing(void);\nvoid _start(void) { missing(); }\n' >u.c
for case in "64 -m64 .rela.debug_info" "32 -m32 .rel.debug_info"; do
  set -- $case
  clang -c -g -gdwarf-4 -Wa,-mrelax-relocations=no "$2" u.c -o "u$1.o" || { fail "cannot compile u$1.o"; continue; }
  python3 "$HERE/elf_damage.py" "u$1.o" "reltype$1.o" reltype "$3" 0 200 || fail "cannot damage u$1.o"
  emulation=elf_x86_64
  [ "$1" = 32 ] && emulation=elf_i386
  rm -f out
  run_kn -m $emulation -o out "reltype$1.o"
  if grep -q "Sanitizer\|runtime error\|assertion fail" "$WORK/stderr"; then
    fail "reltype$1: $(head -c 400 "$WORK/stderr")"
  fi
  expect_status 1
  expect_stderr "kn: reltype$1.o: invalid relocation type 200"
  expect_no_file out
done

# Relocations of .eh_frame out of offset order (the table grown over the next
# one) are refused by the .eh_frame parser, as other damage is: the link goes
# on without an .eh_frame_hdr table.
asm_obj eh.o <<'ASM'
  .section .eh_frame,"a",@unwind
  .text
  .globl _start
_start:
  .cfi_startproc
  ret
  .cfi_endproc
g:
  .cfi_startproc
  ret
  .cfi_endproc
  .section .after,"a"
  .zero 0x2a
  .quad _start
ASM
python3 "$HERE/elf_damage.py" eh.o eh-order.o section .rela.eh_frame size 72 ||
  fail "cannot damage eh.o"
run_kn -pie -o out eh-order.o
if grep -q "Sanitizer\|runtime error\|assertion fail" "$WORK/stderr"; then
  fail "eh-order: $(head -c 400 "$WORK/stderr")"
fi
expect_status 0
expect_stderr "kn: error in eh-order.o(.eh_frame); no .eh_frame_hdr table will be created."


# The i386 twin of the indirect function named by debugging data: an object
# that is not damaged at all, whose .debug_info holds the IFUNC's address.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o ifd32.o - <<'ASM' || fail "cannot assemble ifd32.o"
  .text
  .globl _start
_start:
  call foo
  movl $1, %eax
  xorl %ebx, %ebx
  int $0x80
  .globl foo
  .type foo, @gnu_indirect_function
foo:
  movl $impl, %eax
  ret
impl:
  ret
  .section .debug_info,"",@progbits
  .long foo
ASM
rm -f out
run_kn -m elf_i386 -o out ifd32.o
if grep -q "Sanitizer\|runtime error\|assertion fail\|internal error" "$WORK/stderr"; then
  fail "ifunc-debug-i386: $(head -c 400 "$WORK/stderr")"
fi
expect_status 1
expect_stderr "kn: ifd32.o: relocation R_386_32 against STT_GNU_IFUNC symbol \`foo' isn't handled by elf_i386_relocate_section"
expect_no_file out

finish
