#!/bin/sh
# Each message, the linker's and the object-file library's, reaches standard
# error whole: links that report at the same time into one pipe (make -j into a
# terminal or a log) do not mix their lines.
. "$(dirname "$0")/lib.sh"

{
  printf '  .globl _start\n_start:\n'
  i=0
  while [ "$i" -lt 400 ]; do
    i=$((i + 1))
    printf '  call miss%d\n  .byte far+%d\n' "$i" "$i"
  done
} >many.s
asm_obj many.o <many.s

# Two links at once, each with 400 undefined references and 400 overflows
# (--verbose reports them all), into one pipe.
(
  PATH="$KN_DIR:$PATH" kn --verbose --defsym far=0x1000 -o out1 many.o >/dev/null &
  PATH="$KN_DIR:$PATH" kn --verbose --defsym far=0x1000 -o out2 many.o >/dev/null &
  wait
) 2>&1 | cat >both.txt

n=$(grep -c "" both.txt)
[ "$n" -eq 3200 ] && pass || fail "expected 3200 lines of messages, got $n"
grep -Ev -e "^many.o: In function \`_start':\$" \
  -e "^\(\.text\+0x[0-9a-f]+\): undefined reference to \`miss[0-9]+'\$" \
  -e "^\(\.text\+0x[0-9a-f]+\): relocation truncated to fit: R_X86_64_8 against symbol \`far' defined in \*ABS\* section in out[12]\$" \
  both.txt >mixed.txt
if [ -s mixed.txt ]; then
  fail "$(grep -c "" mixed.txt) lines mixed from two messages, as: $(head -n 3 mixed.txt)"
else
  pass
fi
expect_no_file out1
expect_no_file out2

# So do the reports about the inputs: 400 commons of alignment 8 that
# definitions of alignment 1 take over, one warning each.
{
  printf '  .globl _start\n_start:\n  ret\n'
  i=0
  while [ "$i" -lt 400 ]; do
    i=$((i + 1))
    printf '  .comm c%d,8,8\n' "$i"
  done
} | asm_obj commons.o
{
  printf '  .data\n'
  i=0
  while [ "$i" -lt 400 ]; do
    i=$((i + 1))
    printf '  .globl c%d\nc%d:\n  .byte 1\n' "$i" "$i"
  done
} | asm_obj bytes.o
(
  PATH="$KN_DIR:$PATH" kn -o out1 commons.o bytes.o &
  PATH="$KN_DIR:$PATH" kn -o out2 commons.o bytes.o &
  wait
) 2>&1 | cat >both.txt
n=$(grep -c "" both.txt)
[ "$n" -eq 800 ] && pass || fail "expected 800 warnings, got $n"
grep -Ev "^kn: Warning: alignment 1 of symbol \`c[0-9]+' in bytes.o is smaller than 8 in commons.o\$" \
  both.txt >mixed.txt
if [ -s mixed.txt ]; then
  fail "$(grep -c "" mixed.txt) lines mixed from two reports, as: $(head -n 3 mixed.txt)"
else
  pass
fi

finish
