#!/bin/sh
# Option rows whose effect is a message or the fate of the output: unresolved
# symbols, --warn-once, --warn-common, and the memory switches.
. "$(dirname "$0")/lib.sh"

asm_obj u.o <<'EOF'
  .globl _start
_start:
  call missing
  call missing
  movl $60, %eax
  syscall
EOF
asm_obj l.o <<'EOF'
  .globl f
  .type f, @function
f:
  call other_missing
  ret
EOF
printf '.globl _start\n_start: movl $60, %%eax\nxorl %%edi, %%edi\nsyscall\n.comm c,4,4\n' | asm_obj c1.o
printf '.comm c,8,8\n' | asm_obj c2.o
printf '.data\n.globl c\nc: .long 1\n' | asm_obj c3.o

# Each case: options, inputs, expected status, whether the output stays, a text
# stderr must hold ("-": none), and how many undefined-reference lines it holds.
while IFS='|' read -r opts inputs want keep text count; do
  rm -f out
  # shellcheck disable=SC2086
  run_kn $opts -o out $inputs
  expect_status "$want"
  if [ "$keep" = yes ]; then expect_file out; else expect_no_file out; fi
  [ "$text" = - ] || expect_stderr_has "$text"
  n=$(grep -c "undefined reference" "$WORK/stderr")
  [ "$n" -eq "$count" ] && pass || fail "$opts $inputs: $n undefined-reference lines, expected $count"
done <<'EOF'
|u.o|1|no|(.text+0x1): undefined reference to `missing'|2
--warn-once|u.o|1|no|(.text+0x1): undefined reference to `missing'|1
--unresolved-symbols=ignore-all|u.o|0|yes|-|0
--warn-unresolved-symbols|u.o|0|yes|(.text+0x6): warning: undefined reference to `missing'|2
--noinhibit-exec|u.o|0|yes|undefined reference|2
-shared|l.o|0|yes|-|0
-shared --no-undefined|l.o|1|no|(.text+0x1): undefined reference to `other_missing'|1
--warn-common|c1.o c2.o|0|yes|c2.o: warning: common of `c' overriding smaller common|0
--warn-common|c1.o c3.o|0|yes|c3.o: warning: definition of `c' overriding common|0
--no-keep-memory --reduce-memory-overheads|c1.o c2.o|0|yes|-|0
EOF

# With --gc-sections a name that a shared library leaves undefined is reported
# for the library also when a kept object refers to it too; that report names
# the library, where it named only "kn generated".
run_kn -shared -o libl.so l.o
expect_status 0
asm_obj both.o <<'EOF'
  .globl _start
_start:
  call f@PLT
  call other_missing@PLT
  movl $60, %eax
  syscall
EOF
run_kn --gc-sections -o out both.o libl.so
expect_status 1
expect_stderr "(.text+0x6): undefined reference to \`other_missing'"
expect_stderr "libl.so: undefined reference to \`other_missing'"
if grep -q "generated" "$WORK/stderr"; then
  fail "a report names no file: $(cat "$WORK/stderr")"
else
  pass
fi
expect_no_file out

# The memory switches change nothing in what is linked; a smaller symbol table
# may only write the globals in another order.
run_kn -o plain c1.o c2.o
run_kn --no-keep-memory -o lean c1.o c2.o
if cmp -s plain lean; then pass; else fail "--no-keep-memory changed the output"; fi
run_kn --reduce-memory-overheads -o lean c1.o c2.o
if [ "$(llvm-nm plain)" = "$(llvm-nm lean)" ]; then pass; else fail "--reduce-memory-overheads changed the symbols"; fi
./lean
if [ $? -eq 0 ]; then pass; else fail "lean program failed"; fi
finish
