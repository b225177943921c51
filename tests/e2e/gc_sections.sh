#!/bin/sh
# --gc-sections: unused functions go (and --print-gc-sections names them),
# every section named by a __start_ reference stays, an FDE keeps no code,
# and the program runs; with and without unwind tables.
. "$(dirname "$0")/lib.sh"

for unwind in -fno-asynchronous-unwind-tables -fasynchronous-unwind-tables; do
  CFLAGS="-O1 -ffunction-sections -fdata-sections -fno-pic $unwind"

  c_obj s.o $CFLAGS <<'SRC'
extern int used(void);
extern int __start_myset[], __stop_myset[];
void _start(void) {
  int n = (int)(__stop_myset - __start_myset) + used();
  __asm__ volatile("syscall" : : "a"(60), "D"(n) : "memory");
  __builtin_unreachable();
}
SRC
  c_obj g.o $CFLAGS <<'SRC'
__attribute__((section("myset"), used)) int one = 1;
int used(void) { return 40; }
int unused(void) { return 2; }
SRC
  c_obj h.o $CFLAGS <<'SRC'
__attribute__((section("myset"), used)) int two = 2;
SRC

  run_kn --gc-sections --print-gc-sections -static -o t s.o g.o h.o
  expect_status 0
  expect_stderr "kn: Removing unused section '.text.unused' in file 'g.o'"
  ./t
  if [ $? -eq 42 ]; then pass; else fail "$unwind: the status is not 42 (both myset words kept)"; fi
  if llvm-nm t | grep -q " unused$"; then fail "$unwind: unused is still defined"; else pass; fi
  if [ "$unwind" = -fasynchronous-unwind-tables ]; then
    # The FDEs of _start and used stay; unused's went with it.
    fdes=$(llvm-dwarfdump --eh-frame t | grep -c ' FDE ')
    if [ "$fdes" -eq 2 ]; then pass; else fail "$fdes FDEs, not 2"; fi
  fi

  # Without --print-gc-sections nothing is said.
  run_kn --gc-sections -static -o t2 s.o g.o h.o
  expect_status 0
  expect_empty "$WORK/stderr"
done

finish
