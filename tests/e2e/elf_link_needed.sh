# The libraries that a shared library of an executable's link needs are looked
# for by the absolute name, -rpath-link and the script's search directories,
# never by the command line's -L directories.
. "$(dirname "$0")/lib.sh"

asm_obj b.o <<'EOF'
  .text
  .globl bfunc
  .type bfunc,@function
bfunc:
  ret
EOF
asm_obj a.o <<'EOF'
  .text
  .globl afunc
  .type afunc,@function
afunc:
  jmp bfunc@PLT
EOF
asm_obj main.o <<'EOF'
  .text
  .globl _start
_start:
  call afunc@PLT
  movl $60, %eax
  xorl %edi, %edi
  syscall
EOF
mkdir -p lib
ld.lld -shared -soname libb.so.1 b.o -o lib/libb.so.1 &&
  ld.lld -shared -soname liba.so a.o lib/libb.so.1 -o liba.so &&
  ld.lld -shared -soname liba2.so a.o lib/libb.so.1 -o liba2.so ||
  { echo "cannot make the shared libraries" >&2; exit 1; }
echo 'SEARCH_DIR(lib)' >dirs.t

not_found="kn: warning: libb.so.1, needed by liba.so, not found (try using -rpath or -rpath-link)"
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"

# Each case: the extra arguments, then whether the library is found.
while read -r args found; do
  [ "$args" = none ] && args=
  # shellcheck disable=SC2086
  run_kn -o t $dyn main.o liba.so $args
  if [ "$found" = yes ]; then
    expect_status 0
    if grep -Fq "not found (try using" "$WORK/stderr"; then fail "$args: $(head -c 300 "$WORK/stderr")"; else pass; fi
  else
    # Only a warning: the link fails on the symbols the library would give.
    expect_stderr "$not_found"
    expect_stderr "liba.so: undefined reference to \`bfunc'"
    expect_status 1
  fi
done <<'EOF'
none no
-Llib no
-rpath-link=lib yes
-rpath-link=nowhere:lib yes
dirs.t yes
lib/libb.so.1 yes
EOF

# The program runs with the libraries where the loader finds them.
run_kn -o t $dyn main.o liba.so -rpath-link lib
LD_LIBRARY_PATH=.:lib ./t
st=$?
if [ "$st" -eq 0 ]; then pass; else fail "the program exited with $st"; fi

# --verbose tells what is searched and where it was found.
run_kn -o t $dyn main.o liba.so -rpath-link lib --verbose
expect_stdout "libb.so.1 needed by liba.so"
expect_stdout "found libb.so.1 at lib/libb.so.1"

# A library needed by two inputs is searched once.
run_kn -o t $dyn main.o liba.so liba2.so --verbose
if [ "$(grep -c "^libb.so.1 needed by" "$WORK/stdout")" -eq 1 ]; then pass; else
  fail "searched more than once: $(grep "needed by" "$WORK/stdout")"
fi
if [ "$(grep -c "not found (try using" "$WORK/stderr")" -eq 1 ]; then pass; else
  fail "warned more than once: $(head -c 400 "$WORK/stderr")"
fi

# A drive letter does not end an -rpath-link element.
mkdir -p x:only
cp lib/libb.so.1 x:only/
run_kn -o t $dyn main.o liba.so -rpath-link x:only --verbose
expect_stdout "found libb.so.1 at x:only/libb.so.1"

# The first pass refuses a candidate that needs another major version of a
# library in the link, or that does not need the C library; the second takes
# the first candidate there is.
asm_obj empty.o </dev/null
mkdir -p stub bar1 bar2 d1 d2 d3
ld.lld -shared -soname libc.so.6 empty.o -o stub/libc.so.6 &&
  ld.lld -shared -soname libm.so.6 empty.o -o stub/libm.so.6 &&
  ld.lld -shared -soname libbar.so.1 empty.o -o bar1/libbar.so &&
  ld.lld -shared -soname libbar.so.2 empty.o -o bar2/libbar.so &&
  ld.lld -shared -soname libq.so.1 b.o bar2/libbar.so stub/libc.so.6 -o d1/libq.so.1 &&
  ld.lld -shared -soname libq.so.1 b.o stub/libm.so.6 -o d2/libq.so.1 &&
  ld.lld -shared -soname libq.so.1 b.o stub/libc.so.6 -o d3/libq.so.1 &&
  ld.lld -shared -soname libneedsq.so a.o d3/libq.so.1 -o libneedsq.so ||
  { echo "cannot make the version libraries" >&2; exit 1; }
run_kn -o t $dyn main.o libneedsq.so bar1/libbar.so -rpath-link d1:d2:d3:stub --verbose
expect_stdout "found libq.so.1 at d3/libq.so.1"
run_kn -o t $dyn main.o libneedsq.so bar1/libbar.so -rpath-link d1:d2:stub --verbose
expect_stdout "found libq.so.1 at d1/libq.so.1"

# Another version of a library in the link is worth a warning.
cp bar2/libbar.so bar2/libbar.so.2 &&
  ld.lld -shared -soname libneedsbar.so a.o b.o bar2/libbar.so -o libneedsbar.so ||
  { echo "cannot make libneedsbar.so" >&2; exit 1; }
run_kn -o t $dyn main.o libneedsbar.so bar1/libbar.so -rpath-link bar2
expect_stderr "kn: warning: libbar.so.2, needed by libneedsbar.so, may conflict with libbar.so.1"

# A library given on the command line is not searched for.
run_kn -o t $dyn main.o liba.so lib/libb.so.1 --verbose
if grep -q "needed by" "$WORK/stdout"; then fail "searched for a library given"; else pass; fi

# A library without a soname is needed by the name it was given by: a -l
# name by its file name, also with -l:, and a path as it was written.
asm_obj callb.o <<'EOF'
  .text
  .globl _start
_start:
  call bfunc@PLT
  movl $60, %eax
  xorl %edi, %edi
  syscall
EOF
ld.lld -shared b.o -o lib/libnoso.so || { echo "cannot make libnoso.so" >&2; exit 1; }
echo 'INPUT(-l:libnoso.so)' >noso.t
while IFS='|' read -r args needed; do
  # shellcheck disable=SC2086
  run_kn -o tn $dyn callb.o $args
  expect_status 0
  got=$(llvm-readelf -d tn | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if [ "$got" = "$needed" ]; then pass; else fail "$args: needed '$got', expected '$needed'"; fi
done <<'EOF'
-Llib -lnoso|libnoso.so
-Llib -l:libnoso.so|libnoso.so
-L lib -l :libnoso.so|libnoso.so
-Llib noso.t|libnoso.so
lib/libnoso.so|lib/libnoso.so
EOF
# So the loader finds it through the run-time path from any directory.
run_kn -o tn $dyn callb.o -Llib -l:libnoso.so -rpath "$WORK/lib"
expect_status 0
(cd / && "$WORK/tn")
st=$?
if [ "$st" -eq 0 ]; then pass; else fail "the -l: program exited with $st"; fi

finish
