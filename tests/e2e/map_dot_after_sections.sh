#!/bin/sh
# The map's assignments after a .tbss, which takes no address space, and after
# an output section removed as empty show the values the output's symbols
# have; inside a .tbss dot runs on, and the removed section has no address.
# A .tbss that follows another starts past it, but dot after it stays where it
# would have started. A move of dot inside a removed section, or a statement
# of one its constraint dropped, is never made. The last section of an overlay
# moves dot past the overlay's largest after its own statements.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'EOS'
  .text
  .globl _start
_start:
  ret
  .section .custom,"aw",@progbits
  .p2align 6
  .section .custom2,"aw",@progbits
  .p2align 5
  .section .tbss,"awT",@nobits
  .zero 0x40
  .section .tbss.b,"awT",@nobits
  .zero 0x20
  .section .big,"ax",@progbits
  .quad 2
  .section .small,"ax",@progbits
  .long 3
  .data
  .quad 1
EOS
cat >s.ld <<'EOS'
SECTIONS {
  . = 0x10000;
  .text : { *(.text) }
  .custom : { *(.custom) }
  after_custom = .;
  .moved : { *(.custom2) . = ALIGN(8); }
  after_moved = .;
  .tbss : { *(.tbss) tbss_end = .; }
  after_tbss = .;
  .tbss2 : { *(.tbss.b) }
  after_tbss2 = .;
  .dropped : ONLY_IF_RO { *(.data) BYTE(1) }
  after_dropped = .;
  OVERLAY : { .big { *(.big) } .small { *(.small) in_small = .; } }
  after_overlay = .;
  .data : { *(.data) }
  after_data = .;
}
EOS

run_kn -T s.ld a.o -o out -Map out.map
expect_status 0
for sym in after_custom after_moved tbss_end after_tbss after_tbss2 after_dropped in_small \
    after_overlay after_data; do
  value=$(llvm-nm out | awk -v s="$sym" '$3 == s { print $1 }')
  expect_line out.map "                0x$value                $sym = ."
done
expect_line out.map ".custom"
finish
