#!/bin/sh
# Relocations against STT_RELC/STT_SRELC symbols, whose names are expressions:
# the linker evaluates them at the relocated place and applies the value. No
# assembler here writes such symbols, so an ordinary object's undefined
# symbols get their type patched.
. "$(dirname "$0")/lib.sh"

# set_type OBJ TYPE NAME...: the ELF symbol type of the named symbols.
set_type() {
  python3 - "$@" <<'PY'
import struct, sys
obj, typ, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
data = bytearray(open(obj, 'rb').read())
shoff, = struct.unpack_from('<Q', data, 0x28)
shentsize, shnum = struct.unpack_from('<HH', data, 0x3a)
secs = [struct.unpack_from('<IIQQQQIIQQ', data, shoff + i * shentsize) for i in range(shnum)]
symtab = next(s for s in secs if s[1] == 2)
strtab = secs[symtab[6]]
for off in range(symtab[4], symtab[4] + symtab[5], 24):
    name_off, info = struct.unpack_from('<IB', data, off)
    start = strtab[4] + name_off
    if data[start:data.index(0, start)].decode() in names:
        data[off + 4] = (info & 0xf0) | typ
open(obj, 'wb').write(data)
PY
}

asm_obj t.o <<'ASM'
  .text
  .globl _start
_start:
  movabsq $"+s3:foo,#10", %rax
  leaq foo(%rip), %rbx
  subq %rbx, %rax
  movabsq $"-S9:.text.end,S5:.text", %rcx
  movabsq $"s3:bar", %rdx
  movabsq $">>0-#1,#3c", %rsi
  cmpq $15, %rsi
  jne 1f
  cmpq %rcx, text_size(%rip)
  jne 1f
  leaq bar(%rip), %rbx
  cmpq %rbx, %rdx
  jne 1f
  movl %eax, %edi
  movl $60, %eax
  syscall
1:
  movl $1, %edi
  movl $60, %eax
  syscall
foo:
  nop
text_size:
  .quad .Lend - _start
.Lend:
  .data
  .globl bar
bar: .quad 0
ASM
set_type t.o 8 "+s3:foo,#10" "-S9:.text.end,S5:.text" "s3:bar" ">>0-#1,#3c"

# The program checks each value and exits with foo's offset from itself (16).
run_kn -o prog t.o
expect_status 0
./prog
if [ $? -eq 16 ]; then pass; else fail "the complex values were wrong"; fi

# Signed arithmetic: the same shift fills with sign bits.
cp t.o s.o
set_type s.o 9 ">>0-#1,#3c"
run_kn -o sprog s.o
expect_status 0
./sprog
if [ $? -eq 1 ]; then pass; else fail "the signed shift was not arithmetic"; fi

# A name that is neither a symbol nor a section.
asm_obj u.o <<'ASM'
  .text
  .globl _start
_start:
  movabsq $"s4:nope", %rax
ASM
set_type u.o 8 "s4:nope"
run_kn -o bad u.o
expect_status 1
expect_stderr_has "undefined symbol reference in complex symbol: nope"
expect_no_file bad

# In a relocatable link the symbols pass through unevaluated.
run_kn -r -o r.o t.o
expect_status 0
run_kn -o rprog r.o
expect_status 0
./rprog
if [ $? -eq 16 ]; then pass; else fail "the values after -r were wrong"; fi

finish
