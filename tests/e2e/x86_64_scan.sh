# x86-64 relocations a shared object cannot hold are refused while inputs are
# read: the link fails with the "-fPIC" message, status 1 and no output.
. "$(dirname "$0")/lib.sh"

# refused WHAT TYPE SYMBOL: the last link failed on relocation TYPE against SYMBOL.
refused() {
  expect_status 1
  expect_stderr_has "relocation $2 against \`$3' can not be used when making a shared object; recompile with -fPIC"
  expect_no_file out.so
}

asm_obj abs32.o <<'EOF'
  .text
  .globl f
f:
  movl $foo, %eax
  ret
EOF
run_kn -shared -o out.so abs32.o
refused "R_X86_64_32 in .text" R_X86_64_32 foo

asm_obj abs32s.o <<'EOF'
  .data
  .globl d
d:
  movq $bar, %rax
EOF
run_kn -shared -o out.so abs32s.o
refused "R_X86_64_32S in writable data" R_X86_64_32S bar

asm_obj tpoff.o <<'EOF'
  .section .tbss,"awT",@nobits
  .globl t
t:
  .zero 4
  .text
  .globl g
g:
  movl %fs:t@tpoff, %eax
  ret
EOF
run_kn -shared -o out.so tpoff.o
expect_status 1
expect_stderr_has "relocation R_X86_64_TPOFF32 against \`t' can not be used when making a shared object; recompile with -fPIC"
expect_no_file out.so

# A GD sequence the rewrite does not know fails an executable link.
asm_obj gd.o <<'EOF'
  .section .tbss,"awT",@nobits
tv:
  .zero 4
  .text
  .globl _start
_start:
  leaq tv@tlsgd(%rip), %rdi
  .byte 0x66, 0x66, 0x48
  call __tls_get_addr@PLT
EOF
run_kn -o out.so gd.o
expect_status 1
expect_stderr_has "TLS transition from R_X86_64_TLSGD to R_X86_64_TPOFF32 against \`tv' at 0x3 in section \`.text' failed"
expect_no_file out.so

finish
