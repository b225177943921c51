#!/bin/sh
# --gc-sections keeps sections marked SHF_GNU_RETAIN (the "R" flag, as
# __attribute__((retain)) makes them) though nothing refers to them, and
# what they refer to; unmarked unused sections still go. A relocatable link
# keeps the mark of any of the inputs it joins.
. "$(dirname "$0")/lib.sh"

c_obj main.o -O1 -fno-pic -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables <<'C'
int helper(void) { return 5; }
__attribute__((retain, used)) int retained_fn(void) { return 6; }
__attribute__((retain, used)) int (*retained_ptr)(void) = helper;
int unused_fn(void) { return 3; }
void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(42) : "rcx", "r11", "memory");
  __builtin_unreachable();
}
C
asm_obj marked.o <<'EOF'
  .section .data.marked,"awR",@progbits
  .globl marked_word
marked_word:
  .long 0x11223344
  .section .data.plain,"aw",@progbits
  .globl plain_word
plain_word:
  .long 1
EOF

run_kn --gc-sections --print-gc-sections -static -o prog main.o marked.o
expect_status 0
expect_stderr "kn: Removing unused section '.text.unused_fn' in file 'main.o'"
expect_stderr "kn: Removing unused section '.data.plain' in file 'marked.o'"
for kept in .text.retained_fn .text.helper .data.retained_ptr .data.marked; do
  if grep -q "'$kept'" "$WORK/stderr"; then fail "$kept was removed"; else pass; fi
done
llvm-nm prog >syms.txt
for sym in retained_fn helper retained_ptr marked_word; do
  grep -q " $sym\$" syms.txt && pass || fail "$sym is not defined: $(cat syms.txt)"
done
./prog
st=$?
[ "$st" -eq 42 ] && pass || fail "the program ended with status $st"

# A relocatable link that joins a plain section and a marked one of the same
# name marks the joined section, whichever comes first, so the final link
# keeps it too.
asm_obj plain_x.o <<'EOF'
  .section .text.x,"ax",@progbits
plain_x:
  ret
EOF
asm_obj marked_x.o <<'EOF'
  .section .text.x,"axR",@progbits
  .globl marked_x
marked_x:
  ret
EOF
for order in "plain_x.o marked_x.o" "marked_x.o plain_x.o"; do
  # shellcheck disable=SC2086
  run_kn -r -o joined.o $order
  expect_status 0
  run_kn --gc-sections --print-gc-sections -static -o joined main.o joined.o
  expect_status 0
  if grep -q "'.text.x'" "$WORK/stderr"; then fail "$order: .text.x was removed"; else pass; fi
done

finish
