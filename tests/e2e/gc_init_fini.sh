#!/bin/sh
# --gc-sections with -init and -fini: DT_INIT and DT_FINI name functions
# that nothing else refers to, so collection keeps them, in a program, a
# position-independent program and a shared library whose functions are
# hidden. The loader and the C library call them around main.
. "$(dirname "$0")/lib.sh"

libdir=/lib/x86_64-linux-gnu
libc=$libdir/libc.so.6
[ -e "$libc" ] || { echo "SKIP: no $libc"; exit 0; }
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link $libdir"

# The C library's start-up calls the program's DT_INIT and DT_FINI.
libc_start_obj start.o

hooks_source=$(cat <<'EOF'
#include <unistd.h>
#define HIDDEN __attribute__((visibility("hidden")))
HIDDEN void on_load(void) { write(1, "load\n", 5); }
HIDDEN void on_unload(void) { write(1, "unload\n", 7); }
int unused(int x) { return x * 3; }
EOF
)
main_source='#include <unistd.h>
int main(void) { write(1, "main\n", 5); return 0; }'

printf '%s\n' "$hooks_source" | c_obj hooks.o -O1 -fno-pic -ffunction-sections
printf '%s\n' "$hooks_source" | c_obj hooks_pic.o -O1 -fPIC -ffunction-sections
printf '%s\n' "$main_source" | c_obj main.o -O1 -fPIC

# expect_run PROGRAM: it prints load, main and unload in that order.
expect_run() {
  out=$(LD_LIBRARY_PATH=. "./$1" | tr '\n' ' ')
  if [ "$out" = "load main unload " ]; then pass; else fail "$1 printed '$out'"; fi
}

hooks="-init=on_load -fini=on_unload"
while read -r prog mode objs; do
  [ "$mode" = - ] && mode=
  run_kn --gc-sections --print-gc-sections $hooks $mode -o "$prog" $dyn start.o $objs "$libc"
  expect_status 0
  expect_stderr_has "Removing unused section '.text.unused'"
  if grep -q "'.text.on_" "$WORK/stderr"; then fail "$prog: a hook was removed"; else pass; fi
  expect_run "$prog"
done <<'EOF'
prog - main.o hooks.o
prog_pie -pie main.o hooks_pic.o
EOF

run_kn -shared --gc-sections $hooks -o libhooks.so hooks_pic.o "$libc"
expect_status 0
run_kn -o prog_lib $dyn start.o main.o libhooks.so "$libc" -rpath "$WORK"
expect_status 0
expect_run prog_lib

finish
