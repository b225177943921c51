#!/bin/sh
# The benchmark's inputs at their smallest: the generator's objects link with ld.lld into a
# program that runs and prints its checksum; kn, once it links such a program, must make
# one that prints the same line.
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/lib.sh"

if ! python3 "$src/bench/gen.py" tiny "$WORK/in" --jobs 4 >"$WORK/gen.log" 2>&1; then
  fail "the generator failed: $(head -c 400 "$WORK/gen.log")"
  finish
  exit 1
fi
# One option or input a line, none with spaces.
args=$(cat "$WORK/in/link.args")

# shellcheck disable=SC2086
ld.lld -o "$WORK/peer" $args 2>"$WORK/peer.err"
status=$?
expect_status 0
"$WORK/peer" >"$WORK/peer.out"
status=$?
expect_status 0
if grep -Eqx 'kn-bench: 6 objects, 72 functions, checksum [0-9a-f]{8}, [1-9][0-9]* exceptions caught' \
  "$WORK/peer.out"; then pass; else
  fail "the program linked by ld.lld printed '$(head -c 200 "$WORK/peer.out")'"
fi

# shellcheck disable=SC2086
run_kn -o "$WORK/kn-prog" $args
if [ "$status" -ne 0 ] && grep -q "is not built yet" "$WORK/stderr"; then
  echo "kn does not link this program yet: $(head -n 1 "$WORK/stderr")"
else
  expect_status 0
  "$WORK/kn-prog" >"$WORK/kn.out" 2>&1
  status=$?
  expect_status 0
  if cmp -s "$WORK/peer.out" "$WORK/kn.out"; then pass; else
    fail "the program linked by kn printed '$(head -c 200 "$WORK/kn.out")'," \
      "the one linked by ld.lld '$(cat "$WORK/peer.out")'"
  fi
fi
finish
