#!/bin/sh
# --split-by-file and --split-by-reloc cut output sections into pieces; each
# piece keeps its place, so a raw image is the same as without splitting, also
# for a section loaded at another address than it runs at.
. "$(dirname "$0")/lib.sh"

printf 'aaaa' >a
printf 'bbbbbb' >b
printf 'cc' >c
cat >s.ld <<'END'
SECTIONS {
  .data 0x100 : AT(0x4000) { a(.data) b(.data) LONG(0x01020304) c(.data) }
}
END
want='aaaabbbbbb\001\002\003\004cc'
printf "$want" >want

for option in '' --split-by-file --split-by-file=5 --split-by-file=1000 --split-by-reloc \
  --split-by-reloc=1; do
  # shellcheck disable=SC2086
  run_kn -b binary a b c -T s.ld --oformat binary -EB $option -o out
  expect_status 0
  if cmp -s out want; then pass; else
    fail "$option: expected $(od -An -tx1 want), got $(od -An -tx1 out 2>&1 | head -c 200)"
  fi
done

finish
