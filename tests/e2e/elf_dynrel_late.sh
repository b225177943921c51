#!/bin/sh
# In a position-independent link, a pc-relative reference to a global that no
# input has defined yet may need a dynamic relocation, or nothing once the
# global is defined in the program. Without a map to list the empty sections,
# kn makes such a section's dynamic relocation section only once every input
# is in, and only if it may be filled. The sections it does make must come out
# as a link that writes a map (and so makes them all at once) makes them: the
# same output, in the order of the relocations with -z nocombreloc too.
# The references below bind to a shared library's data, an undefined weak and
# an IFUNC of a later input; some share a section name across inputs, one
# section also holds an absolute reference, and one reference binds inside
# the program and needs nothing.
. "$(dirname "$0")/lib.sh"

LOADER=/lib64/ld-linux-x86-64.so.2

asm_obj a.o <<'S'
  .text
  .globl _start
_start:
  leaq later_ifunc(%rip), %rax
  call *%rax
  movl %eax, %edi
  movl $60, %eax
  syscall
  .section .data.local,"aw",@progbits
  .long later - .
  .section .data.lib,"aw",@progbits
  .long shvar - .
  .section .data.same,"aw",@progbits
  .long later - .
  .section .data.mixed,"aw",@progbits
  .long later - .
  .p2align 3
  .quad shvar
  .section .data.weak,"aw",@progbits
  .weak weak_undef
  .long weak_undef - .
S
asm_obj b.o <<'S'
  .text
impl: movl $42, %eax
  ret
resolve: leaq impl(%rip), %rax
  ret
  .globl later_ifunc
  .type later_ifunc, @gnu_indirect_function
  .set later_ifunc, resolve
  .globl later
later: ret
S
asm_obj same.o <<'S'
  .section .data.same,"aw",@progbits
  .long shvar - .
S
asm_obj lib.o <<'S'
  .data
  .globl shvar
  .type shvar, @object
  .size shvar, 4
shvar: .long 1
S
run_kn -shared -o libsh.so lib.o
expect_status 0

for z in "" "-z nocombreloc"; do
  # shellcheck disable=SC2086
  set -- -pie $z --dynamic-linker "$LOADER" a.o b.o same.o libsh.so
  run_kn "$@" -o mapped -Map map
  expect_status 0
  run_kn "$@" -o plain
  expect_status 0
  if cmp -s mapped plain; then pass; else fail "link ${z:-with combreloc}: outputs differ"; fi
  # Four run-time relocations: three against shvar, one against weak_undef.
  llvm-readelf -r plain >relocs
  n=$(grep -c ' shvar + 0$' relocs)
  [ "$n" -eq 3 ] && pass || fail "link ${z:-with combreloc}: $n relocations against shvar, expected 3"
  grep -q 'R_X86_64_PC32 .* weak_undef + 0$' relocs && pass ||
    fail "link ${z:-with combreloc}: no relocation against weak_undef"
done

# The call through the IFUNC's address taken before its definition was read.
asm_obj c.o <<'S'
  .text
  .globl _start
_start:
  leaq later_ifunc(%rip), %rax
  call *%rax
  movl %eax, %edi
  movl $60, %eax
  syscall
S
run_kn -pie --dynamic-linker "$LOADER" c.o b.o -o ifunc
expect_status 0
./ifunc
code=$?
[ "$code" -eq 42 ] && pass || fail "ifunc exited with $code, expected 42"

finish
