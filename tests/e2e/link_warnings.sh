#!/bin/sh
# Link warnings: a .gnu.warning.SYM section warns once, where SYM is first
# used, and a .gnu.warning section warns for its object; neither takes space
# in the output, and --fatal-warnings fails the link on them.
. "$(dirname "$0")/lib.sh"

# _start stores 42 in cvar and exits with what it reads back from it.
asm_obj use.o <<'EOF'
  .globl _start
_start:
  call helper
  movl $42, cvar(%rip)
  movl cvar(%rip), %edi
  movl $60, %eax
  syscall
EOF
asm_obj use2.o <<'EOF'
  .globl again
again:
  call helper
  ret
EOF
asm_obj helper.o <<'EOF'
  .globl helper
helper:
  ret
  .section .gnu.warning.helper,"",@progbits
  .asciz "helper is deprecated"
EOF
asm_obj cvar.o <<'EOF'
  .comm cvar,4,4
EOF
# A warning about cvar from a file that does not define it.
asm_obj cwarn.o <<'EOF'
  .section .gnu.warning.cvar,"",@progbits
  .asciz "cvar is going away"
  .section .gnu.warning,"",@progbits
  .asciz "cwarn.o is obsolete"
EOF

# Each case: options and inputs, expected status, whether the output stays,
# the warning lines stderr must hold (separated by ';'). A warning for a name
# already defined names the definition's file; one made before the name is
# used waits for the first use, and a common met later still gets its space.
while IFS='|' read -r args want keep lines; do
  rm -f out
  # shellcheck disable=SC2086
  run_kn -o out $args
  expect_status "$want"
  if [ "$keep" = yes ]; then expect_file out; else expect_no_file out; fi
  echo "$lines" | tr ';' '\n' | while read -r line; do
    grep -Fxq -- "$line" "$WORK/stderr" || echo "missing '$line'"
  done >missing.txt
  if [ -s missing.txt ]; then
    fail "$args: $(cat missing.txt); stderr: $(head -c 400 "$WORK/stderr")"
  else
    pass
  fi
  [ "$want" = 0 ] || continue
  ./out
  run=$?
  [ "$run" -eq 42 ] && pass || fail "$args: the program exited with $run"
done <<'EOF'
use.o use2.o helper.o cvar.o|0|yes|(.text+0x1): warning: helper is deprecated
helper.o use.o cvar.o|0|yes|(.text+0x1): warning: helper is deprecated
cwarn.o use.o helper.o cvar.o|0|yes|(.text+0x7): warning: cvar is going away;cwarn.o: warning: cwarn.o is obsolete
cwarn.o cvar.o use.o helper.o|0|yes|cvar.o: warning: cvar is going away
use.o helper.o cvar.o cwarn.o|0|yes|cvar.o: warning: cvar is going away
--fatal-warnings use.o helper.o cvar.o|1|no|(.text+0x1): warning: helper is deprecated
--fatal-warnings --noinhibit-exec use.o helper.o cvar.o|0|yes|(.text+0x1): warning: helper is deprecated
EOF

# A warning made before the name is used does not hide the use from the
# archive search: the member defining the name is still pulled in.
llvm-ar rcs libhelper.a helper.o
asm_obj hwarn.o <<'EOF'
  .section .gnu.warning.helper,"",@progbits
  .asciz "helper is watched"
EOF
run_kn -o out hwarn.o use.o cvar.o libhelper.a
expect_status 0
expect_stderr "(.text+0x1): warning: helper is watched"
./out
run=$?
[ "$run" -eq 42 ] && pass || fail "with the member from libhelper.a the program exited with $run"

# One warning per symbol, however many objects use it.
run_kn -o out use.o use2.o helper.o cvar.o
n=$(grep -c "helper is deprecated" "$WORK/stderr")
[ "$n" -eq 1 ] && pass || fail "$n warnings for helper, expected 1"

# A file that only warns about a name neither defines it nor refers to it, for
# -y and for the cross references.
run_kn -o out -y cvar --cref cwarn.o use.o helper.o cvar.o
expect_status 0
expect_stderr "use.o: reference to cvar"
expect_stderr "cvar.o: definition of cvar"
if grep "^cwarn.o: " "$WORK/stderr" | grep -qv "obsolete"; then
  fail "cwarn.o is traced for cvar: $(cat "$WORK/stderr")"
else
  pass
fi
if grep -q "cwarn.o" "$WORK/stdout"; then
  fail "cwarn.o is in the cross references: $(cat "$WORK/stdout")"
else
  pass
fi

# The warning texts take no room in .text.
run_kn -o plain use.o helper.o cvar.o
run_kn -o warned cwarn.o use.o helper.o cvar.o
size_of_text() { llvm-readelf -S "$1" | awk '$2 == ".text" { print $6 }'; }
[ "$(size_of_text plain)" = "$(size_of_text warned)" ] && pass ||
  fail ".text grew from $(size_of_text plain) to $(size_of_text warned) with warning sections"

finish
