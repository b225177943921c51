#!/bin/sh
# --gc-sections in a PIE: the dynamic relocations that the data of removed
# sections needed against a shared library's globals go, the kept section's
# stay. One removed section names more globals than the sweep counts one by
# one; a global named from a kept and a removed section keeps one relocation.
. "$(dirname "$0")/lib.sh"

{
  i=0
  while [ $i -lt 70 ]; do
    printf '.data\n.globl g%d\ng%d: .quad %d\n' $i $i $i
    i=$((i + 1))
  done
} >lib.s
asm_obj lib.o <lib.s
run_kn -shared -o libg.so lib.o
expect_status 0

{
  printf '.text\n.globl _start\n_start:\n  movq kept(%%rip), %%rax\n  ret\n'
  printf '.section .data.kept,"aw"\nkept: .quad g0\n.quad g1\n'
  printf '.section .data.few,"aw"\n.quad g1\n.quad g2\n.quad g1\n'
  printf '.section .data.many,"aw"\n'
  i=3
  while [ $i -lt 70 ]; do
    printf '.quad g%d\n' $i
    i=$((i + 1))
  done
  printf '.quad g2\n'
} >main.s
asm_obj main.o <main.s
run_kn -pie -o prog --dynamic-linker /lib64/ld-linux-x86-64.so.2 --gc-sections \
  --print-gc-sections main.o libg.so
expect_status 0
for sec in few many; do expect_stderr "kn: Removing unused section '.data.$sec' in file 'main.o'"; done

llvm-readelf -r -W prog | awk '/R_X86_64/ {print $3, $5}' | sort >rels.txt
printf 'R_X86_64_64 g0\nR_X86_64_64 g1\n' >want.txt
if cmp -s rels.txt want.txt; then pass; else fail "dynamic relocations: $(tr '\n' ' ' <rels.txt | head -c 300)"; fi

finish
