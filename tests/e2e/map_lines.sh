#!/bin/sh
# The map's lines for input sections, fills and symbols: the name column and the long
# names that get a line of their own, addresses and sizes, archive members, fill
# patterns, sizes before relaxing, demangled symbols, and the discarded sections.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'EOF'
  .text
  .globl _start
_start:
  call _ZN2ns3addEii
  leaq .Lshared(%rip), %rax
  movb .Ld13(%rip), %al
  movb .Ld14(%rip), %al
  ret
  .section .text.a_section_name_long_enough_to_wrap,"ax",@progbits
  .p2align 4
  .globl wrapped
wrapped:
  .byte 1, 2, 3
  .section .text.unused,"ax",@progbits
  .byte 0xc3, 0xc3
  .section .rodata.str1.1,"aMS",@progbits,1
.Lshared:
  .asciz "shared"
  .section .data.13chars,"aw",@progbits
.Ld13:
  .byte 1
  .section .data.fourteen,"aw",@progbits
.Ld14:
  .byte 2
EOF
asm_obj b.o <<'EOF'
  .text
  .p2align 5
  .globl _ZN2ns3addEii
_ZN2ns3addEii:
  leaq .Lown(%rip), %rax
  .fill 0x1234, 1, 0x90
  ret
  .section .rodata.str1.1,"aMS",@progbits,1
  .asciz "shared"
.Lown:
  .asciz "own"
EOF
llvm-ar rc lib.a b.o || { echo "cannot make lib.a" >&2; exit 1; }
cat >s.ld <<'EOF'
SECTIONS {
  . = 0x400000;
  .text : { *(.text .text.*) } =0x90cc
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
}
EOF

# expect_excerpt MAP FIRST LAST: the map's lines from the one that is FIRST to the one
# before LAST are those on standard input.
expect_excerpt() {
  awk -v first="$2" -v last="$3" '$0 == first { on = 1 } $0 == last { on = 0 } on' "$1" >excerpt
  if cmp -s excerpt -; then pass; else fail "$1 from '$2': $(cat excerpt)"; fi
}

run_kn -T s.ld a.o lib.a -o out -Map out.map --demangle -e _start
expect_status 0
expect_excerpt out.map ".text           0x0000000000400000     0x127c" "LOAD a.o" <<'EOF'
.text           0x0000000000400000     0x127c
 *(.text .text.*)
 .text          0x0000000000400000       0x19 a.o
                0x0000000000400000                _start
 *fill*         0x0000000000400019        0x7 90cc
 .text.a_section_name_long_enough_to_wrap
                0x0000000000400020        0x3 a.o
                0x0000000000400020                wrapped
 .text.unused   0x0000000000400023        0x2 a.o
 *fill*         0x0000000000400025       0x1b 90cc
 .text          0x0000000000400040     0x123c lib.a(b.o)
                0x0000000000400040                ns::add(int, int)

.iplt
 .iplt          0x000000000040127c        0x0 a.o

.rodata         0x000000000040127c        0xb
 *(.rodata .rodata.*)
 .rodata.str1.1
                0x000000000040127c        0x7 a.o
 .rodata.str1.1
                0x0000000000401283        0x4 lib.a(b.o)
                                          0xb (size before relaxing)

.rela.dyn
 .rela.iplt     0x0000000000401287        0x0 a.o

.data           0x0000000000401287        0x2
 *(.data .data.*)
 .data.13chars  0x0000000000401287        0x1 a.o
 .data.fourteen
                0x0000000000401288        0x1 a.o
EOF

run_kn -T s.ld a.o lib.a -o out -Map gc.map --demangle -e _start --gc-sections
expect_status 0
expect_excerpt gc.map "Discarded input sections" "Memory Configuration" <<'EOF'
Discarded input sections

 .text.a_section_name_long_enough_to_wrap
                0x0000000000000000        0x3 a.o
 .text.unused   0x0000000000000000        0x2 a.o

EOF

finish
