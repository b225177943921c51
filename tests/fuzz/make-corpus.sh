#!/bin/sh
# Makes the seed corpora of the ELF and archive fuzz programs from small sources: objects with
# groups, notes, attributes, versions and relocations of both kinds, a shared library, and
# llvm-ar archives with and without an index. The outputs are committed (named without .o
# and .a, which git ignores); run this again when a reader learns something new to read.
#   sh tests/fuzz/make-corpus.sh
set -eu
src=$(cd "$(dirname "$0")" && pwd)
elf=$src/corpus/elf
ar=$src/corpus/ar
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$elf" "$ar"

cat >"$tmp/rel.s" <<'S'
  .text
  .globl f
  .type f,@function
f:
  call g
  movq h@GOTPCREL(%rip), %rax
  ret
  .data
  .quad f
  .weak w
  .quad w
  .section .text.dup,"axG",@progbits,dup,comdat
  .globl dup
dup:
  ret
  .section .note.GNU-stack,"",@progbits
  .section .note.gnu.property,"a",@note
  .p2align 3
  .long 4, 16, 5
  .asciz "GNU"
  .long 0xc0000002, 4, 3, 0
  .comm c, 8, 8
S
cat >"$tmp/ver.s" <<'S'
  .text
  .globl foo_v1, foo_v2
foo_v1:
  nop
foo_v2:
  nop
  .symver foo_v1, foo@V1
  .symver foo_v2, foo@@V2
S
printf 'V1 { global: foo; local: *; };\nV2 { global: foo; } V1;\n' >"$tmp/ver.map"
cat >"$tmp/attr.s" <<'S'
  .section .gnu.attributes,"",@0x6ffffff5
  .byte 0x41
  .long 15
  .asciz "gnu"
  .byte 1
  .long 5
  .byte 0
S

mc() { llvm-mc -filetype=obj -relax-relocations=false "$@"; }
mc -triple=x86_64-pc-linux-gnu "$tmp/rel.s" -o "$elf/x86_64-rel-o"
mc -triple=i386-pc-linux-gnu "$tmp/ver.s" -o "$elf/i386-symver-o"
mc -triple=x86_64-pc-linux-gnu "$tmp/attr.s" -o "$elf/x86_64-attributes-o"
mc -triple=aarch64-linux-gnu "$tmp/ver.s" -o "$elf/aarch64-generic-o"
mc -triple=powerpc-linux-gnu "$tmp/ver.s" -o "$elf/ppc32-big-generic-o"
# Line tables and debugging entries for the source-place lookup.
printf 'static int g(int x) { return x * 3; }\nint f(int x) {\n  return g(x) + 1;\n}\n' >"$tmp/lines.c"
clang -c -g -gdwarf-4 -O1 -fno-asynchronous-unwind-tables -Wa,-mrelax-relocations=no \
  "$tmp/lines.c" -o "$elf/x86_64-dwarf4-o"
mc -triple=x86_64-pc-linux-gnu "$tmp/ver.s" -o "$tmp/ver.o"
ld.lld -shared --version-script="$tmp/ver.map" "$tmp/ver.o" -o "$elf/x86_64-versions.so"
llvm-objcopy --strip-all "$elf/x86_64-versions.so"
mc -triple=x86_64-pc-linux-gnu "$tmp/rel.s" -o "$tmp/rel.o"
ld.lld -shared -z norelro --hash-style=both "$tmp/rel.o" "$elf/x86_64-versions.so" \
  -o "$elf/x86_64-dynrel.so"
llvm-objcopy --strip-all "$elf/x86_64-dynrel.so"

rm -f "$ar"/*-a
llvm-ar rcs "$ar/index-a" "$tmp/rel.o" "$tmp/ver.o"
llvm-ar rcS "$ar/no-index-a" "$tmp/ver.o"
cp "$tmp/rel.o" "$tmp/a-member-with-a-long-name.o"
llvm-ar rcs --format=gnu "$ar/long-names-a" "$tmp/a-member-with-a-long-name.o" "$tmp/ver.o"
llvm-ar rcs --format=bsd "$ar/bsd-a" "$tmp/ver.o"

# Thin archives name their members' files: the fuzz program reads them in a folder holding
# "b", whose bytes follow the mark "\n--b--\n" in the seed.
( cd "$tmp" && cp rel.o b && cp ver.o a-long-member-name-for-the-table.o &&
  llvm-ar rcs --thin thin.a b && llvm-ar rcs --thin thin-long.a b a-long-member-name-for-the-table.o )
{ cat "$tmp/thin.a"; printf '\n--b--\n'; cat "$tmp/b"; } >"$ar/thin-a"
{ cat "$tmp/thin-long.a"; printf '\n--b--\n'; cat "$tmp/b"; } >"$ar/thin-long-names-a"
