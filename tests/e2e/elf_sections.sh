#!/bin/sh
# ELF recognition and section tables: the sections the library makes from
# real files of both classes and byte orders, compared with llvm-readelf.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"
# A sanitizer report must not pass for the tool's own failure status.
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

# readelf_sections FILE: "index name type flags address offset size" for
# each header that becomes a section: all but the null header, the symbol
# tables (a loaded .symtab of a shared object excepted), their string tables,
# the section-name table, and relocation sections attached to a section of
# a relocatable file.
readelf_sections() {
  llvm-readelf --elf-output-style=LLVM -h -S "$1" | awk '
    function hex(s) { match(s, /\(0x[0-9A-Fa-f]+\)/); return tolower(substr(s, RSTART + 1, RLENGTH - 2)) }
    function last(s) { n = split(s, f, /[() ]+/); return f[n] != "" ? f[n] : f[n - 1] }
    /^  Type: / { etype = hex($0) }
    /^  StringTableSectionIndex: / { shstrndx = last($0) }
    /^  Section \{/ { n_sec++; next }
    /^    Index: / { idx[n_sec] = $2 }
    /^    Name: / { name[n_sec] = ($2 ~ /^\(/) ? "" : $2 }
    /^    Type: / { type[n_sec] = hex($0) }
    /^    Flags \[/ { flags[n_sec] = hex($0) }
    /^    Address: / { addr[n_sec] = tolower($2) }
    /^    Offset: / { off[n_sec] = tolower($2) }
    /^    Size: / { size[n_sec] = $2 }
    /^    Link: / { link[n_sec] = $2 }
    /^    Info: / { info[n_sec] = $2 }
    END {
      for (i = 1; i <= n_sec; i++) {
        if (type[i] == "0x2") symtab = idx[i]
        if (type[i] == "0xb") dynsym = idx[i]
      }
      for (i = 1; i <= n_sec; i++) {
        t = type[i]
        if (t == "0x0" || t == "0x12") continue
        if (t == "0x2" && !(etype == "0x3" && hex("(" flags[i] ")") ~ /[2367abef]$/)) continue
        if (t == "0x3" && (idx[i] == shstrndx || (symtab != "" && link[symtab + 1] == idx[i]))) continue
        if ((t == "0x4" || t == "0x9") && etype == "0x1" && link[i] == symtab && info[i] != 0) continue
        print idx[i], name[i], t, flags[i], addr[i], off[i], size[i]
      }
    }'
}

# check_file FILE VECTOR: recognised by VECTOR, with llvm-readelf's sections.
check_file() {
  if ! "$XOFDUMP" "$1" >"$1.dump" 2>"$1.err"; then
    fail "$1 not recognised: $(cat "$1.err")"
    return
  fi
  pass
  expect_line "$1.dump" "$1 $2"
  readelf_sections "$1" >"$1.want"
  tail -n +2 "$1.dump" | cut -d' ' -f1-7 >"$1.got"
  if cmp -s "$1.want" "$1.got"; then pass; else
    fail "$1: sections differ from llvm-readelf: $(diff "$1.want" "$1.got" | head -5)"
  fi
}

cat >t.c <<'C'
int counter = 3;
static __thread int tls;
const char msg[] = "hi";
int bump(void) { return counter++ + tls + msg[0]; }
C
clang -c -Wa,-mrelax-relocations=no t.c -o x86_64.o || exit 1
clang -c -m32 -Wa,-mrelax-relocations=no t.c -o i386.o || exit 1
check_file x86_64.o test-elf64-x86-64
check_file i386.o test-elf32-i386
# The relocations of .text are attached to it, and the TLS section is TLS data.
nrel=$(llvm-readelf -r x86_64.o | sed -n "s/^Relocation section '.rela.text' .* contains \([0-9]*\) entries:$/\1/p")
grep -q "^2 \.text .* relocs=$nrel\$" x86_64.o.dump && pass || fail ".text has not the $nrel relocations of .rela.text"
grep -q ' \.tbss .* flags=0x4[0-9a-f][0-9a-f]' x86_64.o.dump && pass || fail ".tbss is not TLS data"
nrel=$(llvm-readelf -r i386.o | sed -n "s/^Relocation section '.rel.text' .* contains \([0-9]*\) entries:$/\1/p")
grep -q "^2 \.text .* relocs=$nrel\$" i386.o.dump && pass || fail "i386 .text has not the $nrel relocations of .rel.text"

# Debugging sections, with their relocation sections attached to them.
clang -c -g -Wa,-mrelax-relocations=no t.c -o debug.o || exit 1
check_file debug.o test-elf64-x86-64
grep -q ' \.debug_info .* flags=0x21[0-9a-f][0-9a-f] relocs=[1-9]' debug.o.dump && pass ||
  fail ".debug_info is not debugging information with relocations"

printf '.text\nnop\n.data\n.long 1\n' >be.s
for triple in powerpc64 mips sparcv9; do
  llvm-mc -filetype=obj -relax-relocations=false -triple=$triple-unknown-linux-gnu be.s \
    -o $triple.o || exit 1
done
check_file powerpc64.o test-elf64-big
check_file mips.o test-elf32-big
check_file sparcv9.o test-elf64-big

libc=/lib/x86_64-linux-gnu/libc.so.6
cp "$libc" libc.so.6
check_file libc.so.6 test-elf64-x86-64

# More sections than the 16-bit count holds: the true count is in header 0.
awk 'BEGIN { for (i = 0; i < 70000; i++) printf ".section .t%d,\"ax\",@progbits\n.byte 1\n", i }' >big.s
asm_obj big.o <big.s
check_file big.o test-elf64-x86-64

finish
