#!/bin/sh
# Compiles examples/hello with clang, links it with the freshly built kn
# against the host's C library, and runs it.
set -e
kn=${1:-build/kn}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

clang -c -O2 -Wa,-mrelax-relocations=no "$here/hello/hello.c" -o "$work/hello.o"
clang -c -Wa,-mrelax-relocations=no "$here/hello/start.s" -o "$work/start.o"
set -- -o "$work/hello" "$work/start.o" "$work/hello.o" \
  -L/usr/lib/x86_64-linux-gnu -lc --dynamic-linker /lib64/ld-linux-x86-64.so.2
echo "kn -o hello start.o hello.o -L/usr/lib/x86_64-linux-gnu -lc --dynamic-linker /lib64/ld-linux-x86-64.so.2"
"$kn" "$@"
"$work/hello" demo
