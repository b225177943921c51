#!/bin/sh
# Damaged objects in a whole link: a truncated copy, section contents
# outside the file, relocations naming a symbol or a place that does not
# exist. Each link fails with a message naming the damaged file, status 1,
# and leaves no output.
. "$(dirname "$0")/lib.sh"
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

# poke FILE OFFSET BYTES: overwrites bytes (printf escapes) at OFFSET.
poke() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# header_field FILE NAME FIELD: a field of a section header as llvm-readelf
# prints it (2 = offset, 3 = size), in decimal.
header_field() {
  echo $((0x$(llvm-readelf -S -W "$1" |
    awk -v n="$2" -v f="$3" '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == n { print $(f + 2) }')))
}

asm_obj main.o <<'ASM'
  .text
  .globl _start
_start:
  call bump
  mov $60, %eax
  xor %edi, %edi
  syscall
ASM
asm_obj t.o <<'ASM'
  .text
  .globl bump
  .type bump, @function
bump:
  movl counter(%rip), %eax
  addl $1, %eax
  movl %eax, counter(%rip)
  ret
  .data
  .globl counter
counter:
  .long 3
ASM
run_kn -o good main.o t.o
expect_status 0

size=$(wc -c <t.o)
shoff=$(llvm-readelf -h t.o | awk '/Start of section headers/ { print $5 }')
text_index=$(llvm-readelf -S -W t.o | awk '$2 == ".text" || $3 == ".text" { gsub(/[][]/, ""); print $1; exit }')
rela=$(header_field t.o .rela.text 2)

# damaged NAME OFFSET BYTES: a copy of t.o with the bytes overwritten.
damaged() {
  cp t.o "$1"
  poke "$1" "$2" "$3"
}
for cut in 16 64 $((shoff / 2)) $((shoff + 100)) $((size - 1)); do
  head -c $cut t.o >cut$cut.o
done
damaged text-offset.o $((shoff + text_index * 64 + 24)) '\000\000\000\000\000\001\000\000'
damaged text-size.o $((shoff + text_index * 64 + 32)) '\000\000\000\000\001\000\000\000'
damaged reloc-symbol.o $((rela + 12)) '\347\003\000\000'         # symbol 999
damaged reloc-offset.o $((rela)) '\000\000\000\000\001\000\000\000' # far past .text

for bad in cut16.o cut64.o cut$((shoff / 2)).o cut$((shoff + 100)).o cut$((size - 1)).o \
  text-offset.o text-size.o reloc-symbol.o reloc-offset.o; do
  rm -f out
  run_kn -o out main.o "$bad"
  if grep -q "Sanitizer\|runtime error" "$WORK/stderr"; then
    fail "$bad: the sanitizers caught: $(head -c 400 "$WORK/stderr")"
    continue
  fi
  expect_status 1
  grep -q "$bad" "$WORK/stderr" && pass || fail "$bad: the message names no file: $(head -c 300 "$WORK/stderr")"
  expect_no_file out
done

# A global symbol damaged into a local one after the file's first global has
# no link table entry. The relocations naming it, in a kept section and in one
# garbage collection drops, must not be taken for relocations against the
# file's locals, whose tables end at the first global: the final link reports
# the relocation.
# make_local FILE NAME ENTRY_SIZE INFO_AT: NAME's binding in FILE's symbol table made local.
make_local() {
  symtab=$(header_field "$1" .symtab 2)
  index=$(llvm-readelf -s -W "$1" | awk -v n="$2" '$8 == n { sub(/:/, "", $1); print $1; exit }')
  poke "$1" $((symtab + index * $3 + $4)) '\000'
}
got_source() {
  cat <<ASM
  .text
  .globl _start
_start:
  mov$1 ext@$2, %$3
  ret
  .section .text.unused,"ax",@progbits
  .globl unused
unused:
  mov$1 ext@$2, %$3
  ret
  .data
  .globl ext
ext: .long 0
ASM
}
got_source q 'GOTPCREL(%rip)' rax | asm_obj got64.o
got_source l 'GOT(%ebx)' eax |
  llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o got32.o ||
  fail "cannot assemble got32.o"
make_local got64.o ext 24 4
make_local got32.o ext 16 12
for bad in "got64.o" "got64.o --gc-sections" "got32.o -m elf_i386" \
  "got32.o -m elf_i386 --gc-sections"; do
  rm -f out
  # shellcheck disable=SC2086
  run_kn -o out $bad
  if grep -q "Sanitizer\|runtime error" "$WORK/stderr"; then
    fail "$bad: the sanitizers caught: $(head -c 400 "$WORK/stderr")"
    continue
  fi
  expect_status 1
  grep -q "${bad%% *} contains a reloc .* non-existent global symbol" "$WORK/stderr" && pass ||
    fail "$bad: not the final link's message: $(head -c 300 "$WORK/stderr")"
  expect_no_file out
done

finish
