# Object attribute sections (.gnu.attributes) of the inputs: x86 outputs
# merge none, so the section leaves the output whole instead of going out as
# a block of zeros that attribute readers take for a damaged section; a
# symbol defined in it stays defined, and the program runs.
. "$(dirname "$0")/lib.sh"

# attr_prog FILE TRIPLE: a program with one "gnu" attribute (tag 4 = 1), a
# global label and a local one in the attribute section.
attr_prog() {
  if [ "$2" = i386 ]; then exit_code='movl $1, %eax; movl $42, %ebx; int $0x80'; else
    exit_code='movl $60, %eax; movl $42, %edi; syscall'; fi
  asm_obj_for "$2-pc-linux-gnu" "$1" <<EOF2
  .text
  .globl _start
_start:
  $exit_code
  .section .gnu.attributes,"",@0x6ffffff5
attr_start:
  .byte 0x41
  .long 15
  .asciz "gnu"
  .byte 1
  .globl in_attrs
in_attrs:
  .long 7
  .byte 4, 1
  .section .note.keep,"",@progbits
  .long attr_start
EOF2
}
attr_prog a64.o x86_64
attr_prog a32.o i386

# no_zero_attrs FILE WHAT: FILE has no attribute section left holding zeros.
no_zero_attrs() {
  if llvm-readelf -SW "$1" | grep -q ATTRIBUTES; then
    if llvm-readelf -x .gnu.attributes "$1" | grep -q '^0x00000000 41'; then pass; else
      fail "$2: the output's .gnu.attributes does not begin with 'A':
$(llvm-readelf -x .gnu.attributes "$1")"; fi
  else
    pass
  fi
}

# Each case: the input, the emulation, further options.
while read -r obj emul opts; do
  what="$obj $opts"
  # shellcheck disable=SC2086
  run_kn -m "$emul" -o out $opts "$obj"
  expect_status 0
  no_zero_attrs out "$what"
  llvm-readelf -sW out | grep -q ' in_attrs$' && pass || fail "$what: in_attrs was lost"
  case $opts in
  -r)
    run_kn -m "$emul" -o out2 out
    expect_status 0
    no_zero_attrs out2 "$what, then linked"
    ./out2
    ;;
  -shared) continue ;;
  *) ./out ;;
  esac
  st=$?
  [ "$st" -eq 42 ] && pass || fail "$what: program exited with $st"
done <<'EOF2'
a64.o elf_x86_64
a64.o elf_x86_64 -pie --dynamic-linker /lib64/ld-linux-x86-64.so.2
a64.o elf_x86_64 -shared
a64.o elf_x86_64 --emit-relocs
a64.o elf_x86_64 -r
a32.o elf_i386
a32.o elf_i386 -r
EOF2

finish
