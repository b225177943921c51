# A weak definition and a common of one variable in the objects of a program,
# and a shared library's initialised definition of it: the library's
# definition takes the place of the common, whichever of the weak definition
# and the common comes first, so the program reads the library's value (3)
# through a copy (a reference from text) or a dynamic relocation (from data).
# The start code comes with the first of them, or in an object after both, so
# that its relocations are read while the common stands and the library is
# still to come.
. "$(dirname "$0")/lib.sh"

LOADER64=/lib64/ld-linux-x86-64.so.2
LOADER32=/lib/ld-linux.so.2

asm32() {
  llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o "$1" ||
    { echo "cannot assemble $1" >&2; exit 1; }
}

# The variable in each form: a weak definition, a common, the library's.
weak='  .data
  .weak v
v:
  .long 1'
common='  .comm v,4,4'
strong='  .data
  .globl v
  .type v,@object
  .size v,4
v:
  .long 3'

# Start code that exits with the value of v, read from text or through a
# pointer in data.
start64_text='  .text
  .globl _start
_start:
  movl v(%rip), %edi
  movl $60, %eax
  syscall'
start64_data='  .text
  .globl _start
_start:
  movq pv(%rip), %rax
  movl (%rax), %edi
  movl $60, %eax
  syscall
  .data
pv:
  .quad v'
start32_text='  .text
  .globl _start
_start:
  movl v, %ebx
  movl $1, %eax
  int $0x80'
start32_data='  .text
  .globl _start
_start:
  movl pv, %eax
  movl (%eax), %ebx
  movl $1, %eax
  int $0x80
  .data
pv:
  .long v'

have64=false
[ -e "$LOADER64" ] && have64=true
have32=false
[ -e "$LOADER32" ] && have32=true
if $have64; then
  echo "$strong" | asm_obj lib64.o
  run_kn -shared -o lib64.so lib64.o
  expect_status 0
fi
if $have32; then
  echo "$strong" | asm32 lib32.o
  run_kn -m elf_i386 -shared -o lib32.so lib32.o
  expect_status 0
fi

# machine | reference | the form in the first object | the form in the
# second object | where the start code is: with the first form, or in a third
# object after both
n=0
while read -r m ref first second place; do
  n=$((n + 1))
  eval "start=\$start${m}_$ref"
  eval "one=\$$first"
  eval "two=\$$second"
  if [ "$m" = 32 ]; then
    $have32 || continue
    asm=asm32
    link="-m elf_i386 --dynamic-linker $LOADER32"
    lib=lib32.so
  else
    $have64 || continue
    asm=asm_obj
    link="--dynamic-linker $LOADER64"
    lib=lib64.so
  fi
  echo "$two" | $asm "q$n.o"
  if [ "$place" = with ]; then
    printf '%s\n%s\n' "$start" "$one" | $asm "p$n.o"
    objs="p$n.o q$n.o"
  else
    echo "$one" | $asm "p$n.o"
    echo "$start" | $asm "s$n.o"
    objs="p$n.o q$n.o s$n.o"
  fi
  # shellcheck disable=SC2086
  run_kn $link -o "out$n" $objs $lib
  expect_status 0
  [ -x "out$n" ] || continue
  LD_LIBRARY_PATH=. "./out$n"
  got=$?
  [ "$got" -eq 3 ] && pass || fail "$m $ref $first then $second, start $place: exited $got, expected 3"
done <<'CASES'
64 text weak common with
64 text common weak with
64 data weak common with
64 data common weak with
32 text weak common with
32 text common weak with
32 data weak common with
32 data common weak with
64 text weak common after
64 text common weak after
64 data weak common after
64 data common weak after
32 text weak common after
32 text common weak after
32 data weak common after
32 data common weak after
CASES
finish
