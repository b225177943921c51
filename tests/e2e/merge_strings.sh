#!/bin/sh
# Mergeable strings: the same literal in two objects is kept once, a literal
# that ends another one is folded into it, and the program that compares
# their addresses sees them shared.
. "$(dirname "$0")/lib.sh"

CFLAGS="-O1 -fno-asynchronous-unwind-tables -fno-pic"

c_obj a.o $CFLAGS <<'SRC'
extern const char *b_hello(void);
extern const char *b_world(void);
static const char *volatile hello = "hello world";
void _start(void) {
  const char *h = hello, *w = b_world();
  int ok = h == b_hello() && w == h + 6 && w[0] == 'w' && w[5] == 0;
  __asm__ volatile("syscall" : : "a"(60), "D"(ok ? 42 : 1) : "memory");
  __builtin_unreachable();
}
SRC
c_obj b.o $CFLAGS <<'SRC'
const char *b_hello(void) { return "hello world"; }
const char *b_world(void) { return "world"; }
SRC

run_kn -static -o t a.o b.o
expect_status 0
./t
if [ $? -eq 42 ]; then pass; else fail "the strings are not shared"; fi
llvm-readelf -p .rodata t > strings.txt 2>&1
if [ "$(grep -c 'hello world' strings.txt)" -eq 1 ]; then pass; else
  fail "\"hello world\" is not there once: $(cat strings.txt)"
fi
if grep -q '\] world$' strings.txt; then fail "\"world\" was not folded: $(cat strings.txt)"; else pass; fi

finish
