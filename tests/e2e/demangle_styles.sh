#!/bin/sh
# --demangle accepts each style by its exact name and stops on any other.
. "$(dirname "$0")/lib.sh"

for style in none auto mox lucid arm hp edg mox-v3 java moxada; do
  run_kn --demangle="$style" -v
  expect_status 0
done
run_kn --demangle -v
expect_status 0
run_kn --no-demangle -v
expect_status 0

for style in nosuch AUTO mox_v3 ""; do
  run_kn --demangle="$style" a.o -o out
  expect_status 1
  expect_stderr "kn: unknown demangling style \`$style'"
  expect_no_file out
done
finish
