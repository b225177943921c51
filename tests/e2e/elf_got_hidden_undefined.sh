# A hidden reference through the GOT to a symbol that only a shared library
# defines: every kind of output fails with a message naming the symbol and
# the output, and none repeats an error code that an earlier, successful step
# of the link left behind.
. "$(dirname "$0")/lib.sh"

# mc MACHINE OUT.o < source
mc() {
  llvm-mc -filetype=obj -relax-relocations=false -triple="$1-pc-linux-gnu" -o "$2" ||
    { echo "cannot assemble $2" >&2; exit 1; }
}

mc x86_64 x86_64-ref.o <<'S'
  .globl _start
  .hidden foo
_start:
  movq foo@GOTPCREL(%rip), %rax
  movl (%rax), %edi
  movl $60, %eax
  syscall
S
mc i386 i386-ref.o <<'S'
  .globl _start
  .hidden foo
_start:
  call 1f
1:
  popl %ebx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
  movl foo@GOT(%ebx), %eax
  movl (%eax), %ebx
  movl $1, %eax
  int $0x80
S
for m in x86_64 i386; do
  printf '  .data\n  .globl foo\n  .type foo, @object\nfoo:\n  .long 7\n  .size foo, 4\n' |
    mc "$m" "$m-foo.o"
  run_kn -m "elf_$m" -shared -o "lib$m-foo.so" "$m-foo.o"
  expect_status 0
done

# machine | output kind | the message after the undefined reference
n=0
while read -r m kind message; do
  n=$((n + 1))
  out=out$n
  set -- -m "elf_$m"
  case $kind in
  pie) set -- "$@" -pie ;;
  shared) set -- "$@" -shared ;;
  esac
  run_kn "$@" -o "$out" "$m-ref.o" "lib$m-foo.so"
  expect_status 1
  expect_stderr "kn: $out: $message"
  if grep -q "Nonrepresentable section" "$WORK/stderr"; then
    fail "$m $kind: a stale error code: $(cat "$WORK/stderr")"
  else
    pass
  fi
  expect_no_file "$out"
done <<'CASES'
x86_64 pie GOT entry of `foo' can not be filled: the symbol is not defined in the output
x86_64 shared GOT entry of `foo' can not be filled: the symbol is not defined in the output
x86_64 exe hidden symbol `foo' isn't defined
i386 pie hidden symbol `foo' isn't defined
i386 shared hidden symbol `foo' isn't defined
i386 exe hidden symbol `foo' isn't defined
CASES
finish
