# x86-64 fields too small for their values are reported by file, section and
# symbol, and the link makes nothing; values at the edges of a field's range
# are written whole. The field is the first thing in .text, at 0x10000.
. "$(dirname "$0")/lib.sh"

P=65536

# field_bytes OUT: the first bytes of OUT's .text, in hex.
field_bytes() {
  llvm-objcopy -O binary --only-section=.text "$1" text.bin && od -An -tx1 -v text.bin | tr -d ' \n'
}

# Each row: the directive, the value of sym, then the bytes the field gets or
# the relocation reported.
while read -r directive value want; do
  printf '  .text\n  .globl _start\n_start:\n  %s\n' "$(echo "$directive" | tr '_' ' ')" >t.s
  asm_obj t.o <t.s
  run_kn -o t -Ttext=0x10000 --defsym "sym=$value" t.o
  case $want in
  R_*)
    expect_status 1
    expect_stderr "t.o: In function \`_start':"
    expect_stderr_has "(.text+0x"
    expect_stderr_has "): relocation truncated to fit: $want against symbol \`sym' defined in *ABS* section in t"
    expect_no_file t
    ;;
  *)
    expect_status 0
    got=$(field_bytes t)
    case $got in
    "$want"*) pass ;;
    *) fail "$directive with sym=$value wrote $got, expected $want" ;;
    esac
    ;;
  esac
done <<EOF
.byte_sym 255 ff
.byte_sym -128 80
.byte_sym 256 R_X86_64_8
.word_sym 65535 ffff
.word_sym 65536 R_X86_64_16
.long_sym 0xffffffff ffffffff
.long_sym 0x100000000 R_X86_64_32
.long_sym -1 R_X86_64_32
movq_\$sym,_%rax 0x7fffffff 48c7c0ffffff7f
movq_\$sym,_%rax -0x80000000 48c7c000000080
movq_\$sym,_%rax 0x80000000 R_X86_64_32S
.byte_sym_-_. $((P + 127)) 7f
.byte_sym_-_. $((P - 128)) 80
.byte_sym_-_. $((P + 128)) R_X86_64_PC8
.word_sym_-_. $((P + 32767)) ff7f
.word_sym_-_. $((P + 65536)) R_X86_64_PC16
.long_sym_-_. $((P + 0x7fffffff)) ffffff7f
.long_sym_-_. $((P - 0x80000000)) 00000080
.long_sym_-_. $((P + 0x80000000)) R_X86_64_PC32
EOF

# A field too small for a common symbol that --no-define-common leaves
# without space is reported as any other overflow, naming the common.
asm_obj common.o <<'EOF'
  .globl _start
_start:
  .byte c+300
  .comm c,4,4
EOF
run_kn --no-define-common --unresolved-symbols=ignore-all -o common common.o
expect_status 1
expect_stderr "(.text+0x0): relocation truncated to fit: R_X86_64_8 against symbol \`c' defined in COMMON section in common.o"
if grep -q "internal error" "$WORK/stderr"; then fail "internal error: $(cat "$WORK/stderr")"; else pass; fi
expect_no_file common

# Thread-local sequences rewritten to load their offset from a GOT placed
# too far away for the rewritten displacement: reported as the sequences'
# own relocations, not cut to 32 bits.
asm_obj tls.o <<'EOF'
  .text
  .globl f
f:
  movq tv@GOTTPOFF(%rip), %rax
  data16 leaq tv@TLSGD(%rip), %rdi
  data16 data16 rex64 call __tls_get_addr@PLT
  leaq tv@TLSDESC(%rip), %rax
  call *tv@TLSCALL(%rax)
  ret
  .section .tdata,"awT",@progbits
  .globl tv
tv: .long 0
EOF
cat >far.ld <<'EOF'
SECTIONS {
  . = 0x400000; .text : { *(.text) } .plt : { *(.plt) }
  . = 0x300000000; .got : { *(.got) } .got.plt : { *(.got.plt) } .tdata : { *(.tdata) }
  .dynamic : { *(.dynamic) }
}
EOF
run_kn -shared -T far.ld -o tls.so tls.o
expect_status 1
for type in R_X86_64_GOTTPOFF R_X86_64_TLSGD R_X86_64_GOTPC32_TLSDESC; do
  expect_stderr_has "relocation truncated to fit: $type against symbol \`tv' defined in .tdata section in tls.o"
done
expect_no_file tls.so

finish
