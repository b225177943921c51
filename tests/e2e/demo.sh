#!/bin/sh
# The demo of the README links and runs against the host's C library.
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/tests/e2e/lib.sh"

if sh "$repo/examples/demo.sh" "$KN" > out 2> err; then pass; else fail "demo failed: $(cat err)"; fi
if grep -q '^Hello from .*hello, linked by kn against the C library (1 argument)\.$' out; then
  pass
else
  fail "demo printed: $(cat out)"
fi
finish
