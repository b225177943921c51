#!/bin/sh
# MRI scripts (-c): the commands, upper and lower case words, comments and
# INCLUDE, checked by the sections and symbols of the link and by running it.
. "$(dirname "$0")/lib.sh"

asm_obj prog.o <<'ASM'
  .text
  .globl _start
_start:
  call incode
  call numbered
  mov val(%rip), %edi
  add $pub, %edi
  mov $60, %eax
  syscall
  .data
  .globl val
val:
  .long 40
  .section code, "ax"
  .globl incode
incode:
  ret
  .section "2", "ax"
  .globl numbered
numbered:
  ret
ASM
asm_obj ab.o <<'ASM'
  .section .a, "a"
  .globl in_a
in_a:
  .byte 1
  .section .b, "a"
  .globl in_b
in_b:
  .byte 2
ASM

# The section's line without its "[ N]" number: name, type, address, ...
sec_line() { llvm-readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] //p' | awk -v n="$2" '$1 == n'; }
sec_addr() { sec_line "$1" "$2" | awk '{ print "0x" $3 }' | sed 's/^0x0*\(.\)/0x\1/'; }
sym_val() { llvm-readelf -sW "$1" | awk -v n="$2" '$8 == n { print "0x" $2 }' | sed 's/^0x0*\(.\)/0x\1/'; }
# check WHAT GOT WANT
check() {
  if [ "$2" = "$3" ]; then pass; else fail "$1: got '$2', want '$3'"; fi
}

# Placement, aliases, PUBLIC, comments and case: the program exits with val + pub.
cat >main.mri <<'MRI'
* a comment line
; another comment
# and a third
chip 68000, 2
CASE
load prog.o
ORDER .text, .data
SECT .text 0x401000
sect .data = 0x402000 ; the "=" form, lower case
ALIAS .text, code
alias .text, 2
PUBLIC pub = 2
public pub2, 3 * a comment after the expression
TRUNCATE 8
END
MRI
run_kn -c main.mri -o prog
expect_status 0
check ".text address" "$(sec_addr prog .text)" 0x401000
check ".data address" "$(sec_addr prog .data)" 0x402000
check "pub" "$(sym_val prog pub)" 0x2
check "pub2" "$(sym_val prog pub2)" 0x3
check "code section kept apart" "$(sec_line prog code)" ""
check "section 2 kept apart" "$(sec_line prog 2)" ""
# The aliased sections follow .text's own input in the output section .text.
check "incode" "$(sym_val prog incode)" 0x40101d
check "numbered" "$(sym_val prog numbered)" 0x40101e
# An MRI script is a given script: the default script's symbols are not made.
check "_end" "$(sym_val prog _end)" ""
./prog
check "exit status" $? 42

# INCLUDE, BASE, ABSOLUTE, ALIGN, ALIGNMOD, NAME, START, EXTERN and LIST.
cat >part.mri <<'MRI'
order .data .text
SECT .data 0x500000
PUBLIC pub 0
MRI
cat >incl.mri <<'MRI'
LOAD prog.o
INCLUDE part.mri
ABSOLUTE .text
BASE 0x410000
NAME named.out
START incode
EXTERN ext_a, ext_b
ALIGN .text = 0x100
ALIGNMOD .text, 16
ALIAS .text, code
LIST the rest of the line is ignored
MRI
run_kn -c incl.mri
expect_status 0
expect_file named.out
check "BASE places the first section" "$(sec_addr named.out .data)" 0x410000
check ".data is not loaded" "$(sec_line named.out .data | awk '{ print $2 }')" NOBITS
check "ALIGN .text" "$(sec_addr named.out .text)" 0x410100
check "ALIGNMOD puts code on 16 bytes" "$(sym_val named.out incode)" 0x410120
check "entry" "$(llvm-readelf -h named.out | awk '/Entry point/ { print $4 }')" 0x410120
for s in ext_a ext_b; do
  check "$s undefined" "$(llvm-readelf -sW named.out | awk -v n=$s '$8 == n { print $7 }')" UND
done
expect_stdout "Memory Configuration"

# ORDER keeps the last mention of a name; BASE before the last LOAD is lost.
printf 'LOAD ab.o\nORDER .a .b .a\n' >order.mri
run_kn -c order.mri -o order
expect_status 0
check "order .b then .a" "$(llvm-readelf -SW order | sed -n 's/^ *\[ *[0-9]*\] //p' | awk '$1 == ".a" || $1 == ".b" { print $1 }' | tr '\n' ' ')" ".b .a "
printf 'LOAD ab.o\nSECT .a 0x600000\nORDER .b\n' >join.mri
run_kn -c join.mri -o join
expect_status 0
check "a SECT section follows the ORDER ones" "$(sec_addr join .b) $(sec_addr join .a)" "0x0 0x600000"
printf 'BASE 0x800000\nLOAD ab.o\nORDER .a\n' >base1.mri
printf 'LOAD ab.o\nBASE 0x800000\nORDER .a\n' >base2.mri
run_kn -c base1.mri -o base1
expect_status 0
run_kn -c base2.mri -o base2
expect_status 0
check "BASE before LOAD" "$(sec_addr base1 .a)" 0x0
check "BASE after LOAD" "$(sec_addr base2 .a)" 0x800000

# Only LOAD lines: no sections of the script; orphans are placed as usual.
printf 'LOAD ab.o\n' >load.mri
run_kn -c load.mri -o load
expect_status 0
check "orphan .b" "$(sec_line load .b | awk '{ print $2 }')" PROGBITS

# A second MRI script cannot change the layout; its PUBLIC still acts.
printf 'SECT .text 0x600000\nPUBLIC late = 5\n' >second.mri
run_kn -c main.mri -c second.mri -o second
expect_status 0
check "first script's layout" "$(sec_addr second .text)" 0x401000
check "late" "$(sym_val second late)" 0x5

# Errors: each stops the link with the message and leaves no output.
printf 'ALIGN .text 4\n' >bad_inc.mri
while IFS='|' read -r text message; do
  printf "$text" >err.mri
  rm -f err.out
  run_kn -c err.mri -o err.out
  expect_status 1
  expect_stderr_has "$message"
  expect_no_file err.out
done <<'CASES'
LOAD prog.o\nLoad ab.o\n|kn: unrecognised keyword in MRI style script 'Load'
LOAD prog.o\nSECT .text ,\n|kn:err.mri:3: syntax error in MRI style script
LOAD prog.o|kn:err.mri:1: syntax error in MRI style script
INCLUDE bad_inc.mri\n|kn:bad_inc.mri:1: syntax error in MRI style script
INCLUDE missing.mri\n|kn: cannot open linker script file missing.mri
LOAD prog.o\nFORMAT XX\n|kn: unknown format type XX
LOAD prog.o\nFORMAT IEEE\n|target ieee not found
LOAD prog.o\nFORMAT COFF\n|target coff-m68k not found
CASES

finish
