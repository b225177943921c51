#!/bin/sh
# Links examples/hello with the freshly built linker and its default script,
# then runs it.
set -e
kn=${1:-build/kn}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

clang -c -O2 -ffreestanding -fno-pic -fno-stack-protector -fno-asynchronous-unwind-tables \
  -Wa,-mrelax-relocations=no "$here/hello/hello.c" -o "$work/hello.o"
echo "kn -o hello hello.o"
"$kn" -o "$work/hello" "$work/hello.o"
"$work/hello"
