#!/bin/sh
# The data-segment functions of a script: each may stand in one statement only,
# and a second one is refused at its line.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start
_start:
  ret
  .data
  .quad 1
ASM

# head.t, then a middle part, then tail.t make the script.
printf 'SECTIONS {\n  .text 0x400000 : { *(.text) }\n  . = DATA_SEGMENT_ALIGN (0x1000, 0x1000);\n' >head.t
printf '  . = DATA_SEGMENT_END (.);\n}\n' >tail.t
while IFS='|' read -r middle code want; do
  { cat head.t; printf '%b' "$middle"; cat tail.t; } >ds.ld
  rm -f prog
  run_kn -z relro -T ds.ld a.o -o prog
  expect_status "$code"
  if [ "$code" -eq 0 ]; then expect_empty "$WORK/stderr"; else
    expect_stderr "$want"
    expect_no_file prog
  fi
done <<'CASES'
  . = DATA_SEGMENT_RELRO_END (0, .);\n  .data : { *(.data) }\n|0|
  . = DATA_SEGMENT_ALIGN (0x1000, 0x1000);\n  .data : { *(.data) }\n|1|ds.ld:4: DATA_SEGMENT_ALIGN used more than once
  . = DATA_SEGMENT_RELRO_END (0, .);\n  .data : { *(.data) }\n  . = DATA_SEGMENT_RELRO_END (0, .);\n|1|ds.ld:6: DATA_SEGMENT_RELRO_END used more than once
  .data : { x = DATA_SEGMENT_ALIGN (0x1000, 0x1000); *(.data) }\n|1|ds.ld:4: DATA_SEGMENT_ALIGN used more than once
CASES

finish
