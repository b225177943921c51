#!/bin/sh
# Scripts for boards with separate load and run memory: load addresses given by
# AT and memory regions, and what LOADADDR tells the startup code about them.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start
_start:
  ret
  .data
  .quad 0x1122334455667788
  .section .fast, "ax"
  .byte 0x90, 0x90, 0x90
  .bss
  .zero 16
ASM

# lma SECTION: the load address llvm-objdump shows for a section of ./prog.
lma() { llvm-objdump -h prog | awk -v s="$1" '$2 == s { print $5 }'; }

# symbol NAME: the value of a symbol of ./prog, as 16 hex digits.
symbol() { llvm-nm prog | awk -v n="$1" '$3 == n { print $1 }'; }

# LOADADDR is the load address the section has in the output, wherever the
# script reads it: at the top, in the section itself, in a later one, and with
# the load address given by a number or derived from another section's.
cat >at.ld <<'LD'
SECTIONS {
  .text 0x401000 : { *(.text) }
  .data 0x403000 : AT(0x405000) { *(.data) in_own = LOADADDR(.data); }
  .bss : { in_later = LOADADDR(.data); }
  at_top = LOADADDR(.data);
  .fast 0x406000 : AT(LOADADDR(.data) + SIZEOF(.data)) { *(.fast) fast_own = LOADADDR(.fast); }
  fast_top = LOADADDR(.fast);
}
LD
MEM_LD=$(cat <<'LD'
MEMORY { rom (rx) : ORIGIN = 0x8000000, LENGTH = 64K  ram (w!x) : ORIGIN = 0x20000000, LENGTH = 16K }
SECTIONS {
  .text : { *(.text) } > rom
  .data : { *(.data) in_own = LOADADDR(.data); } > ram AT> rom
  .bss : { in_later = LOADADDR(.data); } > ram
  at_top = LOADADDR(.data);
  .fast : AT(0x8008000) { *(.fast) fast_own = LOADADDR(.fast); } > ram
  fast_top = LOADADDR(.fast);
}
LD
)
printf '%s\n' "$MEM_LD" >mem.ld
for script in at.ld mem.ld; do
  run_kn -T "$script" a.o -o prog
  expect_status 0
  while IFS='|' read -r sym sec; do
    want=$(lma "$sec")
    got=$(symbol "$sym")
    if [ -n "$want" ] && [ "$got" = "$(printf '%016x' "0x$want")" ]; then pass; else
      fail "$script: $sym is '$got', the load address of $sec is '$want'"
    fi
  done <<'CASES'
in_own|.data
in_later|.data
at_top|.data
fast_own|.fast
fast_top|.fast
CASES
done

finish
