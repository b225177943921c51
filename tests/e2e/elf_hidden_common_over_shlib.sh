# Shared libraries define a variable that an object of the program then
# declares as a hidden common: the common is the program's own, so the
# program reads 0, and the link keeps its list of undefined symbols whole
# without a complaint, whether the symbol was only referenced by a second
# library's definition or was already an undefined reference of the program.
# A hidden weak reference instead leaves the variable undefined, its address
# 0, however many libraries defined it before.
. "$(dirname "$0")/lib.sh"

LOADER64=/lib64/ld-linux-x86-64.so.2
LOADER32=/lib/ld-linux.so.2

asm32() { asm_obj_for i386-pc-linux-gnu "$@"; }

definition() {
  printf '  .data\n  .globl v\n  .type v,@object\n  .size v,4\nv:\n  .long %s\n' "$1"
}
hidden_common='  .comm v,4,4
  .hidden v'
hidden_weak='  .hidden v
  .weak v
  .data
  .globl pv
pv:
  .long v'

# Start code that reads v (or the address of v that pv holds) and jumps to
# code in a later object, which exits with the value read.
start64='  .text
  .globl _start
_start:
  movl v(%rip), %edi
  jmp quit'
pointer64='  .text
  .globl _start
_start:
  movl pv(%rip), %edi
  jmp quit'
quit64='  .text
  .globl quit
quit:
  movl $60, %eax
  syscall'
start32='  .text
  .globl _start
_start:
  movl v, %ebx
  jmp quit'
pointer32='  .text
  .globl _start
_start:
  movl pv, %ebx
  jmp quit'
quit32='  .text
  .globl quit
quit:
  movl $1, %eax
  int $0x80'

# machine | the inputs in order (a and b: the libraries, h: the hidden
# common, w: the hidden weak reference, s: the start code reading v, p: the
# start code reading pv, l: the code that exits)
n=0
while read -r m order; do
  n=$((n + 1))
  if [ "$m" = 32 ]; then
    [ -e "$LOADER32" ] || continue
    asm=asm32
    link="-m elf_i386 --dynamic-linker $LOADER32"
    shared="-m elf_i386 -shared"
    start=$start32
    pointer=$pointer32
    quit=$quit32
  else
    [ -e "$LOADER64" ] || continue
    asm=asm_obj
    link="--dynamic-linker $LOADER64"
    shared="-shared"
    start=$start64
    pointer=$pointer64
    quit=$quit64
  fi
  definition 3 | $asm "a$n.o"
  definition 4 | $asm "b$n.o"
  # shellcheck disable=SC2086
  run_kn $shared -o "liba$n.so" "a$n.o"
  expect_status 0
  # shellcheck disable=SC2086
  run_kn $shared -o "libb$n.so" "b$n.o"
  expect_status 0
  echo "$hidden_common" | $asm "h$n.o"
  echo "$hidden_weak" | $asm "w$n.o"
  echo "$start" | $asm "s$n.o"
  echo "$pointer" | $asm "p$n.o"
  echo "$quit" | $asm "l$n.o"
  inputs=
  for input in $order; do
    case $input in
    a | b) inputs="$inputs lib$input$n.so" ;;
    *) inputs="$inputs $input$n.o" ;;
    esac
  done
  # shellcheck disable=SC2086
  run_kn $link -o "out$n" $inputs
  expect_status 0
  expect_empty "$WORK/stderr"
  [ -x "out$n" ] || continue
  LD_LIBRARY_PATH=. "./out$n"
  got=$?
  [ "$got" -eq 0 ] && pass || fail "$m $order: exited $got, expected 0"
done <<'CASES'
64 a b h s l
64 s a h l
64 s a b h l
64 a b w p l
32 a b h s l
32 s a h l
32 s a b h l
32 a b w p l
CASES
finish
