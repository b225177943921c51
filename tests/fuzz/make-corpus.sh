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

# The other formats the target list recognises, made by kn (KN names it; build/kn by default)
# and the llvm tools: an a.out program, S-records, symbolsrec, Intel and Tektronix
# hex, PE images and an import member, and cores built here byte by byte.
kn=${KN:-$src/../../build/kn}
cat >"$tmp/prog.s" <<'S'
  .text
  .globl _start
_start:
  movl $msg, %eax
  call helper
  movl %eax, buf
  ret
helper:
  ret
  .data
msg:
  .asciz "hi"
  .long _start
  .comm buf, 16, 4
S
mc -triple=i386-pc-linux-gnu "$tmp/prog.s" -o "$tmp/prog.o"
"$kn" -m i386linux -N "$tmp/prog.o" -o "$elf/aout-i386-omagic-program"
for fmt in srec symbolsrec ihex tekhex; do
  "$kn" -m elf_i386 -Ttext=0x1000 -Tdata=0x1100 --oformat "$fmt" "$tmp/prog.o" -o "$elf/$fmt-i386"
done

cat >"$tmp/pe64.s" <<'S'
  .text
  .globl start
start:
  call helper
  movq value(%rip), %rax
  ret
helper:
  ret
  .data
  .globl value
value:
  .quad start
S
llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 "$tmp/pe64.s" -o "$tmp/pe64.obj"
lld-link /brepro /entry:start /subsystem:console /nodefaultlib /debug:symtab /out:"$elf/pe-x86_64-exe" \
  "$tmp/pe64.obj" >/dev/null
cat >"$tmp/pe32.s" <<'S'
  .text
  .globl _start
_start:
  movl _value, %eax
  ret
  .data
  .globl _value
_value:
  .long _start
S
llvm-mc -filetype=obj -relax-relocations=false -triple i686-pc-win32 "$tmp/pe32.s" -o "$tmp/pe32.obj"
lld-link /brepro /entry:start /subsystem:console /nodefaultlib /safeseh:no /machine:x86 /base:0x400000 \
  /debug:symtab /out:"$elf/pe-i386-exe" "$tmp/pe32.obj" >/dev/null
# COFF objects behind a DOS header and PE signature, as the PE vectors take them: their
# section relocations and symbol tables. The file offsets move by the 0x84 bytes put in front.
wrap_pe() {
  python3 - "$1" "$2" <<'P'
import struct, sys
obj = bytearray(open(sys.argv[1], "rb").read())
pre = 0x84
out = bytearray(pre)
out[0:2] = b"MZ"
struct.pack_into("<I", out, 0x3C, 0x80)
out[0x80:0x84] = b"PE\0\0"
out += obj
nscns, = struct.unpack_from("<H", out, pre + 2)
opthdr, = struct.unpack_from("<H", out, pre + 16)
def move(at):
    v, = struct.unpack_from("<I", out, at)
    if v:
        struct.pack_into("<I", out, at, v + pre)
move(pre + 8)
for i in range(nscns):
    for field in (20, 24, 28):
        move(pre + 20 + opthdr + 40 * i + field)
open(sys.argv[2], "wb").write(out)
P
}
wrap_pe "$tmp/pe64.obj" "$elf/coff-x86_64-wrapped"
wrap_pe "$tmp/pe32.obj" "$elf/coff-i386-wrapped"
# A short import member: code import of foo by name from mylib.dll.
printf '\000\000\377\377\000\000\144\206\000\000\000\000\016\000\000\000\003\000\004\000foo\000mylib.dll\000' \
  >"$elf/pe-import-member"

# Cores: an ELF header, a PT_NOTE with the process status and information, the auxiliary
# vector and the mapped files, then one loaded segment.
core() {
  python3 - "$@" <<'P'
import struct, sys
out, klass = sys.argv[1], int(sys.argv[2])
def note(name, typ, desc):
    n = name + b"\0"
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    return struct.pack("<III", len(n), len(desc), typ) + pad(n) + pad(desc)
if klass == 64:
    status = bytearray(336); struct.pack_into("<h", status, 12, 11); struct.pack_into("<I", status, 32, 42)
    info = bytearray(136); info[40:44] = b"prog"; info[56:66] = b"./prog -x"
    auxv = struct.pack("<4Q", 6, 4096, 0, 0)
    files = struct.pack("<3Q", 1, 4096, 0x400000) + struct.pack("<3Q", 0x400000, 0x401000, 0) + b"/bin/prog\0"
    machine, ehsize, phsize = 62, 64, 56
else:
    status = bytearray(144); struct.pack_into("<h", status, 12, 11); struct.pack_into("<I", status, 24, 42)
    info = bytearray(124); info[28:32] = b"prog"; info[44:54] = b"./prog -x"
    auxv = struct.pack("<4I", 6, 4096, 0, 0)
    files = struct.pack("<3I", 1, 4096, 0x8048000) + struct.pack("<3I", 0x8048000, 0x8049000, 0) + b"/bin/prog\0"
    machine, ehsize, phsize = 3, 52, 32
notes = note(b"CORE", 1, bytes(status)) + note(b"CORE", 3, bytes(info)) + note(b"CORE", 6, auxv) + \
        note(b"CORE", 0x46494c45, files)
notes_at = ehsize + 2 * phsize
load_at = notes_at + len(notes)
load = b"\xcc" * 16
ident = b"\x7fELF" + bytes([2 if klass == 64 else 1, 1, 1]) + b"\0" * 9
if klass == 64:
    hdr = ident + struct.pack("<HHIQQQIHHHHHH", 4, machine, 1, 0, ehsize, 0, 0, ehsize, phsize, 2, 0, 0, 0)
    ph = struct.pack("<IIQQQQQQ", 4, 0, notes_at, 0, 0, len(notes), 0, 4) + \
         struct.pack("<IIQQQQQQ", 1, 5, load_at, 0x400000, 0, len(load), 4096, 4096)
else:
    hdr = ident + struct.pack("<HHIIIIIHHHHHH", 4, machine, 1, 0, ehsize, 0, 0, ehsize, phsize, 2, 0, 0, 0)
    ph = struct.pack("<IIIIIIII", 4, notes_at, 0, 0, len(notes), 0, 0, 4) + \
         struct.pack("<IIIIIIII", 1, load_at, 0x8048000, 0, len(load), 4096, 5, 4096)
open(out, "wb").write(hdr + ph + notes + load)
P
}
core "$elf/core-x86_64" 64
core "$elf/core-i386" 32

# Archives of the other formats: a.out members with a BSD symbol index, and import libraries
# of both PE machines (short import members with code, data and ordinal-only imports).
printf 'text c3 90\nsym _start 5 0\nsym _loc 4 1\n' | python3 "$src/../e2e/aout_mkobj.py" "$tmp/a1.o"
printf 'text c3\nsym _helper 5 0\nsym _ext 1 0\n' | python3 "$src/../e2e/aout_mkobj.py" "$tmp/a2.o"
python3 "$src/../e2e/aout_mkobj.py" --archive "$ar/aout-a" "$tmp/a1.o" "$tmp/a2.o"
printf 'LIBRARY mylib.dll\nEXPORTS\nfoo\nbar @7 NONAME\nvar DATA\n' >"$tmp/my.def"
llvm-dlltool -m i386:x86-64 -d "$tmp/my.def" -l "$ar/implib-x86_64-a"
llvm-dlltool -m i386 -d "$tmp/my.def" -l "$ar/implib-i386-a"
