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

# The program's start calls through the IFUNC's address, taken before its
# definition is read; c.o is that start alone.
cat >start.s <<'S'
  .text
  .globl _start
_start:
  leaq later_ifunc(%rip), %rax
  call *%rax
  movl %eax, %edi
  movl $60, %eax
  syscall
S
asm_obj c.o <start.s
{ cat start.s; cat <<'S'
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
} | asm_obj a.o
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

# Links whose put-off sections must come out as with a map too: the same
# status, messages and output. A symbol warned of before it is referenced has
# its records hang behind its warning; a reference may wait in a link that
# puts off no section at all; a script of the user's may place an
# empty section where it changes the output: in an output section of its own
# (kept, or typed and aligned by it), or ahead of the orphans placed after it.
asm_obj warn.o <<'S'
  .section .gnu.warning.shvar,"",@progbits
  .asciz "shvar is watched"
S
asm_obj abs.o <<'S'
  .text
  .globl _start
_start: ret
  .data
  .p2align 3
  .quad shvar
  .long shvar - .
S
asm_obj own.o <<'S'
  .section .own,"aw",@progbits
  .long later - .
S
cat >keep.t <<'T'
SECTIONS { .x : { KEEP(*(.rela.own)) } }
T
cat >typed.t <<'T'
SECTIONS { .text : { *(.text) } .x : { BYTE(1) *(.rela.own) } .data : { *(.data*) } }
T
cat >after.t <<'T'
SECTIONS { .text : { *(.text) } .data : { *(.data*) } .x ALIGN(4) : { *(.rela.own) } }
T
cat >insert.t <<'T'
SECTIONS { .x : { KEEP(*(.rela.own)) } } INSERT AFTER .text;
T
while IFS='|' read -r what args; do
  # shellcheck disable=SC2086
  set -- -pie --dynamic-linker "$LOADER" $args
  run_kn "$@" -o out -Map map
  mapped_status=$status
  [ "$status" -eq 0 ] || fail "$what: the link with a map failed ($(head -c 300 "$WORK/stderr"))"
  mv "$WORK/stderr" mapped.err
  [ -e out ] && mv out mapped
  run_kn "$@" -o out
  if [ "$status" -eq "$mapped_status" ] && cmp -s mapped.err "$WORK/stderr" && cmp -s mapped out
  then pass; else fail "$what: the link without a map differs (status $status, $(head -c 300 "$WORK/stderr"))"; fi
  rm -f mapped out
done <<'T'
warned-of symbol bound to a shared library|warn.o a.o b.o same.o libsh.so
pc-relative reference where an absolute one made the section|abs.o libsh.so
script keeping the section|-T keep.t a.o own.o b.o libsh.so
script typing an output section|-T typed.t a.o own.o b.o libsh.so
script placing it ahead of orphans|-T after.t a.o own.o b.o libsh.so
inserted script|-T insert.t a.o own.o b.o libsh.so
script among the inputs|a.o own.o b.o libsh.so keep.t
T

# The call through the IFUNC's address taken before its definition was read.
run_kn -pie --dynamic-linker "$LOADER" c.o b.o -o ifunc
expect_status 0
./ifunc
code=$?
[ "$code" -eq 42 ] && pass || fail "ifunc exited with $code, expected 42"

finish
