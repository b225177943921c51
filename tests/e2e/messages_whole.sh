#!/bin/sh
# Each message reaches standard error whole: links that fail at the same time
# into one pipe (make -j into a terminal or a log) do not mix their lines.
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

finish
