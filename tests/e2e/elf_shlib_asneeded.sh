# --as-needed: a library that nothing uses leaves no trace in the output (no
# DT_NEEDED, none of its symbols); one that is used is needed as usual.
. "$(dirname "$0")/lib.sh"

dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"
asm_obj used.o <<'ASM'
  .text
  .globl used_fn
  .type used_fn,@function
used_fn:
  mov $7, %eax
  ret
ASM
asm_obj unused.o <<'ASM'
  .text
  .globl unused_fn, unused_too
  .type unused_fn,@function
unused_fn:
  ret
unused_too:
  ret
  .data
  .globl unused_data
  .weak undefined_elsewhere
unused_data:
  .quad undefined_elsewhere
ASM
asm_obj main.o <<'ASM'
  .text
  .globl _start
_start:
  call used_fn@PLT
  mov %eax, %edi
  mov $60, %eax
  syscall
ASM
ld.lld -shared -soname libused.so used.o -o libused.so &&
  ld.lld -shared -soname libunused.so unused.o -o libunused.so ||
  { echo "cannot make the shared libraries" >&2; exit 1; }

# needed FILE: the DT_NEEDED names of FILE, one a line.
needed() { llvm-readelf -d "$1" | sed -n 's/.*(NEEDED) *Shared library: \[\(.*\)\]/\1/p'; }

run_kn -o t $dyn main.o --as-needed ./libunused.so ./libused.so --no-as-needed
expect_status 0
[ "$(needed t)" = "libused.so" ] && pass || fail "NEEDED: $(needed t | tr '\n' ' ')"
llvm-readelf -s --dyn-syms -W t >syms.txt
if grep -Eq 'unused_fn|unused_too|unused_data|undefined_elsewhere' syms.txt; then
  fail "symbols of the unused library: $(grep -E 'unused|undefined_elsewhere' syms.txt)"
else
  pass
fi
LD_LIBRARY_PATH=. ./t
code=$?
[ "$code" -eq 7 ] && pass || fail "t exited with $code"

# Without --as-needed both are needed.
run_kn -o t2 $dyn main.o ./libunused.so ./libused.so
expect_status 0
[ "$(needed t2 | tr '\n' ' ')" = "libunused.so libused.so " ] && pass ||
  fail "NEEDED: $(needed t2 | tr '\n' ' ')"

# A library loaded only because another needs it gets DT_NEEDED when the
# program uses it; under --no-add-needed of the library that needs it, such a
# use fails the link.
asm_obj b.o <<'ASM'
  .text
  .globl bfunc
  .type bfunc,@function
bfunc:
  ret
ASM
asm_obj a.o <<'ASM'
  .text
  .globl afunc
  .type afunc,@function
afunc:
  jmp bfunc@PLT
ASM
asm_obj uses_b.o <<'ASM'
  .text
  .globl _start
_start:
  call afunc@PLT
  call bfunc@PLT
  mov $60, %eax
  xor %edi, %edi
  syscall
ASM
ld.lld -shared -soname libb.so b.o -o libb.so &&
  ld.lld -shared -soname liba.so a.o libb.so -o liba.so ||
  { echo "cannot make liba.so and libb.so" >&2; exit 1; }
run_kn -o t3 $dyn uses_b.o --copy-dt-needed-entries liba.so -rpath-link .
expect_status 0
[ "$(needed t3 | tr '\n' ' ')" = "liba.so libb.so " ] && pass || fail "NEEDED: $(needed t3 | tr '\n' ' ')"
run_kn -o t4 $dyn uses_b.o --no-add-needed liba.so -rpath-link .
expect_status 1
expect_stderr "kn: uses_b.o: undefined reference to symbol 'bfunc'"
expect_stderr "kn: note: 'bfunc' is defined in DSO ./libb.so so try adding it to the linker command line"
expect_no_file t4

finish
