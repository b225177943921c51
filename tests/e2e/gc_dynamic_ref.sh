#!/bin/sh
# --gc-sections in a program: a definition that only a shared library refers
# to is a root, and so keeps what it uses; the program's other unused
# functions go. The program runs and the library calls back into it.
. "$(dirname "$0")/lib.sh"

dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"
c_obj lib.o -O1 -fPIC <<'C'
int callback(int);
int call_back(int x) { return callback(x); }
C
c_obj main.o -O1 -fno-pic -fno-stack-protector -ffunction-sections -fno-asynchronous-unwind-tables <<'C'
int call_back(int);
__attribute__((noinline)) int only_callback_uses(int x) { return x + 2; }
int callback(int x) { return only_callback_uses(x); }
int unused(int x) { return x * 3; }
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(call_back(40) == 42 ? 0 : 1); }
C

run_kn -shared -o libcb.so lib.o
expect_status 0
run_kn -o prog $dyn --gc-sections --print-gc-sections main.o libcb.so
expect_status 0
expect_stderr "kn: Removing unused section '.text.unused' in file 'main.o'"
for kept in callback only_callback_uses; do
  if grep -q "'.text.$kept'" "$WORK/stderr"; then fail ".text.$kept was removed"; else pass; fi
done
llvm-readelf --dyn-syms -W prog >dyn.txt
grep -Eq " callback\$" dyn.txt && pass || fail "callback is not exported: $(cat dyn.txt)"
LD_LIBRARY_PATH=. ./prog && pass || fail "prog failed"

finish
