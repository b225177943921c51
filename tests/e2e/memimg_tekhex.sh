#!/bin/sh
# Tektronix extended hex: a program linked with --oformat tekhex and linked
# again from its records, named with -b tekhex or recognised, runs as the
# original does; its symbols come back at their addresses. Damaged records
# and sections the format cannot place are refused with no output left.
. "$(dirname "$0")/lib.sh"

asm_obj prog.o <<'END'
.text
.globl _start
_start:
  movl $60, %eax
  movl value, %edi
  syscall
.data
value: .long 42
END
echo 'SECTIONS { .text 0x401000 : { *(.text) } .data 0x402000 : { *(.data) } }' >prog.ld
run_kn prog.o -T prog.ld --oformat tekhex -o prog.tek
expect_status 0
if [ "$(tail -n 1 prog.tek)" = '%0781010' ]; then pass; else
  fail "prog.tek does not end with the end record: $(tail -n 1 prog.tek)"
fi

# The records carry no code flag: an ELF object's code in the same output
# section makes the segment executable.
printf '.text\nnop\n' | asm_obj stub.o
echo 'SECTIONS { .text 0x401000 : { *.tek(.text) stub.o(.text) } .data 0x402000 : { *.tek(.data) } }' >back.ld
for how in "-b tekhex" ""; do
  # shellcheck disable=SC2086
  run_kn --accept-unknown-input-arch $how prog.tek -b elf64-x86-64 stub.o -T back.ld -o back
  expect_status 0
  ./back
  rc=$?
  if [ "$rc" -eq 42 ]; then pass; else fail "relinked program ($how) exited with $rc, not 42"; fi
  if llvm-nm back | grep -qx '0000000000401000 T _start'; then pass; else
    fail "_start of the relinked program ($how): $(llvm-nm back)"
  fi
done

# Both the image and a raw binary of the same link hold the same bytes.
run_kn prog.o -T prog.ld --oformat binary -o prog.bin
expect_status 0
run_kn --accept-unknown-input-arch prog.tek -T prog.ld --oformat binary -o tek.bin
expect_status 0
if cmp -s prog.bin tek.bin; then pass; else fail "tek.bin differs from prog.bin"; fi

# A section that is neither loaded nor allocated has no place in the image.
asm_obj note.o <<'END'
.text
.globl _start
_start: ret
.section .comment,"MS",@progbits,1
.asciz "made by hand"
END
run_kn note.o --oformat tekhex -o note.tek
expect_status 1
expect_stderr "kn: note.tek: section \`.comment' is neither loaded nor allocated"
expect_no_file note.tek

# Damaged records: status 1 and no output.
while IFS='|' read -r records message; do
  printf "$records" >bad.tek
  run_kn --accept-unknown-input-arch bad.tek --oformat binary -o bad.out
  expect_status 1
  expect_stderr "$message"
  expect_no_file bad.out
done <<'CASES'
%%153D85.text53sym41000\n|kn:bad.tek: file format not recognized; treating as linker script
%%0B600410004\n|kn:bad.tek: file format not recognized; treating as linker script
%%153DE4.bss142|bad.tek: file not recognized: File truncated
CASES

# Addresses are written with 32 bits: a section that ends at the last address
# comes back whole; one that reaches 4 GB or more is refused, naming the first
# address that does not fit, not written at its addresses cut to 32 bits.
printf 'far' >f
while IFS='|' read -r base message; do
  echo "SECTIONS { .data $base : { *(.data) } }" >far.ld
  run_kn -b binary f -T far.ld --oformat tekhex -o far.tek
  if [ -z "$message" ]; then
    expect_status 0
    run_kn --accept-unknown-input-arch far.tek -T far.ld --oformat binary -o far.bin
    expect_status 0
    if [ "$(cat far.bin)" = far ]; then pass; else fail "$base: read back as $(od -c far.bin)"; fi
    continue
  fi
  expect_status 1
  expect_stderr "$message"
  expect_no_file far.tek
done <<'CASES'
0xfffffffc|
0xfffffffd|kn: far.tek: address 0x0000000100000000 out of range for Tektronix extended hex file
0x123456789|kn: far.tek: address 0x0000000123456789 out of range for Tektronix extended hex file
CASES

# A .bss has no bytes to write, but its record and its symbols carry its
# addresses: one at 4 GB is refused too.
asm_obj far_bss.o <<'EOF'
  .section .bss,"aw",@nobits
  .globl far_sym
far_sym:
  .zero 16
EOF
echo 'SECTIONS { .data 0x1000 : { *(.data) } .bss 0x100000000 : { *(.bss) } }' >far_bss.ld
run_kn -b binary f -b elf64-x86-64 far_bss.o -T far_bss.ld --oformat tekhex -o far_bss.tek
expect_status 1
expect_stderr "kn: far_bss.tek: address 0x0000000100000000 out of range for Tektronix extended hex file"
expect_no_file far_bss.tek

finish
