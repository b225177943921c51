#!/bin/sh
# Intel hex: a link written with --oformat ihex holds the same records that
# llvm-objcopy makes from the ELF executable of the same link; read back, the
# records give the same image as a direct binary link; damaged records are
# refused with their line and no output is left.
. "$(dirname "$0")/lib.sh"

# A small program and one whose sections need segment and linear base
# records and cross a 64 KB boundary.
asm_obj small.o <<'END'
.text
.globl _start
_start:
  movl $msg, %eax
  call f
  ret
f: ret
.data
msg: .ascii "hello"
.quad _start
END
echo 'SECTIONS { .text 0x1000 : { *(.text) } .data 0x1010 : { *(.data) } }' >small.ld

asm_obj wide.o <<'END'
.text
.globl _start
_start:
  movabsq $big, %rax
  ret
.data
.fill 40, 1, 0x5a
.section .big,"aw"
.globl big
big: .quad _start
.byte 1,2,3
END
echo 'SECTIONS { .text 0x12340 : { *(.text) } .data 0xfff8 : { *(.data) } .big 0x12345678 : { *(.big) } }' >wide.ld

# name|object|script|extra options|objcopy options
while IFS='|' read -r name obj script opts copyopts; do
  # shellcheck disable=SC2086
  run_kn "$obj" -T "$script" -o "$name.elf" $opts
  expect_status 0
  # shellcheck disable=SC2086
  run_kn "$obj" -T "$script" --oformat ihex -o "$name.hex" $opts
  expect_status 0
  # shellcheck disable=SC2086
  llvm-objcopy -O ihex $copyopts "$name.elf" "$name.want"
  if cmp -s "$name.hex" "$name.want"; then pass; else
    fail "$name: kn wrote $(cat "$name.hex"), llvm-objcopy $(cat "$name.want")"
  fi
done <<'CASES'
small|small.o|small.ld||
wide|wide.o|wide.ld||
wide-entry|wide.o|wide.ld|-e big|
CASES

# Every record ends with CR LF, the last one is the end record.
if [ "$(tail -n 1 small.hex | od -An -c | tr -d ' \n')" = ':00000001FF\r\n' ]; then pass; else
  fail "small.hex does not end with the end record: $(tail -n 1 small.hex | od -An -c)"
fi

# Round trip: kn reads its own records back, named or recognised.
echo 'SECTIONS { .one 0x1000 : { *(.sec1) } .two 0x1010 : { *(.sec2) } }' >back.ld
run_kn small.o -T small.ld --oformat binary -o small.bin
expect_status 0
for how in "-b ihex" ""; do
  # shellcheck disable=SC2086
  run_kn --accept-unknown-input-arch -e 0 $how small.hex -T back.ld --oformat binary -o back.bin
  expect_status 0
  if cmp -s back.bin small.bin; then pass; else
    fail "round trip ($how): $(od -An -tx1 back.bin) instead of $(od -An -tx1 small.bin)"
  fi
done

# Damaged files: the message, status 1, no output.
while IFS='|' read -r records message; do
  printf "$records" >bad.hex
  run_kn --accept-unknown-input-arch -e 0 bad.hex --oformat binary -o bad.out
  expect_status 1
  expect_stderr "$message"
  expect_no_file bad.out
done <<'CASES'
:0C100000B810100000E801000000C3C39E\r\n|kn: bad.hex:1: bad checksum in Intel Hex file (expected 157, found 158)
:0C100000B810100000E801000000C3C39D\r\nX\r\n|kn: bad.hex:2: unexpected character `X' in Intel Hex file
:0C100000B810100000E801000000C3C39D\r\n:04\00100000\r\n|kn: bad.hex:2: unexpected character `\001' in Intel Hex file
:0C100000B810100000E801000000C3C39D\n:0C100000B810|bad.hex: file not recognized: File truncated
:03000002000000FB\r\n|kn: bad.hex:1: bad extended address record length in Intel Hex file
:0000000000\r\n:03000003000000FA\r\n|kn: bad.hex:2: bad extended start address length in Intel Hex file
:03000004000000F9\r\n|kn: bad.hex:1: bad extended linear address record length in Intel Hex file
:03000005000000F8\r\n|kn: bad.hex:1: bad extended linear start address length in Intel Hex file
:0000000000\r\n:00000006FA\r\n|kn: bad.hex:2: unrecognized ihex type 6 in Intel Hex file
CASES

# The records after the end record are not read.
printf ':0100000041BE\r\n:00000001FF\r\ngarbage' >tail.hex
echo 'SECTIONS { .one 0 : { *(.sec1) } }' >tail.ld
run_kn --accept-unknown-input-arch -e 0 tail.hex -T tail.ld --oformat binary -o tail.bin
expect_status 0
if [ "$(cat tail.bin)" = A ]; then pass; else fail "tail.bin: $(od -An -c tail.bin)"; fi

# An address of 4 GB or more cannot be written.
printf 'far' >far.bin
echo 'SECTIONS { .data 0x100000000 : { *(.data) } }' >far.ld
run_kn -b binary far.bin -T far.ld --oformat ihex -o far.hex
expect_status 1
expect_stderr_has "far.hex: address 0x0000000100000000 out of range for Intel Hex file"
expect_no_file far.hex

# Nor can a start address of 4 GB or more, as of code run there from a low
# load address; the highest one that fits is written whole.
echo 'SECTIONS { .text 0xffffff00 : AT(0x1000) { *(.text) } .data 0x100000000 : AT(0x1100) { *(.data) } }' >high.ld
while IFS='|' read -r entry want; do
  run_kn wide.o -T high.ld -e "$entry" --oformat ihex -o high.hex
  if [ -n "$want" ]; then
    expect_status 1
    expect_stderr "$want"
    expect_no_file high.hex
  else
    expect_status 0
    if grep -qx ':04000005FFFFFF00FA.' high.hex; then pass; else fail "entry $entry: $(cat high.hex)"; fi
  fi
done <<'CASES'
0xffffff00|
0x100000000|kn: high.hex: start address 0x0000000100000000 out of range for Intel Hex file
CASES

finish
