#!/bin/sh
# The Linux a.out shared-library fixups: absolute redefinitions of defined
# names and "__GOT_" names become entries of the fixup table in
# ".linux-dynamic", whose address the "__SHARABLE_CONFLICTS__" set holds.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }

expect_words() {
  file=$1 off=$2
  shift 2
  got=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
print(" ".join(hex(w) for w in struct.unpack_from("<%dI" % int(sys.argv[3]), d, int(sys.argv[2], 0))))' \
    "$file" "$off" $# 2>&1)
  want=$(for w in "$@"; do printf '0x%x ' "$w"; done)
  if [ "$got " = "$want" ]; then pass; else fail "$file at $off: expected $want, got $got"; fi
}

# prog.o: __PLT__f and __PLT__g in its text (0x1020, 0x1024 once linked), and
# _x, __BUILTIN_FIXUPS__ and _var in its data (0x2000, 0x2004, 0x2008); it also
# adds an element to the __SHARABLE_CONFLICTS__ set.
cat >prog.desc <<'EOF'
text c3 90 90 90 c3 90 90 90
data 00 00 00 00 00 00 00 00 00 00 00 00
sym _start 5 0
sym __PLT__f 5 0
sym __PLT__g 5 4
sym _x 7 8
sym __BUILTIN_FIXUPS__ 7 12
sym _var 7 16
sym __SHARABLE_CONFLICTS__ 0x19 8
EOF
# lib.o, as a shared library's stub would: absolute addresses in the library
# for the two jump slots and for _var, and a __GOT_ name for _x.
cat >lib.desc <<'EOF'
sym __PLT__f 3 0x6000
sym __PLT__g 3 0x6010
sym _var 3 0x5000
sym __GOT__x 3 0x7000
EOF
mkobj prog.o <prog.desc
mkobj lib.o <lib.desc
run_kn -m i386linux prog.o lib.o -o prog -M
expect_status 0
if grep -q '^  *0x0000000000002010  *0x30 prog.o$' "$WORK/stdout"; then pass; else
  fail ".linux-dynamic is not 48 bytes at 0x2010: $(grep -A1 linux-dynamic "$WORK/stdout")"
fi
# It follows lib.o's empty, 8-byte aligned data. Five entries: _x for
# __GOT__x, the jumps of g and f (the new target minus the end of the 5-byte
# instruction, then its displacement field), the marker, the builtin _var, then
# the address of __BUILTIN_FIXUPS__.
expect_words prog 0x1010 5 0x2000 0x7000 0xffffb00f 0x6011 0xffffb01b 0x6001 0 0 0x2008 0x5000 \
  0x2004
# The set holds the prog.o element and the fixup table's address.
expect_words prog 0x1040 2 0x2000 0x2010 0
# The loader's names stay out of the symbol table; the redefined ones are there once.
python3 "$HERE/aout_mkobj.py" --syms prog >syms
if grep -q '__GOT__x' syms; then fail "__GOT__x is in the symbol table"; else pass; fi
if [ "$(grep -c ' _var$' syms)" = 1 ]; then pass; else fail "_var is not written once"; fi

# -r makes no table: the data is prog.o's, grown to the bss alignment.
run_kn -m i386linux -r prog.o lib.o -o both.o
expect_status 0
expect_words both.o 8 16

# A __GOT_ name for an alias of an undefined symbol: its entry is reported and
# left out, the table padded, and the link goes on.
cat >alias.desc <<'EOF'
text c3 90 90 90
data 00 00 00 00
sym _start 5 0
sym _x 0xb 0
sym _y 1 0
sym __SHARABLE_CONFLICTS__ 0x19 4
EOF
mkobj alias.o <alias.desc
printf 'sym __GOT__x 3 0x7000\n' | mkobj got.o
run_kn -m i386linux alias.o got.o -o alias
expect_status 0
expect_stderr_has "Symbol _y not defined for fixups"
expect_stderr_has "Warning: fixup count mismatch"
expect_words alias 0x1008 1 0 0 0

# Fixups without a __SHARABLE_CONFLICTS__ set have no table to go to.
printf 'text c3 90 90 90\ndata 00 00 00 00\nsym _start 5 0\nsym _var 7 4\n' | mkobj novar.o
printf 'sym _var 3 0x5000\n' | mkobj var.o
run_kn -m i386linux novar.o var.o -o notable
expect_status 1
expect_stderr_has "failed to set dynamic section sizes"
expect_no_file notable

finish
