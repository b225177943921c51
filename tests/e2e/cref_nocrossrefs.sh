#!/bin/sh
# NOCROSSREFS: a reference between two output sections of one list is an
# error naming both sections and the symbol; references inside a section or
# to sections outside the list are not.
. "$(dirname "$0")/lib.sh"

asm_obj t.o <<'ASM'
  .text
  .globl _start
_start:
  call helper
  mov $60, %eax
  xor %edi, %edi
  syscall
helper:
  ret
  .data
  .globl table
table:
  .quad helper
  .quad _start
  .section .rodata, "a"
  .quad helper
ASM
# The script is an input, so the built-in script still lays out the link;
# it comes first so that the symbols of t.o are recorded.
echo 'NOCROSSREFS(.text .data)' >nx.t
echo 'NOCROSSREFS(.text .bss)' >ok.t

run_kn -o out ok.t t.o
expect_status 0
expect_file out

rm -f out
run_kn -o out nx.t t.o
expect_status 1
expect_stderr_has "prohibited cross reference from .data to \`.text' in .text"
expect_stderr_has "prohibited cross reference from .data to \`_start' in .text"
grep -c "prohibited cross reference" "$WORK/stderr" | grep -qx 2 && pass ||
  fail "expected two violations: $(cat "$WORK/stderr")"
expect_no_file out

finish
