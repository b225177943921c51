# .eh_frame editing in static links: the FDE of a discarded comdat copy goes,
# the objects' identical CIEs are kept once, --eh-frame-hdr gives a sorted
# table behind PT_GNU_EH_FRAME; a malformed .eh_frame turns the table off
# with a message and the link goes on; -r keeps the .eh_frame relocations,
# also when it collects garbage, and a relocatable object ending in a
# terminator links last. A header with no .eh_frame output to point at is
# refused by name; text-relative FDE locations, or code too far for the
# table's offsets, leave the table out.
. "$(dirname "$0")/lib.sh"

asm_obj s.o <<'EOF'
  .text
  .globl _start
  .type _start,@function
_start:
  .cfi_startproc
  call g
  call h
  movl $60, %eax
  xorl %edi, %edi
  syscall
  .cfi_endproc
EOF
# g.o and h.o each carry a copy of the comdat function inl.
for f in g h; do
  asm_obj $f.o <<EOF
  .section .text.inl,"axG",@progbits,inl,comdat
  .globl inl
  .type inl,@function
inl:
  .cfi_startproc
  ret
  .cfi_endproc
  .text
  .globl $f
  .type $f,@function
$f:
  .cfi_startproc
  jmp inl
  .cfi_endproc
EOF
done
asm_obj end.o <<'EOF'
  .section .eh_frame,"a",@unwind
  .long 0
EOF
# A CIE of version 2, which the editor does not know.
asm_obj bad.o <<'EOF'
  .text
  .globl h
h:
  ret
  .section .eh_frame,"a",@unwind
  .long 16
  .long 0
  .byte 2
  .asciz "zR"
  .byte 1, 0x78, 16, 1, 0x1b, 0, 0, 0
EOF

# unwind_checks FILE FDES CIES: the header table of FILE has FDES ascending
# entries, one per FDE, and .eh_frame holds CIES CIEs besides a terminator.
unwind_checks() {
  llvm-readelf -lW "$1" | grep -q '^ *GNU_EH_FRAME ' && pass || fail "$1: no PT_GNU_EH_FRAME"
  llvm-readelf -u "$1" >unwind.txt 2>&1
  count=$(sed -n 's/^ *fde_count: //p' unwind.txt)
  fdes=$(grep -c 'FDE length=' unwind.txt)
  cies=$(grep -c 'CIE length=[1-9]' unwind.txt)
  if [ "$count" = "$2" ] && [ "$fdes" = "$2" ] && [ "$cies" = "$3" ]; then pass; else
    fail "$1: fde_count '$count', $fdes FDEs, $cies CIEs; expected $2 and $3"
  fi
  sed -n 's/^ *initial_location: \(0x[0-9a-f]*\)$/\1/p' unwind.txt | head -n "${count:-0}" |
    while read -r a; do echo "$((a))"; done >locs.txt
  if [ -s locs.txt ] && sort -c -n -u locs.txt; then pass; else
    fail "$1: table not ascending: $(tr '\n' ' ' <locs.txt)"
  fi
}

# s, g, h and one inl: the second inl's FDE went with its group.
run_kn --eh-frame-hdr -o t s.o g.o h.o
expect_status 0
./t && pass || fail "t did not run"
unwind_checks t 4 1

# bad.o's .eh_frame is copied as it is, and no table is made, also when
# garbage collection parses the sections before the table is planned (a
# table would lack the FDEs of the section copied).
for gc in "" --gc-sections; do
  run_kn $gc --eh-frame-hdr -o t2 s.o g.o bad.o
  expect_status 0
  expect_stderr "kn: error in bad.o(.eh_frame); no .eh_frame_hdr table will be created."
  llvm-readelf -u t2 >unwind2.txt 2>&1
  grep -q 'fde_count_enc: 0xff' unwind2.txt && pass || fail "t2 ($gc) has a table: $(head -20 unwind2.txt)"
done

# -r: the .eh_frame relocations stay real ones, and r.o ends in a terminator
# (8k + 4 bytes) that it keeps when linked last.
run_kn -r -o r.o g.o end.o
expect_status 0
llvm-readelf -r r.o >relocs.txt 2>&1
if grep -A3 "'.rela.eh_frame'" relocs.txt | grep -q 'R_X86_64_PC32'; then pass; else
  fail "r.o: .rela.eh_frame: $(cat relocs.txt)"
fi
# Under -r --gc-sections the parsed sections are not pruned: the three FDE
run_kn -r --gc-sections -e _start -o rg.o s.o g.o
expect_status 0
# relocations stay, each at the initial location of its FDE.
llvm-readelf -r rg.o | sed -n "/'.rela.eh_frame'/,/^$/p" | grep 'R_X86_64_PC32' |
  while read -r off rest; do echo "$((0x$off))"; done >rel_offsets.txt
llvm-readelf -u rg.o | sed -n 's/^ *\[0x\([0-9a-f]*\)\] FDE length=.*/\1/p' |
  while read -r off; do echo "$((0x$off + 8))"; done >fde_fields.txt
if [ "$(wc -l <fde_fields.txt)" -eq 3 ] && cmp -s rel_offsets.txt fde_fields.txt; then pass; else
  fail "rg.o: relocations at $(tr '\n' ' ' <rel_offsets.txt), FDE fields at $(tr '\n' ' ' <fde_fields.txt)"
fi

run_kn --eh-frame-hdr -o t3 s.o h.o r.o
expect_status 0
./t3 && pass || fail "t3 did not run"
unwind_checks t3 4 1

# A script that gathers the .eh_frame inputs into .rodata links, but leaves a
# header nothing to point at: that link fails with its reason and no output.
cat >ro.ld <<'EOF'
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .rodata : { *(.rodata*) KEEP (*(.eh_frame)) }
}
EOF
run_kn -T ro.ld -o t4 s.o g.o h.o
expect_status 0
./t4 && pass || fail "t4 did not run"
run_kn --eh-frame-hdr -T ro.ld -o t5 s.o g.o h.o
expect_status 1
expect_stderr "kn: t5: could not find output section .eh_frame for .eh_frame_hdr"
expect_no_file t5

# A text- or data-relative FDE location gives the table no address: its base
# is the unwinder's (the i386 one takes the GOT, the x86-64 one none). The
# table is left out, for that reason alone, as in a library with absolute
# locations. Data-relative ones are taken against the GOT, with and without a
# .got next to it, and in an output with no GOT at all.
# loc_source DATA_ALIGN RA SP ALIGN TYPE ENCODING SIZE LOCATION [CODE]: a
# _start running CODE, with one FDE whose location has ENCODING.
loc_source() {
  cat <<EOF
  .text
  .globl _start
_start:
  ${10:-}
  ret
  .data
x: .long 0
  .section .eh_frame,"a",@$5
c:
  .long c_end - c - 4
  .long 0
  .byte 1
  .asciz "zR"
  .byte 1, $1, $2, 1, $6
  .byte 0x0c, $3, $2 / 2
  .p2align $4
c_end:
fde:
  .long fde_end - fde - 4
  .long fde + 4 - c
  .$7 $8
  .$7 1
  .byte 0
  .p2align $4
fde_end:
EOF
}
loc_source 0x78 16 7 3 unwind 0x23 long _start | asm_obj textrel.o
loc_source 0x78 16 7 3 unwind 0x3c quad _start@GOTOFF | asm_obj datarel.o
loc_source 0x78 16 7 3 unwind 0x34 quad _start | asm_obj datarel_nogot.o
loc_source 0x7c 8 4 2 progbits 0x3b long _start@GOTOFF 'movl x@GOT(%ebx), %eax' |
  asm_obj_for i386-pc-linux-gnu datarel32.o
for case in textrel.o datarel.o datarel_nogot.o "datarel32.o -m elf_i386"; do
  set -- $case
  run_kn --eh-frame-hdr -o t6 "$@"
  expect_status 0
  expect_stderr "kn: fde encoding in $1(.eh_frame) prevents .eh_frame_hdr table being created."
  if [ "$(wc -l <stderr)" -eq 1 ]; then pass; else fail "$1: not the reason alone: $(cat stderr)"; fi
  if llvm-readelf -x .eh_frame_hdr t6 | grep -q ' 011bffff '; then pass; else
    fail "$1: t6 has a table: $(llvm-readelf -x .eh_frame_hdr t6)"
  fi
  # Without --eh-frame-hdr no table is missed, and nothing is said.
  run_kn -o t6 "$@"
  expect_status 0
  expect_empty stderr
done

# The header's fields are 32-bit offsets from it: code (with absolute FDE
# locations) 12 GiB away leaves the table out, and an .eh_frame that far
# fails the link, each with its reason, instead of offsets cut to 32 bits.
# 32-bit addresses wrap, so an i386 table reaches code 3 GiB away.
# far_source PTR ALIGN DATA_ALIGN RA FDE_ENCODING SP TYPE: the source of a
# _start with an FDE of absolute location.
far_source() {
  cat <<EOF
  .text
  .globl _start
_start:
  ret
  .section .eh_frame,"a",@$7
c:
  .long c_end - c - 4
  .long 0
  .byte 1
  .asciz "zR"
  .byte 1, $3, $4, 1, $5
  .byte 0x0c, $6, $4 / 2
  .p2align $2
c_end:
fde:
  .long fde_end - fde - 4
  .long fde + 4 - c
  .$1 _start
  .$1 1
  .byte 0
  .p2align $2
fde_end:
EOF
}
far_source quad 3 0x78 16 0x04 7 unwind | asm_obj far.o
far_source long 2 0x7c 8 0x00 4 progbits | asm_obj_for i386-pc-linux-gnu far32.o
# far_script near|far CODE: .eh_frame next to the header or to the code at CODE.
far_script() {
  printf 'SECTIONS {\n  . = 0x10000;\n  .eh_frame_hdr : { *(.eh_frame_hdr) }\n'
  [ "$1" = near ] && printf '  .eh_frame : { KEEP (*(.eh_frame)) }\n'
  printf '  . = %s;\n  .text : { *(.text) }\n' "$2"
  [ "$1" = far ] && printf '  .eh_frame : { KEEP (*(.eh_frame)) }\n'
  printf '}\n'
}
far_script near 0x300000000 >near.ld
# split.ld: code and .eh_frame next to the header, but the FDE of far2.o 12 GiB
# away in an output section of its own.
far_source quad 3 0x78 16 0x04 7 unwind | sed 's/_start/f2/g' | asm_obj far2.o
cat >split.ld <<'EOF'
SECTIONS {
  . = 0x10000;
  .text : { *(.text) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : { KEEP (far.o(.eh_frame)) }
  . = 0x300000000;
  .eh_far : { KEEP (*(.eh_frame)) }
}
EOF
for case in "near.ld far.o" "split.ld far.o far2.o"; do
  set -- $case
  script=$1
  shift
  run_kn --eh-frame-hdr -T "$script" -o t7 "$@"
  expect_status 0
  expect_stderr "kn: t7: .eh_frame_hdr lies too far from the code or FDEs it indexes; no .eh_frame_hdr table will be created."
  if llvm-readelf -x .eh_frame_hdr t7 | grep -q ' 011bffff '; then pass; else
    fail "t7 ($script) has a table: $(llvm-readelf -x .eh_frame_hdr t7)"
  fi
done
far_script far 0x300000000 >far.ld
run_kn --eh-frame-hdr -T far.ld -o t8 far.o
expect_status 1
expect_stderr "kn: t8: .eh_frame lies too far from .eh_frame_hdr for its 32-bit pointer"
expect_no_file t8
far_script near 0xc0000000 >near32.ld
run_kn -m elf_i386 --eh-frame-hdr -T near32.ld -o t9 far32.o
expect_status 0
expect_empty stderr
if llvm-readelf -x .eh_frame_hdr t9 | grep -q ' 011b033b 10000000 01000000 '; then pass; else
  fail "t9 has no table: $(llvm-readelf -x .eh_frame_hdr t9)"
fi

finish
