#!/bin/sh
# Damaged ELF files: truncated copies and copies with a field overwritten
# are refused with the library's error, never a crash or a read outside
# the file's bytes.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

# poke FILE OFFSET BYTES: overwrites bytes (printf escapes) at OFFSET.
poke() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# section_offset FILE NAME: the file offset of a section's contents.
section_offset() {
  echo $(($(llvm-readelf -S -W "$1" |
    awk -v n="$2" '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == n { print "0x" $4 }')))
}

# refused FILE [OPTION]: xofdump fails with its one-line report.
refused() {
  if [ $# -gt 1 ]; then "$XOFDUMP" "$2" "$1" >out 2>err; else "$XOFDUMP" "$1" >out 2>err; fi
  st=$?
  if [ $st -eq 1 ] && grep -q "^xofdump: $1: " err && ! grep -q "Sanitizer\|runtime error" err; then
    pass
  else
    fail "$1: expected a clean refusal, got status $st: $(head -c 300 err)"
  fi
}

printf 'int counter = 3;\nint bump(void) { return counter++; }\n' >t.c
clang -c -Wa,-mrelax-relocations=no t.c -o t.o || exit 1
size=$(wc -c <t.o)
shoff=$(llvm-readelf -h t.o | awk '/Start of section headers/ { print $5 }')

# Every cut loses section headers, which clang writes last.
for cut in 0 1 15 16 52 63 64 100 $((shoff - 1)) $shoff $((shoff + 64)) $((size - 1)); do
  head -c $cut t.o >cut$cut.o
  refused cut$cut.o
done
i=200
while [ $i -lt $size ]; do
  head -c $i t.o >cut$i.o
  refused cut$i.o
  i=$((i + 97))
done

# damaged NAME OFFSET BYTES: a copy of t.o with the bytes overwritten.
damaged() {
  cp t.o "$1"
  poke "$1" "$2" "$3"
}
damaged shoff.o 40 '\000\000\377\177\000\000\000\000'     # header table beyond the file
refused shoff.o
damaged shentsize.o 58 '\050\000'                          # 40-byte headers in a 64-bit file
refused shentsize.o
damaged shnum.o 60 '\000\000'                              # escaped count of 0
refused shnum.o
damaged name.o $((shoff + 2 * 64)) '\377\377\377\177'      # name offset out of its table
refused name.o
grep -q "invalid string offset 2147483647 >= " err && pass || fail "no invalid string offset report"
damaged link.o $((shoff + 2 * 64 + 40)) '\310\000\000\000' # sh_link 200
refused link.o
shstrndx=$(llvm-readelf -h t.o | awk '/Section header string table index/ { print $NF }')
damaged strtab.o $((shoff + shstrndx * 64 + 24)) '\000\000\000\000\001\000\000\000'
refused strtab.o

# A corrupt section-name index is only a warning: the file has no sections then.
damaged shstrndx.o 62 '\360\377'
if "$XOFDUMP" shstrndx.o >out 2>err; then pass; else fail "shstrndx.o refused: $(cat err)"; fi
expect_line err "xofdump: warning: shstrndx.o has a corrupt string table index - ignoring"

# Program headers that the file cannot hold.
cp /lib/x86_64-linux-gnu/libc.so.6 phnum.so
poke phnum.so 56 '\377\377'
refused phnum.so
cp /lib/x86_64-linux-gnu/libc.so.6 phoff.so
poke phoff.so 32 '\000\000\000\000\000\001\000\000'
refused phoff.so

# A note section, read at recognition for the build ID, reaching past the end.
cp /lib/x86_64-linux-gnu/libc.so.6 note.so
libc_shoff=$(llvm-readelf -h note.so | awk '/Start of section headers/ { print $5 }')
note=$(llvm-readelf -S -W note.so | awk '$2 == ".note.gnu.build-id" || $3 == ".note.gnu.build-id" { gsub(/[][]/, ""); print $1; exit }')
poke note.so $((libc_shoff + note * 64 + 32)) '\000\000\000\200\000\000\000\000'
refused note.so

# Version records whose offsets leave their sections.
verdef=$(section_offset /lib/x86_64-linux-gnu/libc.so.6 .gnu.version_d)
verneed=$(section_offset /lib/x86_64-linux-gnu/libc.so.6 .gnu.version_r)
for case in "vd_next $((verdef + 16)) \360\377\377\377" "vd_aux $((verdef + 12)) \000\000\001\000" \
  "vd_ndx $((verdef + 4)) \000\000" "vn_aux $((verneed + 8)) \360\377\377\177" \
  "vn_next $((verneed + 12)) \000\000\020\000" "vna_next $((verneed + 16 + 12)) \000\000\020\000" \
  "vna_name $((verneed + 16 + 8)) \000\000\000\001"; do
  set -- $case
  cp /lib/x86_64-linux-gnu/libc.so.6 $1.so
  poke $1.so $2 "$3"
  refused $1.so -V
done

# 70,000 sections with a damaged escaped count in header 0.
awk 'BEGIN { for (i = 0; i < 70000; i++) printf ".section .t%d,\"ax\",@progbits\n.byte 1\n", i }' >big.s
asm_obj big.o <big.s
bigshoff=$(llvm-readelf -h big.o | awk '/Start of section headers/ { print $5 }')
for case in "zero \000\000\000\000\000\000\000\000" "wide \000\000\000\000\001\000\000\000" \
  "long \000\000\002\000\000\000\000\000"; do
  set -- $case
  cp big.o big-$1.o
  poke big-$1.o $((bigshoff + 32)) "$2"
  refused big-$1.o
done

finish
