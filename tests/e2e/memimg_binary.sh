#!/bin/sh
# Raw binary: a file read with -b binary is one data section whose start, end
# and size symbols a program can use; a link written with --oformat binary
# holds the bytes llvm-objcopy -O binary takes from the ELF of the same link.
. "$(dirname "$0")/lib.sh"

# Exits with the blob's length plus its second byte, or 1 when the symbols
# disagree about the length.
asm_obj prog.o <<'END'
.text
.globl _start
_start:
  movq $_binary_dir_a_b_txt_end, %rax
  subq $_binary_dir_a_b_txt_start, %rax
  cmpq $_binary_dir_a_b_txt_size, %rax
  jne bad
  movzbl _binary_dir_a_b_txt_start+1, %edi
  addl %eax, %edi
  movl $60, %eax
  syscall
bad:
  movl $60, %eax
  movl $1, %edi
  syscall
.section .rodata
.ascii "ro"
.data
.quad _start
.bss
.zero 64
END
mkdir dir
printf 'hello' >dir/a-b.txt

cat >prog.ld <<'END'
SECTIONS {
  .text 0x401000 : { *(.text) }
  .rodata : { *(.rodata) }
  .data 0x403000 : AT(0x401800) { *(.data) }
  .bss : { *(.bss) }
}
END
run_kn -b binary dir/a-b.txt -b elf64-x86-64 prog.o -T prog.ld -o prog
expect_status 0
./prog
rc=$?
if [ "$rc" -eq 106 ]; then pass; else fail "prog exited with $rc, not 5 + 'e' = 106"; fi
llvm-nm prog >syms
for want in '0000000000403000 D _binary_dir_a_b_txt_start' \
  '0000000000403005 D _binary_dir_a_b_txt_end' '0000000000000005 A _binary_dir_a_b_txt_size'; do
  if grep -qx "$want" syms; then pass; else fail "expected '$want' in: $(cat syms)"; fi
done

# Sections sit at their load addresses from the lowest one; .bss has no bytes.
run_kn -b binary dir/a-b.txt -b elf64-x86-64 prog.o -T prog.ld --oformat binary -o prog.bin
expect_status 0
llvm-objcopy -O binary prog prog.want
if cmp -s prog.bin prog.want; then pass; else
  fail "prog.bin ($(wc -c <prog.bin) bytes) differs from llvm-objcopy's ($(wc -c <prog.want))"
fi

# Read back as binary and placed where it was, the image is the same again.
echo 'SECTIONS { .all 0x401000 : { *(.data) } }' >back.ld
run_kn -b binary prog.bin -T back.ld --oformat binary -o back.bin
expect_status 0
if cmp -s back.bin prog.bin; then pass; else fail "back.bin differs from prog.bin"; fi

# A directory named as binary input is refused by name, as in any other format.
run_kn -b binary dir -b elf64-x86-64 prog.o -T prog.ld -o dir.out
expect_status 1
expect_stderr "dir: file not recognized: Is a directory"
expect_no_file dir.out

finish
