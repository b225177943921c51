# Commons of a program that meet definitions of the shared libraries it links:
# a common that grows to the size of a library's uninitialised array is the
# program's own definition, in executables and PIEs of both machines, and the
# library then uses the program's copy.
. "$(dirname "$0")/lib.sh"

LOADER64=/lib64/ld-linux-x86-64.so.2
LOADER32=/lib/ld-linux.so.2
LIBC64=/lib/x86_64-linux-gnu/libc.so.6
DYN64="--dynamic-linker $LOADER64 -rpath-link /lib/x86_64-linux-gnu"

cat >prog.c <<'C'
int x; int y[10]; char z; long big[100];
extern int q;
int *pq = &q;
int fc(void);
int main(void) { y[1] = 4; return x + z + (int)big[3] + fc() + *pq; }
C
cat >c.c <<'C'
int y[20]; int q = 5; long c_only;
int fc(void) { return y[1]; }
C
cat >b.c <<'C'
int x = 3; int q; double w;
int fb(void) { return q; }
C

# objects MACHINE EMULATION: the program, the libraries libMACHINE-c.so and
# libMACHINE-b.so, and the start code, which exits through the C library on
# x86-64 so that the program carries symbol versions.
objects() {
  for f in prog c b; do
    c_obj "$1-$f.o" --target="$1-linux-gnu" -fcommon -fPIC <$f.c
  done
  if [ "$1" = i386 ]; then
    printf '  .globl _start\n_start:\n  call main\n  movl %%eax, %%ebx\n  movl $1, %%eax\n  int $0x80\n' |
      llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o "$1-start.o" ||
      exit 1
  else
    printf '  .globl _start\n_start:\n  and $-16, %%rsp\n  call main\n  movl %%eax, %%edi\n  call exit\n' |
      asm_obj "$1-start.o"
  fi
  for l in c b; do
    run_kn -m "$2" -shared -o "lib$1-$l.so" "$1-$l.o"
    expect_status 0
  done
}

have64=false
[ -e "$LOADER64" ] && [ -e "$LIBC64" ] && have64=true
have32=false
[ -e "$LOADER32" ] && have32=true
$have64 && objects x86_64 elf_x86_64
$have32 && objects i386 elf_i386

# version_of_y FILE: the .gnu.version index of y in FILE's .dynsym.
version_of_y() {
  idx=$(llvm-readelf --dyn-syms -W "$1" | awk '$8 == "y" { sub(":", "", $1); print $1 + 0 }')
  [ -n "$idx" ] || return
  llvm-readelf -V "$1" | awk -v row="$(printf '%03x:' $((idx / 4 * 4)))" -v col=$((idx % 4)) \
    '$1 == row { print $(2 + 2 * col) }'
}

# machine | output kind | libraries | exit status: y[1] stored by the program
# and read back by the library (4) plus q (5). Linked first, libb gives the
# initialised x (3) that takes the place of the program's common x, and its
# own q (0).
n=0
while read -r m kind libs want; do
  n=$((n + 1))
  out=out$n
  if [ "$m" = i386 ]; then
    $have32 || continue
    set -- -m elf_i386 --dynamic-linker "$LOADER32"
  else
    $have64 || continue
    set -- $DYN64
  fi
  [ "$kind" = pie ] && set -- "$@" -pie
  for l in $(echo "$libs" | tr , ' '); do set -- "$@" "lib$m-$l.so"; done
  [ "$m" = x86_64 ] && set -- "$@" "$LIBC64"
  run_kn -o "$out" "$m-start.o" "$m-prog.o" "$@"
  expect_status 0
  [ -x "$out" ] || { fail "$m $kind $libs: no output"; continue; }
  LD_LIBRARY_PATH=. "./$out"
  got=$?
  [ "$got" -eq "$want" ] && pass || fail "$m $kind $libs: exited $got, expected $want"
  # The grown common keeps the library's size and is the program's own.
  llvm-readelf --dyn-syms -W "$out" >"$out.syms"
  awk '$8 == "y" && $3 == 80 && $7 != "UND"' "$out.syms" | grep -q . && pass ||
    fail "$m $kind $libs: y is not an 80-byte definition: $(grep ' y$' "$out.syms")"
  if [ "$m" = x86_64 ]; then
    ver=$(version_of_y "$out")
    [ "$ver" = 1 ] && pass || fail "$m $kind $libs: version index of y is '$ver', expected 1"
  fi
done <<'CASES'
x86_64 pie c 9
x86_64 exe c 9
x86_64 pie b,c 7
x86_64 exe b,c 7
i386 pie c 9
i386 exe c 9
i386 pie b,c 7
i386 exe b,c 7
CASES

# A library linked without common definition keeps its commons: the PIE that
# refers to one gives it space, and the library uses it.
if $have64; then
  c_obj n.o -fcommon -fPIC <<'C'
int y[10];
void fn(void) { y[1] = 4; }
C
  c_obj u.o -fPIC <<'C'
extern int y[];
void fn(void);
int main(void) { fn(); return y[1]; }
C
  run_kn -shared --no-define-common -o libn.so n.o
  expect_status 0
  run_kn -pie $DYN64 -o uses-n x86_64-start.o u.o libn.so "$LIBC64"
  expect_status 0
  LD_LIBRARY_PATH=. ./uses-n
  got=$?
  [ "$got" -eq 4 ] && pass || fail "uses-n exited $got, expected 4"
fi

# Without common definition the commons stay undefined, and the link says so.
if $have64; then
  run_kn -pie --no-define-common $DYN64 -o nodef x86_64-start.o \
    x86_64-prog.o libx86_64-c.so "$LIBC64"
  expect_status 1
  expect_stderr_has "undefined reference to \`y'"
  expect_no_file nodef
fi
finish
