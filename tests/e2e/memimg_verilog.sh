#!/bin/sh
# Verilog hex is an output format that no link can write: naming it stops the
# link when the output is opened, and nothing is left behind. Nor is a file
# ever read as Verilog hex.
. "$(dirname "$0")/lib.sh"

asm_obj prog.o <<'END'
.text
.globl _start
_start: ret
END
run_kn prog.o --oformat verilog -o prog.v
expect_status 1
expect_stderr "kn: can not create hash table: Invalid operation"
expect_no_file prog.v

printf '@00001000\r\nC3 \r\n' >image.v
run_kn -b verilog image.v -o image.out
expect_status 1
expect_stderr_has "image.v: file not recognized: File format not recognized"
expect_no_file image.out

finish
