#!/bin/sh
# A final link written through a generic ELF vector (elf64-little,
# elf32-little): the relocations are applied as by the machine's own link,
# and the output holds no relocation sections, so that LLVM's tools take it.
. "$(dirname "$0")/lib.sh"

cat >prog.s <<'EOF'
  .text
  .globl _start
_start:
  call f
  movl val, %edi
  movl $60, %eax
f: ret
  .data
val: .long 7
ptr: .long val
  .long val - .
EOF
asm_obj prog64.o <prog.s
asm_obj_for i386-pc-linux-gnu prog32.o <prog.s

while read -r emul format obj; do
  run_kn -m "$emul" -o native "$obj"
  expect_status 0
  run_kn -m "$emul" --oformat "$format" -o generic "$obj"
  expect_status 0
  if llvm-readelf -S generic | grep -q -E ' (RELA?) '; then
    fail "$format: relocation sections: $(llvm-readelf -S generic | grep -E ' RELA? ')"
  else
    pass
  fi
  if llvm-objcopy -O binary generic generic.bin 2>objcopy.err; then pass; else
    fail "$format: llvm-objcopy refuses the output: $(cat objcopy.err)"
  fi
  llvm-objcopy -O binary native native.bin
  if cmp -s native.bin generic.bin; then pass; else
    fail "$format: the contents differ from the $emul link's"
  fi
done <<'ROWS'
elf_x86_64 elf64-little prog64.o
elf_i386 elf32-little prog32.o
ROWS

# A relocatable link through them: an input section whose relocation section
# is empty gets no relocation section in the output either.
HERE=$(cd "$(dirname "$0")" && pwd)
while read -r emul format triple rel type entsize; do
  printf '  .text\n  .globl _start\n_start:\n  ret\n  .section %s,"",@progbits\n' "$rel" |
    asm_obj_for "$triple" empty.o
  python3 "$HERE/elf_damage.py" empty.o emptyrel.o section "$rel" type "$type" \
    section "$rel" link .symtab section "$rel" info .text section "$rel" entsize "$entsize" ||
    fail "$format: cannot make emptyrel.o"
  run_kn -m "$emul" --oformat "$format" -r -o partial emptyrel.o
  expect_status 0
  if llvm-readelf -S partial | grep -q -E ' (RELA?) '; then
    fail "$format -r: relocation sections: $(llvm-readelf -S partial | grep -E ' RELA? ')"
  else
    pass
  fi
  if llvm-objcopy partial partial.copy 2>objcopy.err; then pass; else
    fail "$format -r: llvm-objcopy refuses the output: $(cat objcopy.err)"
  fi
done <<'ROWS'
elf_x86_64 elf64-little x86_64-pc-linux-gnu .rela.text 4 24
elf_i386 elf32-little i386-pc-linux-gnu .rel.text 9 8
ROWS

finish
