#!/bin/sh
# --gc-sections keeps the section of a symbol that --defsym or a script
# assignment reads, so the symbol it defines gets the address of kept code
# rather than 0; a PROVIDE that takes effect, for a reference from an input
# or from the script itself, keeps what it reads, and one that does not keeps
# nothing. A common symbol the script reads keeps its space.
. "$(dirname "$0")/lib.sh"

c_obj main.o -O1 -fno-pic -ffunction-sections -fno-asynchronous-unwind-tables <<'C'
int real_fn(int x) { return x + 41; }
int other_fn(int x) { return x; }
extern int alias_fn(int);
void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(alias_fn(1)) : "rcx", "r11", "memory");
  __builtin_unreachable();
}
C
# Under --wrap the program's call reaches alias_fn through __real_alias_fn.
c_obj wrap.o -O1 -fno-pic -ffunction-sections <<'C'
extern int __real_alias_fn(int);
int __wrap_alias_fn(int x) { return __real_alias_fn(x); }
C
echo 'alias_fn = real_fn;' >assign.t
echo 'PROVIDE (alias_fn = real_fn);' >provide.t
# Only the script reads hook, which is reason enough for its PROVIDE.
echo 'PROVIDE (hook = real_fn); alias_fn = hook;' >script_read.t
echo 'PROVIDE (other_fn = real_fn);' >unused_provide.t

# Each case: a name, then the options that define alias_fn.
while read -r name how; do
  run_kn --gc-sections --print-gc-sections -static -o "$name" $how main.o
  expect_status 0
  if grep -q "'.text.real_fn'" "$WORK/stderr"; then fail "$name: real_fn was removed"; else pass; fi
  expect_stderr "kn: Removing unused section '.text.other_fn' in file 'main.o'"
  ./"$name"
  st=$?
  [ "$st" -eq 42 ] && pass || fail "$name: the program ended with status $st"
done <<'EOF'
defsym --defsym=alias_fn=real_fn
assign assign.t
provide provide.t
wrapped --wrap=alias_fn provide.t wrap.o
script_read script_read.t
EOF

# other_fn has a definition, so this PROVIDE is not used: real_fn goes.
run_kn --gc-sections --print-gc-sections -static -o unused --defsym=alias_fn=other_fn \
  unused_provide.t main.o
expect_status 0
expect_stderr "kn: Removing unused section '.text.real_fn' in file 'main.o'"
./unused
st=$?
[ "$st" -eq 1 ] && pass || fail "unused: the program ended with status $st"

# A common symbol that only the script reads keeps its space: the program
# stores through the address the script copied from it.
asm_obj common.o <<'S'
  .globl _start
_start:
  mov $counter_copy, %rdi
  movl $5, (%rdi)
  mov (%rdi), %edi
  mov $60, %eax
  syscall
  .comm counter,8,8
S
echo 'counter_copy = counter;' >common.t
run_kn --gc-sections -static -o common common.o common.t
expect_status 0
./common
st=$?
[ "$st" -eq 5 ] && pass || fail "common: the program ended with status $st"

finish
