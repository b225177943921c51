#!/bin/sh
# Stabs in a link: the strings of two objects' .stab sections become one
# .stabstr, and the stabs of a function that --gc-sections removed go.
. "$(dirname "$0")/lib.sh"

stabs() { # the .stab and .stabstr of one unit: a function N_FUN pair per name
  printf '  .section .stabstr,"",@progbits\n  .asciz ""\n  .asciz "%s"\n' "$1"
  printf '  .section .stab,"",@progbits\n  .long 1\n  .byte 0, 0\n  .short 0\n  .long %s\n' "$2"
  shift 2
  for f in "$@"; do
    printf '  .long 1\n  .byte 0x24, 0\n  .short 0\n  .long %s\n' "$f"
    printf '  .long 0\n  .byte 0x44, 0\n  .short 1\n  .long 0\n'
    printf '  .long 0\n  .byte 0x24, 0\n  .short 0\n  .long 1\n'
  done
}

{
  printf '  .section .text._start,"ax",@progbits\n  .globl _start\n_start:\n  call used\n'
  printf '  movl $42, %%edi\n  movl $60, %%eax\n  syscall\n'
  stabs "s.c" 4 _start
} | asm_obj s.o
{
  printf '  .section .text.used,"ax",@progbits\n  .globl used\nused: ret\n'
  printf '  .section .text.unused,"ax",@progbits\n  .globl unused\nunused: ret\n'
  stabs "u.c" 4 used unused
} | asm_obj u.o

run_kn --gc-sections -static -o t s.o u.o
expect_status 0
./t
if [ $? -eq 42 ]; then pass; else fail "the program does not run"; fi
llvm-objcopy --dump-section .stab=stab.bin --dump-section .stabstr=stabstr.bin t t.copy
# One header, _start's three entries and used's three: 7 entries of 12 bytes.
size=$(wc -c < stab.bin)
if [ "$size" -eq 84 ]; then pass; else fail ".stab is $size bytes, not 84"; fi
if [ "$(od -An -c stabstr.bin | tr -d ' \n')" = '\0s.c\0u.c\0' ]; then pass; else
  fail ".stabstr holds $(od -An -c stabstr.bin)"
fi

finish
