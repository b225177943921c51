#!/bin/sh
# An undefined reference from code with DWARF 2-4 line programs names the
# source file and line; DWARF 5, which the reader does not take, says so and
# falls back to the section offset inside the function.
. "$(dirname "$0")/lib.sh"

cat > u.cc <<'SRC'
namespace ns { int missing(int); }
int f(int x) {
  return ns::missing(x) + 1;
}
extern "C" void _start() { f(2); }
SRC

for v in 2 3 4; do
  clang -c -g -gdwarf-$v -Wa,-mrelax-relocations=no u.cc -o u$v.o ||
    { echo "cannot compile u$v.o" >&2; exit 1; }
  run_kn -o t$v u$v.o
  expect_status 1
  expect_stderr "u$v.o: In function \`f(int)':"
  expect_stderr "$WORK/u.cc:3: undefined reference to \`ns::missing(int)'"
  expect_no_file t$v
done

run_kn --no-demangle -o t u4.o
expect_status 1
expect_stderr "$WORK/u.cc:3: undefined reference to \`_ZN2ns7missingEi'"

# A multiple definition is reported while symbols are read, before the link
# lays out the sections; the object's later messages keep their lines.
cat > dup.c <<'SRC'
int dup(int x) { return x; }
SRC
cat > dup2.c <<'SRC'
int nowhere(int);
int dup(int x) {
  return x + 1;
}
int user(int x) {
  return nowhere(x) + 2;
}
void _start(void) { user(1); }
SRC
while IFS='|' read -r cflags kflags; do
  for f in dup dup2; do
    # shellcheck disable=SC2086
    clang -c $cflags -Wa,-mrelax-relocations=no $f.c -o $f.o ||
      { echo "cannot compile $f.o" >&2; exit 1; }
  done
  # shellcheck disable=SC2086
  run_kn $kflags -o t dup.o dup2.o
  expect_status 1
  expect_stderr "$WORK/dup2.c:2: multiple definition of \`dup'"
  expect_stderr "dup.o:$WORK/dup.c:1: first defined here"
  expect_stderr "$WORK/dup2.c:6: undefined reference to \`nowhere'"
done <<'CASES'
-gdwarf-4|
-gdwarf-4 -ffunction-sections|
-gdwarf-2 -m32|-m elf_i386
CASES

# Compressed in the .zdebug form or with SHF_COMPRESSED (clang -gz), the
# sections are expanded before their relocations are applied, which count in
# the expanded contents. The link itself refuses such sections once the
# messages are out, unless -S leaves them out.
llvm-objcopy --compress-debug-sections=zlib-gnu u4.o z4.o &&
  llvm-objcopy --compress-debug-sections=zlib-gnu u2.o z2.o ||
  { echo "cannot compress u4.o" >&2; exit 1; }
for v in 2 4; do
  clang -c -g -gdwarf-$v -gz=zlib -Wa,-mrelax-relocations=no u.cc -o c$v.o ||
    { echo "cannot compile c$v.o" >&2; exit 1; }
  clang -c -m32 -g -gdwarf-$v -gz=zlib -Wa,-mrelax-relocations=no u.cc -o c32_$v.o ||
    { echo "cannot compile c32_$v.o" >&2; exit 1; }
done
while IFS='|' read -r o kflags; do
  # shellcheck disable=SC2086
  run_kn $kflags -o t $o.o
  expect_status 1
  expect_stderr "$o.o: In function \`f(int)':"
  expect_stderr "$WORK/u.cc:3: undefined reference to \`ns::missing(int)'"
  if grep -q "reloc against" stderr; then
    fail "$o.o: the lookup reported a relocation: $(head -c 300 stderr)"
  else pass; fi
done <<'CASES'
z4|
z2|
c4|
c2|-S
c32_4|-m elf_i386 -S
c32_2|-m elf_i386
CASES

clang -c -g -gdwarf-5 -Wa,-mrelax-relocations=no u.cc -o u5.o ||
  { echo "cannot compile u5.o" >&2; exit 1; }
run_kn -o t u5.o
expect_status 1
expect_stderr_has "Dwarf Error: found dwarf version '5', this reader only handles version 2, 3 and 4 information."
expect_stderr_has "u.cc:(.text+0x"
expect_stderr_has "undefined reference to \`ns::missing(int)'"

finish
