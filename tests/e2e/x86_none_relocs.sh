# NONE relocations (R_X86_64_NONE, R_386_NONE) have no field: they only tie
# the section they are in to the symbol's section, so that garbage collection
# keeps both. A link writes nothing for them, whatever the symbol's address,
# wherever in the section they stand (its last byte or past it), and leaves
# the bytes at their offset, which belong to instructions, as they are. Each
# program exits with 42 when its code is intact.
. "$(dirname "$0")/lib.sh"

# none_obj ARCH OUT.o WHERE SYMBOL: a program whose f carries a NONE
# relocation against SYMBOL at WHERE: "head" (on f's first instruction) or
# "tail" (past the last byte of .text). keepme is reached only through it.
none_obj() {
  arch=$1 out=$2 where=$3 symbol=$4
  if [ "$arch" = x86_64 ]; then
    triple=x86_64-pc-linux-gnu type=R_X86_64_NONE
    exit_seq='movl %eax, %edi
  movl $60, %eax
  syscall'
  else
    triple=i386-pc-linux-gnu type=R_386_NONE
    exit_seq='movl %eax, %ebx
  movl $1, %eax
  int $0x80'
  fi
  head='' tail=''
  if [ "$where" = head ]; then head=".reloc ., $type, $symbol"; else tail=".reloc ., $type, $symbol"; fi
  asm_obj_for "$triple" "$out" <<EOF
  .text
  .globl _start
_start:
  call f
  $exit_seq
  .globl f
f:
  $head
  movl \$42, %eax
  ret
  $tail
  .section .text.keepme,"ax",@progbits
  .globl keepme
keepme: ret
  .section .rodata.str1.1,"aMS",@progbits,1
  .asciz "xy"
  .data
  .long 7
EOF
}

# A second object whose own .data comes first, so that the first object's
# .data moves in a relocatable link.
other_obj() {
  asm_obj_for "$1" "$2" <<'EOF'
  .section .rodata.str1.1,"aMS",@progbits,1
  .asciz "other"
  .data
  .long 1, 2, 3, 4
EOF
}

expect_run() {
  if [ ! -x "$1" ]; then fail "$1 was not made (stderr: $(head -c 400 "$WORK/stderr"))"; return; fi
  "./$1"
  got=$?
  if [ "$got" -eq "$2" ]; then pass; else fail "$1 exited $got, expected $2"; fi
}

# Rows: architecture, where, symbol, -r first, options of the final link.
while read -r arch where symbol relocatable options; do
  name="$arch-$where-$(echo "$symbol" | tr -d '.')-$relocatable"
  m=elf_x86_64
  triple=x86_64-pc-linux-gnu
  if [ "$arch" = i386 ]; then m=elf_i386 triple=i386-pc-linux-gnu; fi
  none_obj "$arch" "$name.o" "$where" "$symbol"
  other_obj "$triple" "$name-other.o"
  inputs="$name-other.o $name.o"
  if [ "$relocatable" = r ]; then
    run_kn -m $m -r -o "$name-r.o" $inputs
    expect_status 0
    inputs="$name-r.o"
  fi
  rm -f "$name"
  # shellcheck disable=SC2086
  run_kn -m $m -o "$name" $options $inputs
  expect_status 0
  expect_empty "$WORK/stderr"
  expect_run "$name" 42
  if [ "$symbol" = keepme ] && [ -x "$name" ]; then
    llvm-nm "$name" | grep -q ' T keepme$' && pass || fail "$name lost keepme"
  fi
done <<'ROWS'
i386 head keepme - --gc-sections
i386 head keepme -
i386 head keepme r
i386 tail keepme - --gc-sections
x86_64 tail keepme - --gc-sections
x86_64 tail keepme r
i386 head .data r
i386 head .rodata.str1.1 -
i386 head .rodata.str1.1 r
x86_64 head .rodata.str1.1 -
ROWS

# A memory image is relocated without the ELF back end: the same holds there.
for name in i386-head-keepme-- i386-tail-keepme-- x86_64-tail-keepme--; do
  m=elf_x86_64
  case $name in i386*) m=elf_i386 ;; esac
  run_kn -m $m --oformat binary -o "$name.bin" "$name-other.o" "$name.o"
  expect_status 0
  expect_empty "$WORK/stderr"
  od -An -tx1 -v "$name.bin" | tr -d ' \n' | grep -q 'b82a000000c3' && pass ||
    fail "$name.bin does not hold f's code"
done

finish
