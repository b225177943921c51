#!/bin/sh
# Whole-link relocatable output: two C++ objects that share an inline
# function (a comdat group) and data are joined with -r; the result keeps
# one copy of the group, its relocations after the sections they apply to,
# locals before globals, commons with their alignment, and links and runs
# like the two objects did.
. "$(dirname "$0")/lib.sh"

cat >shared.h <<'H'
__attribute__((noinline)) inline int twice(int x) { static int calls; calls++; return 2 * x + calls - calls; }
extern int table[4];
int from_b(int);
H
cat >a.cc <<'CC'
#include "shared.h"
int table[4] = {1, 2, 3, 4};
int from_a(int i) { return twice(table[i]); }
CC
cat >c.cc <<'CC'
#include "shared.h"
int from_c(int i) { return twice(i); }
CC
cat >b.cc <<'CC'
#include "shared.h"
int from_b(int i) { return twice(table[i]) + 1; }
CC
for f in a b c; do
  clang -c -x c++ -O1 -fno-exceptions -fno-asynchronous-unwind-tables -fno-pic -fcommon \
    -Wa,-mrelax-relocations=no -I. -o $f.o $f.cc || { echo "cannot compile $f.o" >&2; exit 1; }
done
c_obj main.o -O1 -fno-pic -fno-stack-protector <<'C'
int _Z6from_ai(int);
int _Z6from_bi(int);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(_Z6from_ai(3) * 10 + _Z6from_bi(1)); }
C
asm_obj cm.o <<'ASM'
  .comm big_common, 64, 32
ASM

run_kn -r -o ab.o a.o b.o cm.o
expect_status 0
llvm-readelf -h ab.o | grep -q 'REL (Relocatable file)' && pass || fail "ab.o is not relocatable"

# One group each for the inline function and its static variable, though
# both objects hold both.
# groups FILE: the signatures of the file's comdat groups, one a line.
groups() { llvm-readelf -g "$1" | sed -n 's/^COMDAT group section .*\[\(.*\)\] contains.*/\1/p' | sort; }
printf '_Z5twicei\n_ZZ5twiceiE5calls\n' >want-groups
groups ab.o >got-groups
cmp -s want-groups got-groups && pass || fail "groups of ab.o: $(cat got-groups)"

# Each relocation section follows the section it applies to.
llvm-readelf -SW ab.o | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) .*/\1 \2/p' >secs.txt
while read -r idx name; do
  case $name in
  .rela.*)
    target=${name#.rela}
    prev=$(awk -v i=$((idx - 1)) '$1 == i { print $2 }' secs.txt)
    [ "$prev" = "$target" ] && pass || fail "$name follows '$prev', not $target"
    ;;
  esac
done <secs.txt
grep -q '^[0-9]* \.rela\.text' secs.txt && pass || fail "no .rela.text kept: $(cat secs.txt)"

# Locals come first; sh_info is the index of the first global.
llvm-readelf -sW ab.o | awk '$1 ~ /^[0-9]+:$/ { sub(":", "", $1); print $1, $5 }' >binds.txt
first_global=$(awk '$2 != "LOCAL" { print $1; exit }' binds.txt)
late_local=$(awk -v g="$first_global" '$1 > g && $2 == "LOCAL"' binds.txt | head -1)
[ -z "$late_local" ] && pass || fail "a local after the first global: $late_local"
info=$(llvm-readelf -SW ab.o | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".symtab" { print $(NF - 1) }')
[ "$info" = "$first_global" ] && pass || fail ".symtab sh_info $info, first global $first_global"

# A common stays common, its value the alignment.
llvm-readelf -sW ab.o | awk '$8 == "big_common" { print $2, $3, $7 }' | grep -q '^0*20 64 COM$' &&
  pass || fail "big_common: $(llvm-readelf -sW ab.o | grep big_common)"

# The joined object links as the two did, and the program runs.
run_kn -o prog main.o ab.o
expect_status 0
./prog
code=$?
[ "$code" -eq 85 ] && pass || fail "prog exited with $code, not 85"
run_kn -o prog2 main.o a.o b.o cm.o
expect_status 0
./prog2
code=$?
[ "$code" -eq 85 ] && pass || fail "prog2 exited with $code"

# -r twice over: joining the joined object with another still keeps one group.
run_kn -r -o abb.o ab.o c.o
expect_status 0
groups abb.o >got-groups2
cmp -s want-groups got-groups2 && pass || fail "groups of abb.o: $(cat got-groups2)"
run_kn -o prog3 main.o abb.o
expect_status 0
./prog3
code=$?
[ "$code" -eq 85 ] && pass || fail "prog3 exited with $code"

# Symbols set by --defsym or a script outside SECTIONS to an address plus
# or minus a number stay in that address's section in the joined object, so
# the final link places them with it; a number stays absolute. The program
# exits with 42 when each differs from real by its number.
asm_obj defsym.o <<'EOF'
  .text
  .globl _start
_start:
  movl $1, %edi
  movq $plus2, %rax
  subq $real, %rax
  cmpq $2, %rax
  jne 1f
  movl $2, %edi
  movq $minus1, %rax
  subq $real, %rax
  cmpq $-1, %rax
  jne 1f
  movl $3, %edi
  movq $twoplus, %rax
  subq $real, %rax
  cmpq $2, %rax
  jne 1f
  movl $number, %edi
1:
  movl $60, %eax
  syscall
  .globl real
real: .long 0
EOF
printf 'minus1 = real - 1;\ntwoplus = 2 + real;\n' >defsym.t
run_kn -r -o defsym-r.o --defsym plus2=real+2 --defsym number=42 defsym.o defsym.t
expect_status 0
llvm-readelf -s defsym-r.o >defsym-r.syms
for sym in plus2 minus1 twoplus; do
  awk -v s="$sym" '$8 == s && $7 == "1"' defsym-r.syms | grep -q . && pass ||
    fail "$sym is not in .text of the joined object: $(grep " $sym\$" defsym-r.syms)"
done
awk '$8 == "number" && $7 == "ABS" && $2 ~ /^0*2a$/' defsym-r.syms | grep -q . && pass ||
  fail "number is not absolute 42: $(grep ' number$' defsym-r.syms)"
run_kn -static -o defsym-prog defsym-r.o
expect_status 0
./defsym-prog
code=$?
[ "$code" -eq 42 ] && pass || fail "defsym-prog exited with $code, not 42"

# Relocations cannot go into an output of the other ELF class: one clear
# message for each direction, no internal report, no output left behind.
c_obj a32.o -m32 <<'C'
int counter;
int bump(void) { return ++counter; }
C
while read -r emul format input want; do
  run_kn -m "$emul" --oformat="$format" -r -o cross.o "$input"
  expect_status 1
  expect_stderr "kn: Attempt to do relocatable link with $want"
  grep -q 'assertion' "$WORK/stderr" && fail "$emul: $(grep -m1 assertion "$WORK/stderr")" || pass
  expect_no_file cross.o
done <<'ROWS'
elf_x86_64 elf32-i386 a.o elf64-x86-64 input and elf32-i386 output
elf_i386 elf64-x86-64 a32.o elf32-i386 input and elf64-x86-64 output
ROWS

finish
