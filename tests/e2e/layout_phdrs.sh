#!/bin/sh
# A script's PHDRS: sections go to the segments they name, a section that names
# none follows the one before it, and the program runs.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start
_start:
  mov value(%rip), %edi
  mov $60, %eax
  syscall
  .section .rodata, "a"
  .long 7
  .data
value:
  .long 42
ASM
cat >s.ld <<'LD'
PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5); data PT_LOAD FLAGS(6); }
ENTRY(_start)
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) } :text
  .rodata : { *(.rodata) }
  . = ALIGN(0x1000);
  .data : { *(.data) } :data
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
run_kn -T s.ld a.o -o prog
expect_status 0
./prog
if [ $? -eq 42 ]; then pass; else fail "prog did not exit with 42"; fi
loads=$(llvm-readelf -lW prog | grep '^ *LOAD')
if [ "$(echo "$loads" | wc -l)" -eq 2 ] && echo "$loads" | sed -n 1p | grep -q ' R E ' &&
  echo "$loads" | sed -n 2p | grep -q ' RW '; then pass; else fail "LOAD segments: $loads"; fi
# .text and .rodata in the first segment, .data in the second.
map=$(llvm-readelf -lW prog | sed -n '/Segment Sections/,$p')
if echo "$map" | grep -q '^ *00 *\.text \.rodata *$'; then pass; else fail "segment 0: $map"; fi
if echo "$map" | grep -q '^ *01 *\.data *$'; then pass; else fail "segment 1: $map"; fi

# FLAGS and AT are taken when the headers are made, before sizing: a symbol the
# script defined above them is known, and a value not known by then stops the
# link, naming the script line, instead of becoming flags or an address of 0.
while IFS="|" read -r flags at code want; do
  cat >q.ld <<LD
PF_RX = 5; LOAD_AT = 0x800000;
PHDRS { text PT_LOAD FILEHDR PHDRS
  FLAGS($flags) AT($at); }
ENTRY(_start)
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) *(.rodata) *(.data) } :text
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
  rm -f q
  run_kn -T q.ld a.o -o q
  expect_status "$code"
  if [ "$code" -ne 0 ]; then
    expect_stderr "q.ld:3: nonconstant expression for $want"
    expect_no_file q
  else
    load=$(llvm-readelf -lW q | grep '^ *LOAD')
    if echo "$load" | grep -q "$want"; then pass; else fail "FLAGS($flags) AT($at): $load"; fi
  fi
done <<'CASES'
PF_RX|LOAD_AT + 0x1000|0|0x0000000000400000 0x0000000000801000 .* R E
PF_R + PF_X|LOAD_AT|1|phdr flags
PF_RX|load_address|1|phdr load address
PF_RX|ADDR(.text)|1|phdr load address
CASES

finish
