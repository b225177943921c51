#!/bin/sh
# The version banners: -v, -V, --verbose and --version, and what happens when
# standard output cannot take them.
. "$(dirname "$0")/lib.sh"

banner="MOX kn (MOX Marrowkit) 1.0.20261231"

run_kn -v
expect_status 0
expect_stdout "$banner"
if grep -q 'Supported emulations' "$WORK/stdout"; then fail "-v listed emulations"; else pass; fi

run_kn -V
expect_status 0
expect_stdout "$banner"
expect_stdout "  Supported emulations:"
for e in elf_x86_64 elf_i386 i386linux elf_l1om; do expect_stdout "   $e"; done

# --version ends the run before any input is looked at or any later option read.
run_kn --version no-such-file.o --bogus
expect_status 0
expect_stdout "$banner"
expect_stdout "Copyright 2026 the MOX Marrowkit authors"
expect_empty "$WORK/stderr"

# When the text is all the run makes, a standard output that cannot take it
# fails the run; a link that also prints a banner still succeeds.
printf '  .globl _start\n_start:\n  ret\n' | asm_obj start.o
for opt in --help --version -V -v --verbose --target-help; do
  PATH="$KN_DIR:$PATH" kn $opt >/dev/full 2>"$WORK/stderr"
  status=$?
  expect_status 1
  expect_stderr "kn: cannot write to standard output: No space left on device"
done
PATH="$KN_DIR:$PATH" kn -v start.o -o linked >/dev/full 2>"$WORK/stderr"
status=$?
expect_status 0
expect_file linked

finish
