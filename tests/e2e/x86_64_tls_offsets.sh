# Thread-local offsets that data holds: a DTPOFF field gets the variable's
# offset in its module's block, a TPOFF field its offset from the thread
# pointer (only a program knows that one).
. "$(dirname "$0")/lib.sh"

# A program reads its variables through offsets held in data: tv through its
# offset from the thread pointer, u through its offset in the block, whose
# start is found through tv's two offsets.
asm_obj d.o <<'EOF'
  .text
  .globl _start
_start:
  leaq tcb(%rip), %rsi
  movq %rsi, (%rsi)
  movl $0x1002, %edi
  movl $158, %eax
  syscall
  movl $40, %fs:tv@TPOFF
  movl $2, %fs:u@TPOFF
  movq %fs:0, %rcx
  movq tv_tp(%rip), %rax
  movl (%rcx,%rax), %edi
  movslq tv_dtp32(%rip), %rdx
  subq %rdx, %rax
  addq u_dtp(%rip), %rax
  addl (%rcx,%rax), %edi
  movl $60, %eax
  syscall
  .data
tv_tp: .quad tv@TPOFF
tv_dtp32: .long tv@DTPOFF
  .balign 8
u_dtp: .quad u@DTPOFF
  .section .tbss,"awT",@nobits
  .balign 16
  .zero 16
tv: .long 0
  .zero 12
u: .long 0
  .bss
  .balign 64
  .space 4096
tcb: .space 64
EOF
run_kn -o d d.o
expect_status 0
if [ -x d ]; then
  ./d
  got=$?
  if [ $got -eq 42 ]; then pass; else fail "the program read $got through its offsets, expected 42"; fi
else
  fail "d was not made"
fi

# A library cannot know a variable's offset from the thread pointer.
asm_obj lib.o <<'EOF'
  .data
  .quad tv@TPOFF
  .section .tbss,"awT",@nobits
tv: .long 0
EOF
run_kn -shared -o lib.so lib.o
expect_status 1
expect_stderr "kn: lib.o: relocation R_X86_64_TPOFF64 against \`tv' can not be used when making a shared object; recompile with -fPIC"
expect_no_file lib.so

finish
