#!/bin/sh
# The symbol table of a.out programs: "__DYNAMIC" first, a file symbol before
# each input's entries, weak definitions as weak codes, repeated include
# groups of stabs written once, the -s, -S, -x and -X rules, and an empty
# string table of 4 bytes when nothing is written.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }
syms() { python3 "$HERE/aout_mkobj.py" --syms "$1" >"$1.syms" || fail "cannot read the symbols of $1"; }

# expect_syms FILE COUNT: the first COUNT symbols of FILE are the lines that
# follow on standard input (type, value, desc, name).
expect_syms() {
  syms "$1"
  head -n "$2" "$1.syms" >"$1.head"
  if cat | diff - "$1.head" >"$1.diff"; then pass; else fail "symbols of $1: $(cat "$1.diff")"; fi
}

# a.o: a weak data symbol, __DYNAMIC, and a header's stabs holding a nested
# one. b.o includes the same header, then the header again with other stabs.
cat >a.desc <<'EOF'
text c3 90 90 90
data 00 00 00 00 00 00 00 00
sym _start 5 0
sym _loc 4 2
sym _w 0x10 8
sym __DYNAMIC 7 4
sym hdr.h 0x82 0
sym foo:t(0,1)=(0,2) 0x80 0
sym inner.h 0x82 0
sym zzz 0x80 0
sym - 0xa2 0
sym - 0xa2 0
EOF
cat >b.desc <<'EOF'
text c3 90 90 90
sym _w 1 0
sym hdr.h 0x82 0
sym foo:t(0,1)=(0,2) 0x80 0
sym inner.h 0x82 0
sym zzz 0x80 0
sym - 0xa2 0
sym - 0xa2 0
sym hdr.h 0x82 0
sym bar:t(0,1) 0x80 0
sym - 0xa2 0
EOF
mkobj a.o <a.desc
mkobj b.o <b.desc
# A header's value is the sum of the characters of its own stabs (908 for
# foo:t(,1)=(,2), the digits after each '(' left out; 366 for zzz; 657 for
# bar:t(,1)); b.o's first copy becomes N_EXCL and its stabs are left out.
run_kn -m i386linux a.o b.o -o prog
expect_status 0
expect_syms prog 17 <<'EOF'
0x07 0x2000 0 __DYNAMIC
0x04 0x1020 0 a.o
0x05 0x1020 0 _start
0x04 0x1022 0 _loc
0x10 0x2004 0 _w
0x82 0x38c 0 hdr.h
0x80 0x0 0 foo:t(0,1)=(0,2)
0x82 0x16e 0 inner.h
0x80 0x0 0 zzz
0xa2 0x0 0 
0xa2 0x0 0 
0x04 0x1024 0 b.o
0xc2 0x38c 0 hdr.h
0xc2 0x16e 0 inner.h
0x82 0x291 0 hdr.h
0x80 0x0 0 bar:t(0,1)
0xa2 0x0 0 
EOF
# The script's symbols come from the closing visit, each once.
for name in _etext _edata _end; do
  if [ "$(grep -c " $name\$" prog.syms)" = 1 ]; then pass; else fail "$name is not written once"; fi
done

# A weak definition of an ELF input is written as N_WEAKD by the closing visit.
printf '.data\n.weak ew\new: .long 1\n.globl eg\neg: .long 2\n' >e.s
llvm-mc -triple i386-linux-gnu -filetype=obj -relax-relocations=false e.s -o e.o || exit 1
run_kn -m i386linux a.o e.o -o withelf
expect_status 0
syms withelf
expect_line withelf.syms "0x10 0x2008 0 ew"
expect_line withelf.syms "0x07 0x200c 0 eg"

# -s writes no symbols: the header counts none and the string table is its
# 4-byte size alone, right after the data page.
run_kn -m i386linux -s a.o -o stripped
expect_status 0
if python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
sys.exit(not (struct.unpack_from("<I", d, 16)[0] == 0 and len(d) == 0x2004 and d[-4:] == bytes(4)))' \
  stripped; then pass; else fail "stripped: symbols or strings left"; fi

# What -S, -x and -X leave of d.o's file symbol, global, local label, local and stab.
printf 'text c3 90\nsym _start 5 0\nsym Lab 4 1\nsym _loc 4 1\nsym x.c 0x64 0\n' | mkobj d.o
for row in ":d.o _start Lab _loc x.c" "-S:d.o _start Lab _loc" "-X:d.o _start _loc x.c" "-x:_start"; do
  opt=${row%%:*} want=${row#*:}
  run_kn -m i386linux $opt d.o -o d.out
  expect_status 0
  syms d.out
  got=$(awk '$4 !~ /^_+(etext|edata|end|bss_start)$/ { print $4 }' d.out.syms | tr '\n' ' ')
  if [ "$got" = "$want " ]; then pass; else fail "'$opt' left '$got', not '$want'"; fi
done

finish
