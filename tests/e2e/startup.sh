#!/bin/sh
# Start-up: the sysroot check, the choice of emulation and the end of a run
# without inputs.
. "$(dirname "$0")/lib.sh"

run_kn
expect_status 1
expect_stderr "kn: no input files"

# Banners, response files, unknown emulations and options have scripts of their own.

# An empty sysroot is accepted; any other is refused before anything else.
run_kn --sysroot= -v
expect_status 0
run_kn --sysroot=/x a.o
expect_status 1
expect_stderr "kn: this linker was not configured to use sysroots"
run_kn -v --sysroot=/x
expect_status 1
# A sysroot given in another form is refused as well, not ignored.
for args in "--sysroot /x" "-sysroot=/x" "--sysroot= --sysroot=/x"; do
  # shellcheck disable=SC2086
  run_kn $args -v
  expect_status 1
  expect_stderr "kn: this linker was not configured to use sysroots"
done
run_kn --sysroot "" -v
expect_status 0

run_kn a.o -m
expect_status 1
expect_stderr "kn: missing argument to -m"

# -t names the emulation as it was given; the link then stops at the missing
# input. Cases: KNEMULATION value, arguments, expected mode.
while IFS='|' read -r env args mode; do
  if [ -n "$env" ]; then
    KNEMULATION=$env
    export KNEMULATION
  else
    unset KNEMULATION
  fi
  # shellcheck disable=SC2086
  run_kn -t --oformat binary $args a.o
  expect_status 1
  expect_stdout "kn: mode $mode"
  expect_stderr "kn: cannot find a.o: No such file or directory"
done <<'CASES'
||elf_x86_64
|-m elf_i386|elf_i386
|-melf_i386|elf_i386
|-m mknelf_i386|mknelf_i386
|-m i386linux -melf_l1om -m elf_i386|elf_i386
|-m elf_i386 -mips2 -m486|elf_i386
elf_l1om||elf_l1om
elf_l1om|-m elf_i386|elf_i386
CASES
unset KNEMULATION

# Messages keep the order they were made in when both streams go to one file.
PATH="$KN_DIR:$PATH" kn -t a.o >"$WORK/both" 2>&1
if [ "$(head -n 1 "$WORK/both")" = "kn: mode elf_x86_64" ]; then pass; else
  fail "standard output came after the error: $(head -c 300 "$WORK/both")"
fi

finish
