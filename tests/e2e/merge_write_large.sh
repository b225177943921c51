#!/bin/sh
# Merged sections larger than the writer's buffer: strings of two objects, half
# of them shared, come out once each in order of first appearance, and a section
# aligned to 128 KiB is padded with zeros to its full size.
. "$(dirname "$0")/lib.sh"

# strings FIRST LAST: .asciz lines for the numbered strings FIRST..LAST (38 bytes each).
strings() {
  i=$1
  while [ "$i" -le "$2" ]; do
    printf '.asciz "merged-string-number-%05d-abcdefghij"\n' "$i"
    i=$((i + 1))
  done
}

{
  printf '.text\n.globl _start\n_start: ret\n'
  printf '.section .rodata.str1.1,"aMS",@progbits,1\n'
  strings 0 2999
} | asm_obj a.o
{
  printf '.section .rodata.str1.1,"aMS",@progbits,1\n'
  strings 1500 4499
} | asm_obj b.o

run_kn -static -o t a.o b.o
expect_status 0
i=0
while [ "$i" -le 4499 ]; do
  printf 'merged-string-number-%05d-abcdefghij\0' "$i"
  i=$((i + 1))
done > expected.bin
llvm-objcopy -O binary --only-section=.rodata t rodata.bin
if cmp -s expected.bin rodata.bin; then pass; else
  fail "the merged strings differ: $(wc -c < rodata.bin) bytes, $(wc -c < expected.bin) expected"
fi

printf '.text\n.globl _start\n_start: ret\n.section .rodata.str1.1,"aMS",@progbits,1\n.p2align 17\n.asciz "x"\n' |
  asm_obj c.o
run_kn -static -o u c.o
expect_status 0
{ printf 'x'; head -c 131071 /dev/zero; } > padded.bin
llvm-objcopy -O binary --only-section=.rodata u rodata2.bin
if cmp -s padded.bin rodata2.bin; then pass; else
  fail "the padded section differs: $(wc -c < rodata2.bin) bytes, 131072 expected"
fi

finish
