# Shared libraries define a variable that an object of the program then
# declares as a hidden common: the common is the program's own, so the
# program reads 0, and the link keeps its list of undefined symbols whole
# without a complaint, whether the symbol was only referenced by a second
# library's definition or was already an undefined reference of the program.
# A hidden weak reference instead leaves the variable undefined, its address
# 0, however many libraries defined it before; but where the program's code
# also reads the variable with a strong reference, it stays undefined and is
# reported so, unless an archive member then defines it.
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

# machine | the exit status wanted, or "undefined" for a reference reported
# undefined | the inputs in order (a and b: the libraries, h: the hidden
# common, w: the hidden weak reference, s: the start code reading v, p: the
# start code reading pv, x: an archive whose member defines v as 5, l: the
# code that exits)
n=0
while read -r m want order; do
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
  definition 5 | $asm "x$n.o"
  llvm-ar rc "libx$n.a" "x$n.o"
  inputs=
  for input in $order; do
    case $input in
    a | b) inputs="$inputs lib$input$n.so" ;;
    x) inputs="$inputs libx$n.a" ;;
    *) inputs="$inputs $input$n.o" ;;
    esac
  done
  # shellcheck disable=SC2086
  run_kn $link -o "out$n" $inputs
  if [ "$want" = undefined ]; then
    expect_status 1
    expect_stderr_has "undefined reference to \`v'"
    expect_no_file "out$n"
    continue
  fi
  expect_status 0
  expect_empty "$WORK/stderr"
  [ -x "out$n" ] || continue
  LD_LIBRARY_PATH=. "./out$n"
  got=$?
  [ "$got" -eq "$want" ] && pass || fail "$m $order: exited $got, expected $want"
done <<'CASES'
64 0 a b h s l
64 0 s a h l
64 0 s a b h l
64 0 a b w p l
64 undefined a s w l
64 undefined a b s w l
64 5 a s w x l
32 0 a b h s l
32 0 s a h l
32 0 s a b h l
32 0 a b w p l
32 undefined a s w l
32 5 a b s w x l
CASES
finish
