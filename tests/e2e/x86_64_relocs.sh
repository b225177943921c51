# x86-64 and L1OM objects are read by their own vectors, with every relocation
# type named as llvm-readobj names it.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"

# relocs FILE: llvm-readobj's relocations as xofdump -t prints them.
relocs() {
  llvm-readobj -r "$1" | awk '
    /^  Section \(/ { sec = $3; next }
    /^    0x/ { line = sec " " $1 " " $2 " " $3
              if (NF > 3) line = line " " $4
              print line }'
}

# same WHAT FILE: xofdump -t and llvm-readobj agree on FILE, with nothing on stderr.
same() {
  "$XOFDUMP" -t "$2" >"$2.mine" 2>"$2.err" || fail "$1: xofdump -t failed: $(cat "$2.err")"
  relocs "$2" >"$2.theirs"
  if [ ! -s "$2.theirs" ]; then
    fail "$1: llvm-readobj gave nothing"
  elif cmp -s "$2.mine" "$2.theirs"; then
    pass
  else
    fail "$1: $(diff "$2.mine" "$2.theirs" | head -5)"
  fi
  expect_empty "$2.err"
}

# Every type from 0 to 37 that has a name; the dynamic ones through .reloc.
asm_obj all.o <<'EOF'
  .text
  .globl f
f:
  movq ext@GOTPCREL(%rip), %rax
  call ext@PLT
  leaq data(%rip), %rax
  movl $data, %eax
  movq $data, %rax
  movabsq $data, %rax
  movq ext@GOT, %rax
  movabsq $ext@GOTOFF, %rax
  leaq _GLOBAL_OFFSET_TABLE_(%rip), %rbx
  movabsq $ext@GOT, %rax
  movabsq $_GLOBAL_OFFSET_TABLE_-., %rax
  movabsq $ext@PLTOFF, %rax
  data16 leaq tlsv@TLSGD(%rip), %rdi
  leaq tlsv@TLSLD(%rip), %rdi
  leaq tlsv@DTPOFF(%rax), %rdx
  movq tlsv@GOTTPOFF(%rip), %rax
  movl %fs:tlsv@TPOFF, %eax
  leaq tlsv@TLSDESC(%rip), %rax
  call *tlsv@TLSCALL(%rax)
  .data
data:
  .quad ext
  .quad ext - . + 4
  .long ext - .
  .word ext
  .word ext - .
  .byte ext
  .byte ext - .
  .quad tlsv@DTPOFF
  .reloc ., R_X86_64_GOTPCREL64, ext
  .reloc ., R_X86_64_GOTPLT64, ext
  .reloc ., R_X86_64_COPY, ext
  .reloc ., R_X86_64_GLOB_DAT, ext
  .reloc ., R_X86_64_JUMP_SLOT, ext
  .reloc ., R_X86_64_RELATIVE, 8
  .reloc ., R_X86_64_DTPMOD64, tlsv
  .reloc ., R_X86_64_TPOFF64, tlsv
  .reloc ., R_X86_64_TLSDESC, tlsv
  .reloc ., R_X86_64_IRELATIVE, f
  .reloc ., R_X86_64_NONE, ext
  .quad 0
  .section .tbss,"awT",@nobits
tlsv: .zero 8
EOF
same "all types" all.o
if [ "$(llvm-readobj -r all.o | grep -c '^    0x')" -eq 38 ]; then pass; else
  fail "all.o should hold 38 relocations"
fi

# What clang makes of C, with and without -fPIC.
cat >prog.c <<'EOF'
static int counter;
int shared_value = 3;
extern int external(int);
extern __thread int tls_ext;
__thread int tls_value;
int *pointer = &shared_value;
int use(int x) { counter += x; tls_value++; return external(counter) + shared_value + tls_ext; }
EOF
c_obj c.o -fno-pic <prog.c
same "clang -fno-pic" c.o
c_obj c-pic.o -fPIC <prog.c
same "clang -fPIC" c-pic.o

# The same object marked L1OM (e_machine 180) is read by elf64-l1om the same way.
cp all.o l1om.o
printf '\264\000' | dd of=l1om.o bs=1 seek=18 conv=notrunc 2>/dev/null
if llvm-readelf -h l1om.o | grep -q 'Machine: *EM_L10M'; then pass; else
  fail "l1om.o was not patched"
fi
"$XOFDUMP" -t l1om.o >l1om.o.mine 2>l1om.o.err || fail "xofdump -t l1om.o failed"
if cmp -s l1om.o.mine all.o.mine; then pass; else fail "l1om: $(diff l1om.o.mine all.o.mine | head -5)"; fi

# Types 32 and 33 have empty rows: no name, no message. Types 41 and 42 are
# newer than our table: each is reported and read as R_X86_64_NONE.
asm_obj newer.o <<'EOF'
  .globl x
  .data
  .reloc ., R_X86_64_SIZE32, x
  .reloc ., R_X86_64_SIZE64, x
  .reloc ., R_X86_64_GOTPCRELX, x
  .reloc ., R_X86_64_REX_GOTPCRELX, x
  .quad 0
EOF
"$XOFDUMP" -t newer.o >newer.mine 2>newer.err || fail "xofdump -t newer.o failed"
expect_line newer.mine ".rela.data 0x0 - x 0x0"
if [ "$(grep -c '^.rela.data 0x0 - x 0x0$' newer.mine)" -eq 2 ]; then pass; else
  fail "types 32 and 33 should read nameless: $(cat newer.mine)"
fi
if [ "$(grep -c '^.rela.data 0x0 R_X86_64_NONE x 0x0$' newer.mine)" -eq 2 ]; then pass; else
  fail "types 41 and 42 should read as R_X86_64_NONE: $(cat newer.mine)"
fi
expect_line newer.err "xofdump: newer.o: invalid relocation type 41"
expect_line newer.err "xofdump: newer.o: invalid relocation type 42"

finish
