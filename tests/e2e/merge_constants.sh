#!/bin/sh
# Mergeable constants: an 8-byte constant in two objects is kept once, and a
# global symbol on the second copy and a section-relative reference to it
# both land on the first.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'SRC'
  .section .rodata.cst8,"aM",@progbits,8
  .p2align 3
ca: .quad 0x1122334455667788
  .text
  .globl _start
_start:
  leaq ca(%rip), %rbx
  call b_addr
  movl $1, %edi
  cmpq %rax, %rbx
  jne 1f
  leaq cb(%rip), %rax
  cmpq %rax, %rbx
  jne 1f
  movl $42, %edi
1:movl $60, %eax
  syscall
SRC
asm_obj b.o <<'SRC'
  .section .rodata.cst8,"aM",@progbits,8
  .p2align 3
  .quad 0x99
  .globl cb
cb:
.Lsame: .quad 0x1122334455667788
  .text
  .globl b_addr
b_addr:
  leaq .Lsame(%rip), %rax
  ret
SRC

run_kn -static -o t a.o b.o
expect_status 0
./t
if [ $? -eq 42 ]; then pass; else fail "the references do not share the first copy"; fi
# Two distinct constants remain.
size=$(llvm-readelf -S -W t | awk '{ for (i = 1; i < NF; i++) if ($i == ".rodata") print $(i + 4) }')
if [ "$size" = "000010" ]; then pass; else fail ".rodata is $size bytes, not 16"; fi

finish
