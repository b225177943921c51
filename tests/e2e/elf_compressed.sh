#!/bin/sh
# Objects compiled with compressed debugging sections (SHF_COMPRESSED, as
# clang -gz makes them): their contents cannot be linked, so the link stops
# with a message naming the file and section and leaves no output, whether
# the output is ELF or one the generic linker writes (binary, S-records, Intel
# hex). Leaving the debugging sections out (-S) links and runs. The older
# ".zdebug" form is refused the same way, except by a relocatable link that
# keeps such a section alone, as it came, and whose relocations leave its
# bytes alone (an i386 one rewrites them when the code they refer to moves).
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

c_obj peer.o -g -gdwarf-4 <<'C'
int peer(int x) { return x + 1; }
C
# The .zdebug objects come from uncompressed ones; with .zdebug_info gone,
# the only relocation left lies inside the compressed .zdebug_line.
c_obj plain.o -g -gdwarf-4 -O1 <<'C'
int twice(int x) { return 2 * x; }
void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(twice(21) - 42));
  for (;;) {}
}
C
c_obj plain32.o -m32 -g -gdwarf-4 -O1 <<'C'
int twice(int x) { return 2 * x; }
C
c_obj code32.o -m32 -O1 <<'C'
int other(int x) { return x + 7; }
C
llvm-objcopy --compress-debug-sections=zlib-gnu plain.o z.o &&
  llvm-objcopy --compress-debug-sections=zlib-gnu plain32.o z32.o &&
  llvm-objcopy --compress-debug-sections=zlib-gnu peer.o zpeer.o &&
  llvm-objcopy -R .zdebug_info -R .rela.debug_info z.o zline.o ||
  { echo "cannot make .zdebug objects" >&2; exit 1; }
if ! llvm-readelf -S -W zline.o | grep -q ' \.zdebug_line '; then
  echo "llvm-objcopy made no .zdebug sections" >&2
  exit 1
fi

# Cases: kn flags and inputs, then the file and section the message names.
while IFS='|' read -r args file section; do
  # shellcheck disable=SC2086
  run_kn $args -o out
  expect_status 1
  expect_stderr_has "$file: section \`$section' is compressed (a .zdebug section), which cannot be linked"
  expect_no_file out
done <<'CASES'
z.o|z.o|.zdebug_abbrev
zline.o|zline.o|.zdebug_abbrev
--oformat binary zline.o|zline.o|.zdebug_line
-r z.o zpeer.o|z.o|.zdebug_abbrev
-m elf_i386 -r code32.o z32.o|z32.o|.zdebug_info
CASES

run_kn -S -o zprog z.o
expect_status 0
if ./zprog; then pass; else fail "the .zdebug program linked with -S did not exit 0"; fi

# Alone in its output section, a .zdebug section and its relocations go
# through a relocatable link as they came; an i386 one while the code it
# describes stays where it was.
while IFS='|' read -r in args; do
  # shellcheck disable=SC2086
  run_kn -r -o alone.o $args
  expect_status 0
  llvm-dwarfdump --debug-info --debug-line "$in" | sed 1d >want.txt
  llvm-dwarfdump --debug-info --debug-line alone.o | sed 1d >got.txt
  if grep -q "\"twice\"" want.txt && grep -q end_sequence want.txt &&
    cmp -s want.txt got.txt; then pass; else
    fail "-r $args changed the debugging information of $in"
  fi
done <<'CASES'
z.o|z.o
z32.o|-m elf_i386 z32.o code32.o
CASES

finish
