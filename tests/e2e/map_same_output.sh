#!/bin/sh
# Writing a map changes nothing in the output: a position-independent link keeps the
# empty relocation sections it made for the map to list, and leaves them out of its
# sizing when no map is written. Links with the default script and with one that
# moves the location counter and aligns between the relocation sections, with and
# without --gc-sections.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'EOF2'
  .section .text.start,"ax",@progbits
  .globl _start
_start:
  call f1
  call f2
  ret
  .section .text.f1,"ax",@progbits
  .globl f1
f1:
  call g1
  ret
  .section .data.ptr,"aw",@progbits
  .p2align 3
  .globl ptr
ptr:
  .quad gdata
EOF2
asm_obj b.o <<'EOF2'
  .section .text.f2,"ax",@progbits
  .globl f2
f2:
  call g1
  ret
  .section .text.g1,"ax",@progbits
  .p2align 4
  .globl g1
g1:
  movl gdata(%rip), %eax
  ret
  .section .data.g,"aw",@progbits
  .globl gdata
gdata:
  .long 7
EOF2
cat >s.ld <<'EOF2'
SECTIONS {
  . = SIZEOF_HEADERS;
  .rela.dyn : {
    *(.rela.text.f*)
    . = ALIGN(64);
    *(.rela.text .rela.text.*)
    . = . + 8;
    *(.rela.data .rela.data.*)
    *(.rela.*)
  }
  .text : { *(.text .text.*) }
  .data : { *(.data .data.*) }
}
EOF2

n=0
for script in "" "-T s.ld"; do
  for gc in "" "--gc-sections"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    set -- -pie --dynamic-linker /lib64/ld-linux-x86-64.so.2 $script $gc a.o b.o
    run_kn "$@" -o mapped$n -Map map$n
    expect_status 0
    run_kn "$@" -o plain$n
    expect_status 0
    if cmp -s mapped$n plain$n; then pass; else fail "link $n ($script $gc): outputs differ"; fi
  done
done
# The links do make such sections: the map lists an empty one.
awk '$1 == ".rela.text.g1" && $3 == "0x0"' map1 >listed
if [ -s listed ]; then pass; else fail "map1 lists no empty .rela.text.g1"; fi

finish
