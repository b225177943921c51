#!/bin/sh
# Data statements of a script, written into raw binary output: each value in
# the output's byte order at its width, and the gaps filled with the section's
# fill pattern.
. "$(dirname "$0")/lib.sh"

# expect_bytes FILE PRINTF-FORMAT: FILE holds exactly these bytes.
expect_bytes() {
  printf "$2" >"$WORK/want"
  if cmp -s "$1" "$WORK/want"; then pass; else
    fail "$1: expected $(od -An -tx1 "$WORK/want"), got $(od -An -tx1 "$1" 2>&1 | head -c 200)"
  fi
}

: >empty
cat >data.ld <<'END'
SECTIONS {
  .data 0 : { BYTE(0x1ff) SHORT(0x1234) LONG(0x89abcdef) QUAD(0x0102030405060708) }
}
END
big='\377\022\064\211\253\315\357\001\002\003\004\005\006\007\010'
little='\377\064\022\357\315\253\211\010\007\006\005\004\003\002\001'

# Raw binary has no byte order of its own: -EB and -EL choose one, and without
# either a binary input gives no little-endian hint.
for option in -EB -EL ''; do
  # shellcheck disable=SC2086
  run_kn -b binary empty -T data.ld --oformat binary $option -o out
  expect_status 0
  if [ "$option" = -EL ]; then expect_bytes out "$little"; else expect_bytes out "$big"; fi
done

# SQUAD is as wide as QUAD; a gap inside the section takes the fill pattern,
# repeated from the start of the gap.
cat >fill.ld <<'END'
SECTIONS {
  .data 0 : { BYTE(1) . = . + 6; BYTE(2) SQUAD(-2) } = 0x11223344
}
END
run_kn -b binary empty -T fill.ld --oformat binary -EL -o fill
expect_status 0
expect_bytes fill '\001\021\042\063\104\021\042\002\376\377\377\377\377\377\377\377'

finish
