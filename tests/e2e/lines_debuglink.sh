#!/bin/sh
# An undefined reference from an object whose debugging information was moved
# to a separate file (.gnu_debuglink) names the source file and line, found
# beside the object or in its .debug folder, also for code in several sections;
# a separate file that is missing, does not match its checksum or is damaged
# only costs the line.
. "$(dirname "$0")/lib.sh"

cat > a.c <<'SRC'
extern int missing(int);
int f(int x) {
  return missing(x) + 1;
}
SRC
clang -c -gdwarf-4 -Wa,-mrelax-relocations=no a.c -o a.o ||
  { echo "cannot compile a.o" >&2; exit 1; }
llvm-objcopy --only-keep-debug a.o a.dbg &&
  llvm-objcopy --strip-debug --add-gnu-debuglink=a.dbg a.o a.stripped.o ||
  { echo "cannot split a.o" >&2; exit 1; }
if llvm-readelf -S a.stripped.o | grep -q debug_info; then
  echo "a.stripped.o still has .debug_info" >&2
  exit 1
fi

# no_sanitizer_report: kn's run ended without a report of the sanitizers.
no_sanitizer_report() {
  if grep -q "Sanitizer" "$WORK/stderr"; then
    fail "sanitizer report: $(head -c 400 "$WORK/stderr")"
  else
    pass
  fi
}

# expect_line_found OBJECT: the reference names a.c and its line.
expect_line_found() {
  run_kn -e f -o t "$1"
  expect_status 1
  expect_stderr "$1: In function \`f':"
  expect_stderr "$WORK/a.c:3: undefined reference to \`missing'"
  expect_no_file t
  no_sanitizer_report
}

# expect_no_line OBJECT: the reference is reported by section and offset.
expect_no_line() {
  run_kn -e f -o t "$1"
  expect_status 1
  expect_stderr "$1: In function \`f':"
  expect_stderr_has "(.text+0x"
  expect_stderr_has "): undefined reference to \`missing'"
  if grep -q "a\.c:" "$WORK/stderr"; then fail "a line was named: $(cat "$WORK/stderr")"; else pass; fi
  expect_no_file t
  no_sanitizer_report
}

expect_line_found a.o
expect_line_found a.stripped.o

mkdir .debug && mv a.dbg .debug/a.dbg
expect_line_found a.stripped.o
mv .debug/a.dbg a.dbg

# Found from another folder, named by the path given to kn.
mkdir sub && cp a.stripped.o a.dbg sub/
expect_line_found sub/a.stripped.o
rm sub/a.dbg
expect_no_line sub/a.stripped.o

# Another file of the same name does not match the stored checksum, in either place.
cp a.dbg good.dbg
printf 'different' >>a.dbg
expect_no_line a.stripped.o
mkdir -p .debug && cp good.dbg .debug/a.dbg
expect_line_found a.stripped.o
rm -r .debug
cp good.dbg a.dbg

# Separate files whose checksums match but that are no object: not one at all,
# cut short, or an archive holding the right one.
printf 'not an object\n' >junk.dbg
head -c 200 a.dbg >short.dbg
llvm-ar rc archive.dbg a.dbg || { echo "cannot make archive.dbg" >&2; exit 1; }
for d in junk short archive; do
  llvm-objcopy --strip-debug --add-gnu-debuglink=$d.dbg a.o $d.o ||
    { echo "cannot link $d.o" >&2; exit 1; }
  expect_no_line $d.o
done

# With each function in its own section, every reference keeps its own line.
cat > m.c <<'SRC'
extern int missing(int);
extern int other(int);
int f(int x) {
  return missing(x) + 1;
}
int g(int x) {
  return other(x) * 2;
}
SRC
clang -c -gdwarf-4 -ffunction-sections -Wa,-mrelax-relocations=no m.c -o m.o &&
  llvm-objcopy --only-keep-debug m.o m.dbg &&
  llvm-objcopy --strip-debug --add-gnu-debuglink=m.dbg m.o m.stripped.o ||
  { echo "cannot make m.stripped.o" >&2; exit 1; }
run_kn -e f -o t m.stripped.o
expect_status 1
expect_stderr "$WORK/m.c:4: undefined reference to \`missing'"
expect_stderr "$WORK/m.c:7: undefined reference to \`other'"
no_sanitizer_report

# Sections that a relocatable object already places at addresses of their own
# (here by a script of a relocatable link) keep them; the others are matched.
cat > p.c <<'SRC'
extern int missing(int);
__attribute__((section(".data.a"))) int a = 1;
__attribute__((section(".data.b"))) int b = 2;
__attribute__((section(".data.c"))) int c = 3;
__attribute__((section(".data.d"))) int d = 4;
int f(int x) {
  return missing(x) + a + b + c + d;
}
SRC
cat > p.t <<'SRC'
SECTIONS {
  .text : { *(.text) }
  .data.a 0x10000 : { *(.data.a) }
  .data.b 0x10100 : { *(.data.b) }
  .data.c 0x10200 : { *(.data.c) }
  .data.d 0x10300 : { *(.data.d) }
}
SRC
clang -c -gdwarf-4 -fno-asynchronous-unwind-tables -Wa,-mrelax-relocations=no p.c -o p0.o &&
  "$KN" -r -T p.t -o p.o p0.o &&
  llvm-objcopy --only-keep-debug p.o p.dbg &&
  llvm-objcopy --strip-debug --add-gnu-debuglink=p.dbg p.o p.stripped.o ||
  { echo "cannot make p.stripped.o" >&2; exit 1; }
run_kn -e f -o t p.stripped.o
expect_status 1
expect_stderr "$WORK/p.c:7: undefined reference to \`missing'"
no_sanitizer_report

# Members of an archive, more than the files kept open at once, each with a
# separate file of its own, found beside the archive by the member's name.
undefs=
for i in 0 1 2 3 4 5 6 7 8 9 10 11; do
  printf 'extern int missing%s(int);\nint f%s(int x) {\n  return missing%s(x);\n}\n' \
    "$i" "$i" "$i" >q$i.c
  clang -c -gdwarf-4 -Wa,-mrelax-relocations=no q$i.c -o q$i.full.o &&
    llvm-objcopy --only-keep-debug q$i.full.o q$i.dbg &&
    llvm-objcopy --strip-debug --add-gnu-debuglink=q$i.dbg q$i.full.o q$i.o ||
    { echo "cannot make q$i.o" >&2; exit 1; }
  undefs="$undefs -u f$i"
done
llvm-ar rc libq.a q0.o q1.o q2.o q3.o q4.o q5.o q6.o q7.o q8.o q9.o q10.o q11.o ||
  { echo "cannot make libq.a" >&2; exit 1; }
# shellcheck disable=SC2086
run_kn -e f0 $undefs -o t libq.a
expect_status 1
for i in 0 1 2 3 4 5 6 7 8 9 10 11; do
  expect_stderr "libq.a(q$i.o): In function \`f$i':"
  expect_stderr "$WORK/q$i.c:3: undefined reference to \`missing$i'"
done
no_sanitizer_report

# A relocatable link names the lines of a multiple definition.
run_kn -r -o r.o a.stripped.o a.stripped.o
expect_status 1
expect_stderr "$WORK/a.c:2: multiple definition of \`f'"
expect_stderr "a.stripped.o:$WORK/a.c:2: first defined here"
expect_no_file r.o
no_sanitizer_report

finish
