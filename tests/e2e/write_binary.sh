#!/bin/sh
# Raw binary output through the generic linker: blobs read with -b binary come
# out byte for byte where the script places them.
. "$(dirname "$0")/lib.sh"

# expect_bytes FILE PRINTF-FORMAT: FILE holds exactly these bytes.
expect_bytes() {
  printf "$2" >"$WORK/want"
  if cmp -s "$1" "$WORK/want"; then pass; else
    fail "$1: expected $(od -An -tx1 "$WORK/want"), got $(od -An -tx1 "$1" 2>&1 | head -c 200)"
  fi
}

printf 'hello, world\n' >blob
echo 'SECTIONS { .data 0x1000 : { *(.data) } }' >s.ld
run_kn -b binary blob -T s.ld --oformat binary -o out
expect_status 0
expect_bytes out 'hello, world\n'

# The image starts at the lowest load address; a gap between sections reads
# as zeros, and sections sit by load address, not by their order in the script.
printf 'AB' >a
printf 'CD' >b
cat >two.ld <<'END'
SECTIONS {
  .two 0x108 : { b(.data) }
  .one 0x100 : { a(.data) }
}
END
run_kn -b binary a b -T two.ld --oformat binary -o two
expect_status 0
expect_bytes two 'AB\0\0\0\0\0\0CD'

# A section loaded elsewhere (AT) is placed by its load address.
cat >at.ld <<'END'
SECTIONS {
  .one 0x100 : AT(0x2004) { a(.data) }
  .two 0x200 : AT(0x2000) { b(.data) }
}
END
run_kn -b binary a b -T at.ld --oformat binary -o at
expect_status 0
expect_bytes at 'CD\0\0AB'

finish
