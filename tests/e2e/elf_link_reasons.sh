#!/bin/sh
# A failed link ends with its own reason on the closing line, never with none
# and never with one left behind by an earlier step that went on.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

# A byte field that overflows, against a local symbol whose name lies outside
# the string table: the symbol's output (or, stripped, the overflow's report)
# fails on the name. Each target, each way.
cat >name.s <<'ASM'
  .globl _start
_start:
  .section .rodata.str1.1,"aMS",@progbits,1
greeting:
  .asciz "hi"
  .data
  .byte greeting+1
ASM
for case in "64 x86_64-pc-linux-gnu elf_x86_64" "32 i386-pc-linux-gnu elf_i386"; do
  set -- $case
  asm_obj_for "$2" "name$1.o" <name.s
  python3 "$HERE/elf_damage.py" "name$1.o" "bad$1.o" symbol greeting name 0x7fff ||
    fail "cannot damage name$1.o"
  for strip in "" -s; do
    rm -f out
    run_kn -m "$3" $strip -o out "bad$1.o"
    expect_status 1
    expect_stderr_has "kn: bad$1.o: invalid string offset 32767 >= "
    expect_stderr "kn: final link failed: Bad value"
    expect_no_file out
  done
done

# An undefined reference from DWARF 5 objects, which the line reader refuses,
# then a failure that the back end reports on its own: the reader's refusal
# is not the link's reason.
printf 'extern int missing(void) __attribute__((visibility("hidden")));\nvoid _start(void) { missing(); }\n' |
  c_obj hidden.o -g -gdwarf-5
rm -f out
run_kn -o out hidden.o
expect_status 1
expect_stderr "kn: out: hidden symbol \`missing' isn't defined"
if grep -q "final link failed" "$WORK/stderr"; then
  fail "a stale reason closes the link: $(head -c 400 "$WORK/stderr")"
else
  pass
fi
expect_no_file out

finish
