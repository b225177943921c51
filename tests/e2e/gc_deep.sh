#!/bin/sh
# --gc-sections through a chain of 50000 sections, each reached only from the
# one before: marking must not run out of stack.
. "$(dirname "$0")/lib.sh"

awk 'BEGIN {
  n = 50000
  print ".section .text._start,\"ax\",@progbits\n.globl _start\n_start: call f0"
  print "movl $60, %eax\nmovl $42, %edi\nsyscall"
  for (i = 0; i < n; i++) {
    printf ".section .text.f%d,\"ax\",@progbits\nf%d: ", i, i
    if (i + 1 < n) printf "jmp f%d\n", i + 1; else print "ret"
  }
  print ".section .text.unused,\"ax\",@progbits\nunused: ret"
}' | asm_obj deep.o

run_kn --gc-sections --print-gc-sections -static -o t deep.o
expect_status 0
expect_stderr "kn: Removing unused section '.text.unused' in file 'deep.o'"
./t
if [ $? -eq 42 ]; then pass; else fail "the program does not run"; fi

finish
