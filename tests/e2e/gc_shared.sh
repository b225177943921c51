#!/bin/sh
# --gc-sections in a shared library: every exported definition is a root,
# hidden ones that nothing uses go, and so do the sections only they use.
. "$(dirname "$0")/lib.sh"

c_obj lib.o -O1 -fPIC -ffunction-sections -fno-asynchronous-unwind-tables <<'SRC'
int exported(void) { return 1; }
__attribute__((noinline)) static int helper(void) { return 2; }
int uses_helper(void) { return helper(); }
__attribute__((visibility("hidden"))) int hidden_unused(void) { return 3; }
SRC

run_kn -shared --gc-sections --print-gc-sections -o lib.so lib.o
expect_status 0
expect_stderr "kn: Removing unused section '.text.hidden_unused' in file 'lib.o'"
llvm-nm -D --defined-only lib.so > dyn.txt
for sym in exported uses_helper; do
  if grep -q " T $sym\$" dyn.txt; then pass; else fail "$sym is not exported: $(cat dyn.txt)"; fi
done
if llvm-nm lib.so | grep -q hidden_unused; then fail "hidden_unused is still there"; else pass; fi

finish
