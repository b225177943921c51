#!/bin/sh
# PE images and import-library members read by kn: an lld-link image linked
# again into a PE image, a short import member pulled from an archive for the
# function it imports, and files that are not PE images.
. "$(dirname "$0")/lib.sh"

expect_has() {
  if grep -Fq -- "$2" "$1"; then pass; else
    fail "expected '$2' in $1, got: $(head -c 600 "$1")"
  fi
}

llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 -o img.obj - <<'END'
  .text
  .globl start
start:
  call helper
  ret
  .globl helper
helper:
  movl $7, %eax
  ret
  .data
  .globl value
value:
  .long 0x11223344
END
lld-link /entry:start /subsystem:console /nodefaultlib /debug:symtab /out:img.exe img.obj >/dev/null ||
  { echo "cannot link img.exe" >&2; exit 1; }

# The image's sections, symbols and contents come through whole.
run_kn --oformat pei-x86-64 -e start -Ttext=0x401000 -Tdata=0x402000 img.exe -o re.exe
expect_status 0
llvm-objdump -d -s re.exe >dis
expect_has dis 'callq	0x401006 <helper>'
expect_has dis 'movl	$7, %eax'
expect_has dis '402000 44332211'
llvm-nm re.exe >syms
expect_has syms '00401000 T start'
expect_has syms '00402000 D value'

# An i386 image: PE32 headers and 32-bit addresses.
llvm-mc -filetype=obj -relax-relocations=false -triple i686-pc-win32 -o img32.obj - <<'END'
  .text
  .globl _start
_start:
  movl _value, %eax
  ret
  .data
  .globl _value
_value:
  .long 0x55667788
END
lld-link /entry:start /subsystem:console /nodefaultlib /safeseh:no /machine:x86 /base:0x400000 \
  /debug:symtab /out:img32.exe img32.obj >/dev/null || { echo "cannot link img32.exe" >&2; exit 1; }
run_kn -m elf_i386 --oformat pei-i386 -e _start -Ttext=0x401000 -Tdata=0x402000 img32.exe -o re32.exe
expect_status 0
llvm-objdump -d -s re32.exe >dis32
# The code keeps the address lld-link gave _value; the data comes along.
expect_has dis32 'movl	4202496, %eax'
expect_has dis32 '402000 88776655'

# A short import member for foo from mylib.dll: code import by name.
printf '\000\000\377\377\000\000\144\206\000\000\000\000\016\000\000\000\003\000\004\000foo\000mylib.dll\000' >foo.ilf
asm_obj desc.o <<'END'
  .section .idata$2,"aw"
  .globl __IMPORT_DESCRIPTOR_mylib
__IMPORT_DESCRIPTOR_mylib:
  .zero 20
END
asm_obj main.o <<'END'
  .text
  .globl _start
_start:
  call foo
  ret
END
# The import member comes first, as in an import library.
llvm-ar rcs libmy.a foo.ilf desc.o
run_kn --oformat pei-x86-64 -Ttext=0x401000 main.o libmy.a -o imp.exe
expect_status 0
# The i386 vector, tried too, leaves the x86-64 member to its own vector
# without a word.
expect_empty "$WORK/stderr"
llvm-objdump -d -s imp.exe >imp
# The call reaches the thunk, which jumps through the import address entry.
expect_has imp 'callq	0x401008 <foo>'
expect_has imp 'jmpq	*2097162(%rip)          # 0x601018 <__imp_foo>'
# The lookup and address entries hold the address of the hint and name.
expect_has imp '601018 20106000 00000000'
llvm-nm imp.exe >impsyms
expect_has impsyms 'T foo'
expect_has impsyms '__imp_foo'
# The hint and the name the DLL is asked for.
expect_has imp '0300666f 6f00'

# A data import member for bar from mylib.dll: the program reads the item
# through its import address entry, which the member names __imp_bar.
printf '\000\000\377\377\000\000\144\206\000\000\000\000\016\000\000\000\002\000\005\000bar\000mylib.dll\000' >bar.ilf
asm_obj data.o <<'END'
  .text
  .globl _start
_start:
  call foo
  movq __imp_bar(%rip), %rax
  movl (%rax), %eax
  ret
END
llvm-ar rcs libdata.a foo.ilf bar.ilf desc.o
run_kn --oformat pei-x86-64 -Ttext=0x401000 data.o libdata.a -o data.exe
expect_status 0
expect_empty "$WORK/stderr"
llvm-nm data.exe >datasyms
expect_has datasyms 'I __imp_bar'
llvm-objdump -d -s data.exe >datadis
expect_has datadis '<__imp_bar>'
# The hint (2) and the name the DLL is asked for.
expect_has datadis '02006261 7200'

# A program that imports only data from mylib.dll still brings in the DLL's
# descriptor, or the DLL would be missing from the import table.
asm_obj dataonly.o <<'END'
  .text
  .globl _start
_start:
  movq __imp_bar(%rip), %rax
  movl (%rax), %eax
  ret
END
run_kn --oformat pei-x86-64 -Ttext=0x401000 dataonly.o libdata.a -o dataonly.exe
expect_status 0
llvm-nm dataonly.exe >dataonlysyms
expect_has dataonlysyms 'I __imp_bar'
expect_has dataonlysyms '__IMPORT_DESCRIPTOR_mylib'

# An i386 code import of _foo: the thunk jumps through the 32-bit address
# entry, and the x86-64 vector passes the member by in silence.
printf '\000\000\377\377\000\000\114\001\000\000\000\000\017\000\000\000\003\000\004\000_foo\000mylib.dll\000' >foo32.ilf
asm_obj_for i386-pc-linux-gnu desc32.o <<'END'
  .section .idata$2,"aw"
  .globl __IMPORT_DESCRIPTOR_mylib
__IMPORT_DESCRIPTOR_mylib:
  .zero 20
END
asm_obj_for i386-pc-linux-gnu main32.o <<'END'
  .text
  .globl _start
_start:
  call _foo
  ret
END
llvm-ar rcs libmy32.a foo32.ilf desc32.o
run_kn -m elf_i386 --oformat pei-i386 -Ttext=0x401000 main32.o libmy32.a -o imp32.exe
expect_status 0
expect_empty "$WORK/stderr"
llvm-objdump -d imp32.exe >imp32
llvm-nm imp32.exe >imp32syms
expect_has imp32 'calll	0x401008 <_foo>'
entry32=$(awk '/ __imp__foo$/ { print $1 }' imp32syms)
expect_has imp32 "jmpl	*$((0x${entry32:-0}))"

# The same import libraries linked into ELF programs: the ELF descriptor
# member is added as an ELF object, the call reaches the member's thunk, and
# the descriptor is defined in the output. Rows: emulation, object, library,
# option, the thunk the call must reach.
while read -r emul obj lib opt thunk; do
  out="elf-$emul-$obj$opt"
  run_kn -m "$emul" -e _start "$opt" "$obj" "$lib" -o "$out"
  expect_status 0
  expect_empty "$WORK/stderr"
  llvm-objdump -d "$out" >"$out.dis"
  if grep -Eq "call[lq]?	0x[0-9a-f]+ <$thunk>" "$out.dis" && grep -q "<$thunk>:" "$out.dis"; then
    pass
  else fail "$out: the call does not reach the thunk $thunk: $(head -c 600 "$out.dis")"; fi
  llvm-nm "$out" >"$out.syms"
  if grep -Eq '^[0-9a-f]+ [A-Za-z] __IMPORT_DESCRIPTOR_mylib$' "$out.syms"; then pass; else
    fail "$out: __IMPORT_DESCRIPTOR_mylib not defined: $(cat "$out.syms")"
  fi
done <<'END'
elf_x86_64 data.o libdata.a -static foo
elf_x86_64 data.o libdata.a -pie foo
elf_x86_64 main.o libmy.a -static foo
elf_i386 main32.o libmy32.a -static _foo
END

# Files that are not PE images: a bare COFF object, and an image cut short.
llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 -o bare.obj - <<'END'
  ret
END
run_kn --oformat pei-x86-64 bare.obj -o bare.exe
expect_status 1
expect_stderr_has 'bare.obj: file not recognized: File format not recognized'
expect_no_file bare.exe

head -c 400 img.exe >cut.exe
run_kn --oformat pei-x86-64 -e start cut.exe -o cut-out.exe
expect_status 1
expect_stderr_has 'cut.exe'
expect_no_file cut-out.exe

# A symbol whose aux entries would run past the end of the symbol table: the
# last symbol of img.exe claims one. A PE link refuses the image.
python3 - img.exe auxpast.exe <<'END'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
header = struct.unpack_from("<I", d, 0x3c)[0] + 4
symtab, count = struct.unpack_from("<II", d, header + 8)
d[symtab + 18 * (count - 1) + 17] = 1
open(sys.argv[2], "wb").write(d)
END
run_kn --oformat pei-x86-64 -e start auxpast.exe -o auxpast.out
expect_status 1
expect_stderr_has 'auxpast.exe: aux entries of symbol 2 run past the end of the symbol table'
expect_no_file auxpast.out

# Line numbers of a section no link order takes: img.exe's .text keeps one
# record, and its .data, emptied, claims 100 that reach past the buffer sized
# for the linked sections. The empty section's lines stay out of the image.
python3 - img.exe lines.exe <<'END'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
header = struct.unpack_from("<I", d, 0x3c)[0] + 4
count, = struct.unpack_from("<H", d, header + 2)
table = header + 20 + struct.unpack_from("<H", d, header + 16)[0]
for at in range(table, table + 40 * count, 40):
    name = d[at:at + 8].rstrip(b"\0")
    if name == b".data":
        struct.pack_into("<II", d, at + 8, 0, 0)
        struct.pack_into("<I", d, at + 16, 0)
    if name in (b".text", b".data"):
        struct.pack_into("<I", d, at + 28, 0x40)
        struct.pack_into("<H", d, at + 34, 1 if name == b".text" else 100)
open(sys.argv[2], "wb").write(d)
END
run_kn --oformat pei-x86-64 -e start lines.exe -o lines.out
expect_status 0
llvm-readobj --sections lines.out >lines.sections 2>&1
expect_has lines.sections 'LineNumberCount: 1'
if [ "$(grep -c 'LineNumberCount: [1-9]' lines.sections)" = 1 ]; then pass; else
  fail "lines.out: only .text should keep line numbers: $(grep LineNumberCount lines.sections)"
fi

# An image that keeps relocations, in the form that overflows the count into
# the first record: made from an object, whose reference to .data goes
# through the .data section symbol (entry 2, its aux entry 3). Linked, the
# reference reaches .data; pointed at the aux entry instead, it names no
# symbol and the link refuses it rather than following a missing section.
llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 -o rel.obj - <<'END'
  .text
  .globl start
start:
  leaq msg(%rip), %rax
  ret
  .data
msg:
  .long 0x11223344
END
# coff_image.py OBJ OUT [SYMBOL]: OBJ as an image keeping its relocations, the
# first of each section pointed at raw entry SYMBOL when given.
cat >coff_image.py <<'END'
import struct, sys
o = bytearray(open(sys.argv[1], "rb").read())
machine, count, stamp, symptr, nsyms, opthdr, flags = struct.unpack_from("<HHIIIHH", o, 0)
shift = 0x80 + 4 + 240
dos = bytearray(0x80)
dos[0:2] = b"MZ"
struct.pack_into("<I", dos, 0x3c, 0x80)
opt = bytearray(240)
struct.pack_into("<H", opt, 0, 0x20b)
headers = bytearray(o[20:20 + 40 * count])
body = o[20 + 40 * count:]
tail = bytearray()
end = len(dos) + 4 + 20 + len(opt) + len(headers) + len(body)
for at in range(0, len(headers), 40):
    for field in (20, 28):
        v, = struct.unpack_from("<I", headers, at + field)
        if v:
            struct.pack_into("<I", headers, at + field, v + shift)
    relptr, = struct.unpack_from("<I", headers, at + 24)
    nreloc, = struct.unpack_from("<H", headers, at + 32)
    if nreloc:
        records = bytearray(o[relptr:relptr + 10 * nreloc])
        if len(sys.argv) > 3:
            struct.pack_into("<i", records, 4, int(sys.argv[3]))
        struct.pack_into("<I", headers, at + 24, end + len(tail))
        struct.pack_into("<H", headers, at + 32, 0)
        tail += struct.pack("<IIH", nreloc + 1, 0, 0) + records
        characteristics, = struct.unpack_from("<I", headers, at + 36)
        struct.pack_into("<I", headers, at + 36, characteristics | 0x1000000)
header = struct.pack("<HHIIIHH", machine, count, stamp, symptr + shift, nsyms, 240, flags | 2)
open(sys.argv[2], "wb").write(dos + b"PE\0\0" + header + opt + headers + body + tail)
END
for symbol in 2 3; do
  python3 coff_image.py rel.obj "rel$symbol.exe" "$symbol"
done
run_kn --oformat pei-x86-64 -e start -Ttext=0x401000 -Tdata=0x402000 rel2.exe -o rel2.out
expect_status 0
llvm-objdump -d rel2.out >rel2.dis
expect_has rel2.dis '# 0x402000'
# A relocatable link, which keeps the relocation, refuses it too, rather
# than naming it by whatever the aux entry's slot holds.
for relocatable in '' -r; do
  run_kn $relocatable --oformat pei-x86-64 -e start -Ttext=0x401000 -Tdata=0x402000 rel3.exe \
    -o rel3.out
  expect_status 1
  expect_stderr_has 'rel3.exe: illegal symbol index 3 in relocs'
  expect_no_file rel3.out
done
# Read for an ELF output, the good reference still reaches .data, and the
# damaged one gets the warning of every bad symbol index there instead of
# silently meaning the first symbol.
run_kn -e start -Ttext=0x401000 -Tdata=0x402000 rel2.exe -o rel2.elf
expect_status 0
llvm-objdump -d rel2.elf >rel2elf.dis
expect_has rel2elf.dis '# 0x402000'
run_kn -e start -Ttext=0x401000 -Tdata=0x402000 rel3.exe -o rel3.elf
expect_stderr_has 'rel3.exe: warning: illegal symbol index 3 in relocs'

# A relocatable link of an image whose .data, emptied, keeps a relocation: an
# empty output section has no section number of its own, so its relocations
# would share the records of .text. The link refuses them.
llvm-mc -filetype=obj -relax-relocations=false -triple x86_64-pc-win32 -o rel-data.obj - <<'END'
  .text
  .globl start
start:
  leaq msg(%rip), %rax
  leaq msg+4(%rip), %rax
  ret
  .data
msg:
  .quad start
END
python3 coff_image.py rel-data.obj rel-data.exe
python3 - rel-data.exe <<'END'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
header = struct.unpack_from("<I", d, 0x3c)[0] + 4
count, = struct.unpack_from("<H", d, header + 2)
table = header + 20 + struct.unpack_from("<H", d, header + 16)[0]
for at in range(table, table + 40 * count, 40):
    if d[at:at + 8].rstrip(b"\0") == b".data":
        struct.pack_into("<III", d, at + 8, 0, 0, 0)
open(sys.argv[1], "wb").write(d)
END
run_kn -r --oformat pei-x86-64 rel-data.exe -o rel-data.out
expect_status 1
expect_stderr_has "rel-data.exe: relocs in section \`.data', but it has no contents"
expect_no_file rel-data.out

# An image whose .data claims contents, line numbers or relocations past its
# end: the link names the file and the section instead of failing with a bare
# "File truncated".
for part in contents line-numbers relocations; do
  python3 - img.exe "past-$part.exe" "$part" <<'END'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
header = struct.unpack_from("<I", d, 0x3c)[0] + 4
count, = struct.unpack_from("<H", d, header + 2)
table = header + 20 + struct.unpack_from("<H", d, header + 16)[0]
for at in range(table, table + 40 * count, 40):
    if d[at:at + 8].rstrip(b"\0") != b".data":
        continue
    if sys.argv[3] == "contents":
        struct.pack_into("<I", d, at + 20, len(d) + 0x1000)
    elif sys.argv[3] == "line-numbers":
        struct.pack_into("<I", d, at + 28, len(d) - 2)
        struct.pack_into("<H", d, at + 34, 5)
    else:
        # The count overflows into the first record, which says 10: nine
        # records follow it, past the end of the file.
        d += struct.pack("<IIH", 10, 0, 0)
        struct.pack_into("<I", d, at + 24, len(d) - 10)
        flags, = struct.unpack_from("<I", d, at + 36)
        struct.pack_into("<I", d, at + 36, flags | 0x1000000)
open(sys.argv[2], "wb").write(d)
END
  run_kn --oformat pei-x86-64 -e start "past-$part.exe" -o "past-$part.out"
  expect_status 1
  expect_stderr_has "past-$part.exe: section .data: $(echo "$part" | tr - ' ') lie outside the file"
  expect_no_file "past-$part.out"
done

finish
