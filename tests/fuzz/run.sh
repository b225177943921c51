#!/bin/sh
# Runs every fuzz program of a KN_FUZZ build for a short while, side by side, each from its
# seed corpus tests/fuzz/corpus/<topic>/ (what it finds goes to the build tree), with the
# dictionary tests/fuzz/<topic>.dict if there is one. Fails when any of them finds a crash,
# a leak, undefined behaviour or a timeout.
#   sh tests/fuzz/run.sh BUILD_DIR SECONDS
set -u
build=$1
seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
pids=""
for source in "$src"/*_fuzz.cc; do
  name=$(basename "$source" .cc)
  topic=${name%_fuzz}
  work=$build/fuzz-work/$name
  mkdir -p "$work/corpus"
  dict=""
  [ -f "$src/$topic.dict" ] && dict="-dict=$src/$topic.dict"
  # shellcheck disable=SC2086
  "$build/tests/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/" $dict "$work/corpus" "$src/corpus/$topic" >"$work/log" 2>&1 &
  pids="$pids $!:$name"
done
status=0
for entry in $pids; do
  pid=${entry%%:*}
  name=${entry#*:}
  if wait "$pid"; then
    echo "fuzz $name: $(grep -a '^Done' "$build/fuzz-work/$name/log")"
  else
    echo "fuzz $name: FAILED; the end of its log:" >&2
    tail -n 40 "$build/fuzz-work/$name/log" >&2
    status=1
  fi
done
exit $status
