#!/bin/sh
# Garbage collection in a relocatable link: nothing refers to the constructor
# and destructor tables, and the script of -r does not name them, yet they
# survive (with their priority suffixes) for the final link to place, while an
# unused function goes. The program made from the joined object runs its
# constructors.
. "$(dirname "$0")/lib.sh"

c_obj ctors.o -O1 -ffunction-sections <<'C'
int order;
__attribute__((constructor(200))) static void early(void) { order = order * 10 + 2; }
__attribute__((constructor)) static void late(void) { order = order * 10 + 1; }
__attribute__((destructor)) static void done(void) { order = 0; }
int unused_helper(int x) { return x * 7; }
C
c_obj start.o -O1 -fno-pic -fno-stack-protector -ffunction-sections <<'C'
extern int order;
extern void (*__init_array_start[])(void) __attribute__((weak));
extern void (*__init_array_end[])(void) __attribute__((weak));
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) {
  for (void (**f)(void) = __init_array_start; f < __init_array_end; f++)
    (*f)();
  out(order);
}
C

run_kn -r --gc-sections --print-gc-sections -e _start -o joined.o start.o ctors.o
expect_status 0
expect_stderr_has "Removing unused section '.text.unused_helper' in file 'ctors.o'"
grep -q "Removing unused section '\.\(init\|fini\)_array" "$WORK/stderr" &&
  fail "a start-up table was collected: $(grep -m1 _array "$WORK/stderr")" || pass
llvm-readelf -SW joined.o | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' >sections.txt
for table in .init_array .init_array.200 .fini_array; do
  grep -Fxq -- "$table" sections.txt && pass || fail "no $table in joined.o: $(tr '\n' ' ' <sections.txt)"
done

run_kn -o prog joined.o
expect_status 0
./prog
code=$?
[ "$code" -eq 21 ] && pass || fail "prog exited with $code, not 21"

finish
