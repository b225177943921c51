#!/bin/sh
# Damaged a.out inputs and links a.out cannot express: each ends with a message
# naming the file, status 1 and no output.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }

# refused NAME MESSAGE DESCRIPTION: the object made from DESCRIPTION cannot be
# linked, and kn says MESSAGE.
refused() {
  printf '%b' "$3" | mkobj "$1.o"
  run_kn -m i386linux "$1.o" -o "$1.out"
  expect_status 1
  expect_stderr_has "$2"
  expect_no_file "$1.out"
}

good='text e8 fb ff ff ff c3\nsym _start 5 0\n'
refused truncated_header "truncated_header.o: file not recognized" "${good}truncate 20\n"
refused truncated_symbols "truncated_symbols.o: could not read symbols: File truncated" \
  "${good}truncate 40\n"
refused bad_strx "kn: bad_strx.o: symbol 0 has string offset 99 beyond the string table" \
  "${good}strx 0 99\n"
refused small_strings "small_strings.o: could not read symbols: Bad value" "${good}strsize 2\n"
refused bad_index "kn: bad_index.o: relocation in section .text refers to symbol 9 of 1" \
  "${good}trel 1 9 pcrel extern\n"
refused bad_kind "kn: bad_kind.o: relocation in section .text has unknown section kind 10" \
  "${good}trel 1 10\n"
refused bad_address "kn: bad_address.o: relocation at 0x4 is outside section .text" \
  "${good}trel 4 0 extern\n"
refused bad_type "kn: bad_type.o: unexpected relocation type" "${good}trel 1 0 jmptable relative\n"
refused needs_shrlib "Output file requires shared library \`libc.so.4'" \
  "${good}sym __NEEDS_SHRLIB_libc_4 1 0\n"
expect_stderr_has "kn: failed to set dynamic section sizes"

# -r cannot turn a foreign object into an a.out object.
printf '.text\nnop\n' >nop.s
llvm-mc -triple i386-linux-gnu -filetype=obj -relax-relocations=false nop.s -o nop.o || exit 1
run_kn -m i386linux -r nop.o -o nop.out
expect_status 1
expect_stderr_has "kn: nop.out: relocatable link from elf32-i386 to a.out-i386-linux not supported"
expect_no_file nop.out

# a.out has only .text, .data and .bss.
printf '.section .foo,"aw"\n.long 1\n.text\n.globl _start\n_start: ret\n' >foo.s
llvm-mc -triple i386-linux-gnu -filetype=obj -relax-relocations=false foo.s -o foo.o || exit 1
run_kn -m i386linux foo.o -o foo.out
expect_status 1
expect_stderr_has "can not represent section \`.foo' in a.out object file format"
expect_no_file foo.out

# An undefined reference is placed by the stabs: the function and line in
# force at its address, the file joined to its directory.
cat >lines.desc <<'EOF'
text 90 e8 fb ff ff ff 90 e8 fb ff ff ff c3
sym /src/ 0x64 0
sym x.c 0x64 0
sym main:F(0,1) 0x24 0
sym - 0x44 0 3
sym - 0x44 6 7
sym _main 5 0
sym _missing 1 0
trel 2 6 pcrel extern
trel 8 6 pcrel extern
EOF
mkobj lines.o <lines.desc
run_kn -m i386linux lines.o -o lines.out
expect_status 1
expect_stderr "lines.o: In function \`main':"
expect_stderr "/src/x.c:3: undefined reference to \`missing'"
expect_stderr "/src/x.c:7: undefined reference to \`missing'"
expect_no_file lines.out

finish
