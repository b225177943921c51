#!/bin/sh
# Objects compiled with compressed debugging sections (SHF_COMPRESSED, as
# clang -gz makes them): their contents cannot be linked, so the link stops
# with a message naming the file and section and leaves no output, whether
# the output is ELF or one the generic linker writes (binary, S-records, Intel
# hex). Leaving the debugging sections out (-S) links and runs.
. "$(dirname "$0")/lib.sh"

c_obj main.o -g -gz -O1 <<'C'
int twice(int x) { return 2 * x; }
void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(twice(21) - 42));
  for (;;) {}
}
C
if ! llvm-readelf -S -W main.o | grep -q ' \.debug_info .* C '; then
  echo "clang did not compress the debugging sections" >&2
  exit 1
fi

for mode in "" -r "--oformat binary" "--oformat srec" "--oformat ihex"; do
  # shellcheck disable=SC2086
  run_kn $mode -o out main.o
  expect_status 1
  expect_stderr_has "main.o: section \`.debug_"
  expect_stderr_has "' is compressed (SHF_COMPRESSED), which cannot be linked"
  expect_no_file out
done

run_kn -S -o prog main.o
expect_status 0
if ./prog; then pass; else fail "the program linked with -S did not exit 0"; fi

finish
