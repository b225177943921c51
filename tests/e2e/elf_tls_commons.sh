# Thread-local commons of a program that meet a shared library's .tbss
# definition of the same name, smaller and bigger, in PIEs and executables of
# both machines: the common stays thread-local, takes the larger size, and the
# library reads what the program stored. A data segment that begins with a
# .tbss keeps its file offset and address in step.
. "$(dirname "$0")/lib.sh"

# A static program whose data segment starts with a 4-byte aligned .tbss
# right after the code, with 8-byte aligned data behind it; one of the code
# sizes puts the .tbss at an address that is not a multiple of 8.
for pad in 1 2 3 4 5 6 7 8; do
  asm_obj seg$pad.o <<S
  .text
  .globl _start
_start:
  movl d(%rip), %edi
  movl \$60, %eax
  syscall
  .fill $pad, 1, 0x90
  .section .tbss,"awT",@nobits
  .p2align 2
  .zero 4
  .data
  .p2align 3
d: .quad 7
S
  run_kn -static -o seg$pad seg$pad.o
  expect_status 0
  ./seg$pad
  got=$?
  [ "$got" -eq 7 ] && pass || fail "seg$pad exited $got, expected 7"
done

cat >use.c <<'C'
extern __thread int t[];
int fc(void);
int main(void) { t[1] = 4; return fc(); }
C
cat >lib.c <<'C'
__thread int t[10];
int fc(void) { return t[1]; }
C

# objects MACHINE EMULATION LOADER: the start code, the program, its
# thread-local commons of 8 and 80 bytes, and libMACHINE-t.so.
objects() {
  c_obj "$1-lib.o" --target="$1-linux-gnu" -fPIC <lib.c
  c_obj "$1-use.o" --target="$1-linux-gnu" -fPIE <use.c
  for size in 8 80; do
    printf '  .comm t,%d,4\n  .type t,@tls_object\n' "$size" |
      llvm-mc -filetype=obj -relax-relocations=false -triple="$1-pc-linux-gnu" -o "$1-comm$size.o" ||
      exit 1
  done
  if [ "$1" = i386 ]; then
    printf '  .globl _start\n_start:\n  call main\n  movl %%eax, %%ebx\n  movl $1, %%eax\n  int $0x80\n'
  else
    printf '  .globl _start\n_start:\n  and $-16, %%rsp\n  call main\n  movl %%eax, %%edi\n  movl $60, %%eax\n  syscall\n'
  fi | llvm-mc -filetype=obj -relax-relocations=false -triple="$1-pc-linux-gnu" -o "$1-start.o" ||
    exit 1
  run_kn -m "$2" -shared -o "lib$1-t.so" "$1-lib.o" "$3"
  expect_status 0
}

LOADER64=/lib64/ld-linux-x86-64.so.2
LIBC64=/lib/x86_64-linux-gnu/libc.so.6
LOADER32=/lib/ld-linux.so.2
LIBC32=/usr/lib32/libc.so.6
have64=false
[ -e "$LOADER64" ] && [ -e "$LIBC64" ] && have64=true
have32=false
[ -e "$LOADER32" ] && [ -e "$LIBC32" ] && have32=true
$have64 && objects x86_64 elf_x86_64 "$LOADER64"
$have32 && objects i386 elf_i386 "$LOADER32"

# machine | output kind | size of the program's common | library first or
# last | size of t in the output (the library's array is 40 bytes)
n=0
while read -r m kind size lib want; do
  n=$((n + 1))
  out=out$n
  if [ "$m" = i386 ]; then
    $have32 || continue
    set -- -m elf_i386 --dynamic-linker "$LOADER32" "$LIBC32" -rpath-link /usr/lib32
  else
    $have64 || continue
    set -- --dynamic-linker "$LOADER64" "$LIBC64" -rpath-link /lib/x86_64-linux-gnu
  fi
  [ "$kind" = pie ] && set -- "$@" -pie
  if [ "$lib" = first ]; then
    set -- "$@" "lib$m-t.so" "$m-start.o" "$m-use.o" "$m-comm$size.o"
  else
    set -- "$@" "$m-start.o" "$m-use.o" "$m-comm$size.o" "lib$m-t.so"
  fi
  run_kn -o "$out" "$@"
  expect_status 0
  [ -x "$out" ] || { fail "$m $kind $size $lib: no output"; continue; }
  LD_LIBRARY_PATH=. "./$out"
  got=$?
  [ "$got" -eq 4 ] && pass || fail "$m $kind $size $lib: exited $got, expected 4"
  llvm-readelf --dyn-syms -W "$out" | awk '$8 == "t" { print $3, $4 }' >"$out.t"
  [ "$(cat "$out.t")" = "$want TLS" ] && pass ||
    fail "$m $kind $size $lib: t is '$(cat "$out.t")', expected '$want TLS'"
done <<'CASES'
x86_64 pie 8 last 40
x86_64 exe 8 last 40
x86_64 pie 80 last 80
x86_64 exe 80 last 80
x86_64 pie 8 first 40
x86_64 exe 80 first 80
i386 pie 8 last 40
i386 exe 8 last 40
i386 pie 80 last 80
i386 exe 80 last 80
i386 pie 8 first 40
i386 exe 80 first 80
CASES
finish
