# Helpers for end-to-end tests. A test sources this file, makes its inputs in
# $WORK with clang or llvm-mc, runs kn and checks what it did.
#   KN        the kn binary under test (set by CTest)
#   E2E_WORK  a scratch folder for this test (set by CTest)
set -u

: "${KN:?KN must name the kn binary}"
WORK=${E2E_WORK:-$(mktemp -d)}
rm -rf "$WORK"
mkdir -p "$WORK"
cd "$WORK" || exit 1

failures=0
checks=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

pass() {
  checks=$((checks + 1))
}

# asm_obj_for TRIPLE OUT.o [llvm-mc flags...] < source: assemble for TRIPLE.
asm_obj_for() {
  triple=$1
  out=$2
  shift 2
  llvm-mc -filetype=obj -relax-relocations=false -triple="$triple" "$@" -o "$out" ||
    { echo "cannot assemble $out" >&2; exit 1; }
}

# asm_obj OUT.o [llvm-mc flags...] < source: assemble x86-64.
asm_obj() { asm_obj_for x86_64-pc-linux-gnu "$@"; }

# main_start_obj OUT.o: an x86-64 _start that calls main(argc, argv) and
# passes its result to the C library's exit.
main_start_obj() {
  asm_obj "$1" <<'EOF'
  .text
  .globl _start
_start:
  xorl %ebp, %ebp
  movq (%rsp), %rdi
  leaq 8(%rsp), %rsi
  andq $-16, %rsp
  call main
  movl %eax, %edi
  call exit@PLT
EOF
}

# libc_start_obj OUT.o: an x86-64 _start that hands main to the C library's
# __libc_start_main, which runs the program's constructors and destructors.
libc_start_obj() {
  asm_obj "$1" <<'EOF'
  .text
  .globl _start
_start:
  xorl %ebp, %ebp
  movq %rdx, %r9
  popq %rsi
  movq %rsp, %rdx
  andq $-16, %rsp
  pushq %rax
  pushq %rsp
  xorl %r8d, %r8d
  xorl %ecx, %ecx
  movq main@GOTPCREL(%rip), %rdi
  call *__libc_start_main@GOTPCREL(%rip)
  hlt
EOF
}

# c_obj OUT.o [clang flags...] < source: compile C into an object.
c_obj() {
  out=$1
  shift
  clang -c -x c -Wa,-mrelax-relocations=no "$@" -o "$out" - ||
    { echo "cannot compile $out" >&2; exit 1; }
}

# run_kn ARGS...: runs kn, keeping its status in $status and its streams in
# $WORK/stdout and $WORK/stderr. It is found through PATH, so that messages
# name the program "kn" as a user who types kn sees it.
KN_DIR=$(cd "$(dirname "$KN")" && pwd)
run_kn() {
  PATH="$KN_DIR:$PATH" kn "$@" >"$WORK/stdout" 2>"$WORK/stderr"
  status=$?
}

# expect_status N: the last run_kn ended with status N.
expect_status() {
  if [ "$status" -eq "$1" ]; then pass; else
    fail "expected status $1, got $status (stderr: $(head -c 400 "$WORK/stderr"))"
  fi
}

# expect_stderr TEXT / expect_stdout TEXT: a line of the stream is exactly TEXT.
expect_stderr() { expect_line "$WORK/stderr" "$1"; }
expect_stdout() { expect_line "$WORK/stdout" "$1"; }

expect_line() {
  if grep -Fxq -- "$2" "$1"; then pass; else
    fail "expected line '$2' in $(basename "$1"), got: $(head -c 400 "$1")"
  fi
}

# expect_stderr_has TEXT: the stream contains TEXT somewhere.
expect_stderr_has() {
  if grep -Fq -- "$1" "$WORK/stderr"; then pass; else
    fail "expected '$1' in stderr, got: $(head -c 400 "$WORK/stderr")"
  fi
}

# expect_empty FILE: the file exists and is empty.
expect_empty() {
  if [ -e "$1" ] && [ ! -s "$1" ]; then pass; else fail "expected $1 to be empty"; fi
}

# expect_no_file PATH / expect_file PATH
expect_no_file() {
  if [ ! -e "$1" ] && [ ! -L "$1" ]; then pass; else fail "expected no file $1"; fi
}
expect_file() {
  if [ -e "$1" ]; then pass; else fail "expected file $1"; fi
}

# finish: reports the tally; call it last.
finish() {
  if [ "$checks" -eq 0 ] && [ "$failures" -eq 0 ]; then
    echo "FAIL: the test checked nothing" >&2
    exit 1
  fi
  echo "$checks checks passed, $failures failed"
  [ "$failures" -eq 0 ]
}
