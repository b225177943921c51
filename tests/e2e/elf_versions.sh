#!/bin/sh
# Symbol versions: the definitions and needs of the host's C library as the
# library reads them, compared with llvm-readelf -V.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=86

libc=/lib/x86_64-linux-gnu/libc.so.6

# "def INDEX FLAGS COUNT NAME PARENTS..." per definition, then
# "need FILE COUNT" and "aux NAME FLAGS VERSION" per need.
llvm-readelf -V "$libc" | awk '
  function flagword(s) { return s == "BASE" ? 1 : s == "WEAK" ? 2 : s == "none" ? 0 : s }
  function flush() { if (def != "") print def; def = "" }
  / Rev: / {
    flush()
    for (i = 1; i <= NF; i++) {
      if ($i == "Flags:") f = flagword($(i + 1))
      if ($i == "Index:") x = $(i + 1)
      if ($i == "Cnt:") c = $(i + 1)
      if ($i == "Name:") n = $(i + 1)
    }
    def = "def " x " " f " " c " " n
    next
  }
  / Parent [0-9]+: / { def = def " " $NF; next }
  / File: / { flush(); print "need " $5 " " $7; next }
  /^  0x[0-9a-f]+:   Name: / { flush(); print "aux " $3 " " flagword($5) " " $7; next }
  END { flush() }' >want

if "$XOFDUMP" -V "$libc" >got 2>err; then pass; else fail "versions not read: $(cat err)"; fi
if [ -s want ] && cmp -s want got; then pass; else
  fail "versions differ from llvm-readelf: $(diff want got | head -5)"
fi
grep -q '^def 1 1 1 libc.so.6$' got && pass || fail "no base definition libc.so.6"

finish
