#!/bin/sh
# An undefined reference from code described by stabs names the file joined
# from its N_SO pair, the function of its N_FUN and the line of its N_SLINE.
. "$(dirname "$0")/lib.sh"

stab() { printf '  .long %s\n  .byte %s, 0\n  .short %s\n  .long %s\n' "$@"; }
{
  printf '  .text\n  .globl _start\n_start:\n  nop\n  call missing\n  ret\n'
  printf '  .section .stabstr,"",@progbits\n.Ls: .asciz ""\n.Ld: .asciz "/src/"\n'
  printf '.Lf: .asciz "m.c"\n.Lm: .asciz "_start:F(0,1)"\n.Le:\n'
  printf '  .section .stab,"",@progbits\n'
  stab 1 0 5 ".Le - .Ls"
  stab ".Ld - .Ls" 0x64 0 _start
  stab ".Lf - .Ls" 0x64 0 _start
  stab ".Lm - .Ls" 0x24 0 _start
  stab 0 0x44 3 0
  stab 0 0x44 4 1
  stab 0 0x44 5 6
  stab 0 0x24 0 7
  stab 0 0x64 0 "_start+7"
} | asm_obj s.o

run_kn -o t s.o
expect_status 1
expect_stderr "s.o: In function \`_start':"
expect_stderr "/src/m.c:4: undefined reference to \`missing'"
expect_no_file t

finish
