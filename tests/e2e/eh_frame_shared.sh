# .eh_frame in a shared library: absolute FDE locations become pc-relative
# (encoding 0x1c for 8-byte pointers) so the unwind tables need no run-time
# relocation, and a CIE without augmentation gains "zR" with a zero
# augmentation size in each of its FDEs. The table still finds both. FDEs
# that must stay absolute turn the table off with one line for their section.
. "$(dirname "$0")/lib.sh"

asm_obj lib.o <<'EOF'
  .text
  .globl f
  .type f,@function
f:
  ret
  .globl g
  .type g,@function
g:
  nop
  ret
  .section .eh_frame,"a",@unwind
c1:
  .long c1_end - c1 - 4
  .long 0
  .byte 1
  .asciz "zR"
  .byte 1, 0x78, 16, 1, 0x00
  .byte 0x0c, 7, 8
c1_end:
a:
  .long a_end - a - 4
  .long a + 4 - c1
  .quad f
  .quad 1
  .byte 0
a_end:
c2:
  .long c2_end - c2 - 4
  .long 0
  .byte 1
  .byte 0
  .byte 1, 0x78, 16
  .byte 0x0c, 7, 8
c2_end:
b:
  .long b_end - b - 4
  .long b + 4 - c2
  .quad g
  .quad 2
b_end:
EOF

run_kn -shared --eh-frame-hdr -o lib.so lib.o
expect_status 0
f=$(llvm-nm lib.so | sed -n 's/^0*\([0-9a-f]*\) T f$/\1/p')
g=$(llvm-nm lib.so | sed -n 's/^0*\([0-9a-f]*\) T g$/\1/p')
llvm-dwarfdump --eh-frame lib.so >frames.txt 2>&1
aug=$(sed -n 's/^ *Augmentation: *//p' frames.txt | tr '\n' ' ')
data=$(sed -n 's/^ *Augmentation data: *//p' frames.txt | tr '\n' ' ')
if [ "$aug" = '"zR" "zR" ' ] && [ "$data" = "1C 1C " ]; then pass; else
  fail "augmentations '$aug', data '$data'"
fi
if grep -q "FDE cie=00000000 pc=0*$f\.\.\.0*$(printf '%x' $((0x$f + 1)))" frames.txt &&
  grep -q "FDE cie=00000038 pc=0*$g\.\.\.0*$(printf '%x' $((0x$g + 2)))" frames.txt; then pass; else
  fail "FDE ranges for f=$f g=$g: $(grep FDE frames.txt)"
fi
# No dynamic relocation is left for a field of .eh_frame.
read -r eh_start eh_size <<EOF
$(llvm-readelf -SW lib.so | sed -n 's/.* \.eh_frame  *[A-Z0-9_]*  *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\) .*/\1 \2/p')
EOF
in_eh=0
for off in $(llvm-readelf -rW lib.so | awk '$3 != "R_X86_64_NONE" && $1 ~ /^[0-9a-f]+$/ {print $1}'); do
  if [ $((0x$off)) -ge $((0x$eh_start)) ] && [ $((0x$off)) -lt $((0x$eh_start + 0x$eh_size)) ]; then
    in_eh=1
  fi
done
if [ -n "$eh_start" ] && [ "$in_eh" -eq 0 ]; then pass; else fail "a dynamic relocation in .eh_frame"; fi
llvm-readelf -u lib.so >unwind.txt 2>&1
grep -q 'fde_count: 2$' unwind.txt && pass || fail "fde_count: $(grep fde_count unwind.txt)"

# A CIE whose personality pointer is aligned gets no "R": its FDEs keep
# absolute locations and the library gets no table. The reason is given once
# for the section, not once for each of its FDEs.
asm_obj aligned.o <<'EOF'
  .text
f1: ret
f2: ret
f3: ret
pers: ret
  .section .eh_frame,"a",@unwind
  .p2align 3
c:
  .long c_end - c - 4
  .long 0
  .byte 1
  .asciz "zP"
  .byte 1, 0x78, 16, 9, 0x50
  .p2align 3
  .quad pers
  .byte 0x0c, 7, 8
  .p2align 3
c_end:
  .irp f, f1, f2, f3
fde_\f:
  .long fde_\f\()_end - fde_\f - 4
  .long fde_\f + 4 - c
  .quad \f
  .quad 1
  .byte 0
  .p2align 3
fde_\f\()_end:
  .endr
EOF
run_kn -shared --eh-frame-hdr -o aligned.so aligned.o
expect_status 0
reason="kn: fde encoding in aligned.o(.eh_frame) prevents .eh_frame_hdr table being created."
n=$(grep -Fxc -- "$reason" stderr)
if [ "$n" -eq 1 ] && [ "$(wc -l <stderr)" -eq 1 ]; then pass; else
  fail "the reason was given $n times: $(cat stderr)"
fi
if llvm-readelf -x .eh_frame_hdr aligned.so | grep -q ' 011bffff '; then pass; else
  fail "aligned.so has a table: $(llvm-readelf -x .eh_frame_hdr aligned.so)"
fi

finish
