#!/bin/sh
# An undefined reference from code described by stabs names the file joined
# from its N_SO pair, the function of its N_FUN and the line of its N_SLINE;
# one from code described by DWARF 1 the unit, the function entry and the
# line of the .line table, wherever the link puts the code.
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

# A reference after the end of the last function the stabs describe (its
# closing N_FUN gives its size), from code without stabs or from data, takes
# no line of that function: it is placed by the symbols.
{
  printf '  .text\n  .globl _start\n_start:\n  nop\n  call missing\n  ret\n'
  printf 'asmf:\n  call missing2\n  ret\n'
  printf '  .data\n  .quad 0\n  .quad missing3\n'
  printf '  .section .stabstr,"",@progbits\n.Ls: .asciz ""\n.Ld: .asciz "/src/"\n'
  printf '.Lf: .asciz "m.c"\n.Lm: .asciz "_start:F(0,1)"\n.Le:\n'
  printf '  .section .stab,"",@progbits\n'
  stab 1 0 7 ".Le - .Ls"
  stab ".Ld - .Ls" 0x64 0 _start
  stab ".Lf - .Ls" 0x64 0 _start
  stab ".Lm - .Ls" 0x24 0 _start
  stab 0 0x44 3 0
  stab 0 0x44 4 1
  stab 0 0x44 5 6
  stab 0 0x24 0 7
  stab 0 0x64 0 "_start+7"
} | asm_obj past.o
run_kn -o t past.o
expect_status 1
expect_stderr "/src/m.c:4: undefined reference to \`missing'"
expect_stderr "past.o: In function \`asmf':"
expect_stderr "(.text+0x8): undefined reference to \`missing2'"
expect_stderr "past.o:(.data+0x8): undefined reference to \`missing3'"
if grep -q "m.c:5" stderr; then fail "a reference past _start took its last line: $(cat stderr)"; else pass; fi

# The same between two described functions (i386): the code after the first
# one's end is not the first one's, and the second keeps its own lines.
{
  printf '  .text\n  .globl _start\n_start:\n  nop\n  call missing\n  ret\n'
  printf 'asmf:\n  call missing2\n  ret\n'
  printf 'two:\n  nop\n  call missing4\n  ret\n'
  printf '  .section .stabstr,"",@progbits\n.Ls: .asciz ""\n.Ld: .asciz "/src/"\n'
  printf '.Lf: .asciz "m.c"\n.Lm: .asciz "_start:F(0,1)"\n.Lt: .asciz "two:F(0,1)"\n.Le:\n'
  printf '  .section .stab,"",@progbits\n'
  stab 1 0 11 ".Le - .Ls"
  stab ".Ld - .Ls" 0x64 0 _start
  stab ".Lf - .Ls" 0x64 0 _start
  stab ".Lm - .Ls" 0x24 0 _start
  stab 0 0x44 3 0
  stab 0 0x44 4 1
  stab 0 0x44 5 6
  stab 0 0x24 0 7
  stab ".Lt - .Ls" 0x24 0 two
  stab 0 0x44 10 0
  stab 0 0x44 11 1
  stab 0 0x44 12 6
  stab 0 0x24 0 7
  stab 0 0x64 0 "two+7"
} | asm_obj_for i386-pc-linux-gnu gap.o
run_kn -m elf_i386 -o t gap.o
expect_status 1
expect_stderr "/src/m.c:4: undefined reference to \`missing'"
expect_stderr "gap.o: In function \`asmf':"
expect_stderr "(.text+0x8): undefined reference to \`missing2'"
expect_stderr "gap.o: In function \`two':"
expect_stderr "/src/m.c:11: undefined reference to \`missing4'"

# Two code sections of one object both start at 0 there; each function's
# lines stay its own.
{
  printf '  .section .text.a,"ax",@progbits\n  .globl _start\n_start:\n'
  printf '  nop\n  call missing1\n  ret\n'
  printf '  .section .text.b,"ax",@progbits\n  .globl two\ntwo:\n'
  printf '  nop\n  nop\n  call missing2\n  ret\n'
  printf '  .section .stabstr,"",@progbits\n.Ls: .asciz ""\n.Ld: .asciz "/src/"\n'
  printf '.Lf: .asciz "m.c"\n.Lm: .asciz "_start:F(0,1)"\n.Lt: .asciz "two:F(0,1)"\n.Le:\n'
  printf '  .section .stab,"",@progbits\n'
  stab 1 0 7 ".Le - .Ls"
  stab ".Ld - .Ls" 0x64 0 _start
  stab ".Lf - .Ls" 0x64 0 _start
  stab ".Lm - .Ls" 0x24 0 _start
  stab 0 0x44 3 0
  stab 0 0x44 4 1
  stab 0 0x44 5 6
  stab 0 0x24 0 7
  stab ".Lt - .Ls" 0x24 0 two
  stab 0 0x44 10 0
  stab 0 0x44 11 2
  stab 0 0x44 12 7
  stab 0 0x24 0 8
  stab 0 0x64 0 "two+8"
} | asm_obj two.o
run_kn -o t two.o
expect_status 1
expect_stderr "two.o: In function \`_start':"
expect_stderr "/src/m.c:4: undefined reference to \`missing1'"
expect_stderr "two.o: In function \`two':"
expect_stderr "/src/m.c:11: undefined reference to \`missing2'"

# DWARF 1 (i386): unit u.c over f and g, f's call of missing on line 2.
asm_obj_for i386-pc-linux-gnu d1.o <<'EOF'
  .text
  .globl _start
_start:
f: nop
  call missing
  nop
g: nop
  ret
  .section .debug,"",@progbits
.Ld:
.Lu: .long .Lu_end - .Lu
  .short 0x11, 0x12
  .long .Lend - .Ld
  .short 0x38
  .asciz "u.c"
  .short 0x111
  .long f
  .short 0x121
  .long g+2
  .short 0x106
  .long 0
.Lu_end:
.Lf: .long .Lg - .Lf
  .short 0x6, 0x12
  .long .Lg - .Ld
  .short 0x38
  .asciz "f"
  .short 0x111
  .long f
  .short 0x121
  .long g
.Lg: .long .Lend - .Lg
  .short 0x6, 0x12
  .long .Lend - .Ld
  .short 0x38
  .asciz "g"
  .short 0x111
  .long g
  .short 0x121
  .long g+2
.Lend:
  .section .line,"",@progbits
  .long 38
  .long f
  .long 1
  .short 0
  .long 0
  .long 2
  .short 0
  .long 1
  .long 9
  .short 0
  .long 7
EOF
for text in "" -Ttext=0 -Ttext=0x8049000; do
  # shellcheck disable=SC2086
  run_kn -m elf_i386 $text -o t d1.o
  expect_status 1
  expect_stderr "d1.o: In function \`f':"
  expect_stderr "u.c:2: undefined reference to \`missing'"
done

# DWARF 1 with two code sections, both at 0 in the object: unit u.c over f in
# one, unit v.c over g in the other; each call keeps its own unit and line.
asm_obj_for i386-pc-linux-gnu d2.o <<'EOF'
  .section .text.a,"ax",@progbits
  .globl _start
_start:
f: nop
  call missing1
  ret
f_end:
  .section .text.b,"ax",@progbits
g: nop
  nop
  call missing2
  ret
g_end:
  .section .debug,"",@progbits
.Ld:
.Lu: .long .Lu_end - .Lu
  .short 0x11, 0x12
  .long .Lv - .Ld
  .short 0x38
  .asciz "u.c"
  .short 0x111
  .long f
  .short 0x121
  .long f_end
  .short 0x106
  .long .Llu - .Ll
.Lu_end:
.Lf: .long .Lv - .Lf
  .short 0x6, 0x12
  .long 0
  .short 0x38
  .asciz "f"
  .short 0x111
  .long f
  .short 0x121
  .long f_end
.Lv: .long .Lv_end - .Lv
  .short 0x11, 0x12
  .long .Lend - .Ld
  .short 0x38
  .asciz "v.c"
  .short 0x111
  .long g
  .short 0x121
  .long g_end
  .short 0x106
  .long .Llv - .Ll
.Lv_end:
.Lg: .long .Lend - .Lg
  .short 0x6, 0x12
  .long 0
  .short 0x38
  .asciz "g"
  .short 0x111
  .long g
  .short 0x121
  .long g_end
.Lend:
  .section .line,"",@progbits
.Ll:
.Llu: .long 38, f
  .long 1
  .short 0
  .long 0, 2
  .short 0
  .long 1, 9
  .short 0
  .long 7
.Llv: .long 38, g
  .long 11
  .short 0
  .long 0, 13
  .short 0
  .long 2, 19
  .short 0
  .long 8
EOF
run_kn -m elf_i386 -o t d2.o
expect_status 1
expect_stderr "d2.o: In function \`f':"
expect_stderr "u.c:2: undefined reference to \`missing1'"
expect_stderr "d2.o: In function \`g':"
expect_stderr "v.c:13: undefined reference to \`missing2'"

finish
