#!/bin/sh
# The a.out emulation writing ELF: segments are planned for it and the page
# size is the ELF back end's own, so the program runs.
. "$(dirname "$0")/lib.sh"

cat >e.s <<'ASM'
  .text
  .globl _start
_start:
  mov $1, %eax
  mov $42, %ebx
  int $0x80
ASM
llvm-mc -filetype=obj -triple i386-pc-linux-gnu -relax-relocations=false e.s -o e.o
run_kn -m i386linux --oformat elf32-i386 e.o -o prog
expect_status 0
expect_empty "$WORK/stderr"
./prog
if [ $? -eq 42 ]; then pass; else fail "prog did not exit with 42"; fi
if llvm-readelf -lW prog | grep -q '^ *LOAD .* R E 0x1000$'; then pass; else
  fail "no page-aligned text segment: $(llvm-readelf -lW prog)"
fi

finish
