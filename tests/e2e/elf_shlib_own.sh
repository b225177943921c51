# A shared library made by kn, with functions and data, used by a program
# made by kn: found through LD_LIBRARY_PATH or the -rpath written into it.
. "$(dirname "$0")/lib.sh"

dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"
c_obj t.o -O1 -fPIC <<'C'
int counter = 40;
int bump(int by) { counter += by; return counter; }
const char *name(void) { return "libt"; }
C
c_obj main.o -O1 -fno-pic -fno-stack-protector <<'C'
extern int counter;
int bump(int);
const char *name(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) {
  int r = bump(1);            /* 41 */
  counter += 1;               /* the program's copy is the library's */
  r = bump(0);                /* 42 */
  out(r == 42 && name()[3] == 't' ? 0 : 1);
}
C

run_kn -shared -soname libt.so -o libt.so t.o
expect_status 0
llvm-readelf -d libt.so >dyn.txt
grep -q '(SONAME) *Library soname: \[libt.so\]' dyn.txt && pass || fail "no SONAME: $(cat dyn.txt)"
llvm-readelf --dyn-syms -W libt.so >syms.txt
for s in counter bump name; do
  grep -Eq " $s\$" syms.txt && pass || fail "$s is not exported"
done

run_kn -o prog $dyn main.o libt.so
expect_status 0
llvm-readelf -d prog | grep -q '(NEEDED) *Shared library: \[libt.so\]' && pass || fail "no NEEDED libt.so"
LD_LIBRARY_PATH=. ./prog && pass || fail "prog with LD_LIBRARY_PATH failed"

mkdir -p sub
cp libt.so sub/
run_kn -o prog2 $dyn main.o libt.so -rpath "$WORK/sub"
expect_status 0
llvm-readelf -d prog2 | grep -q "Library rpath: \[$WORK/sub\]" && pass || fail "no DT_RPATH"
./prog2 && pass || fail "prog2 with -rpath failed"

# Versions: the library defines vfn@@V2, an older vfn@V1 and other@@V1; the
# program needs the two versions it binds to.
c_obj vl.o -O1 -fPIC <<'C'
int vfn(void) { return 5; }
int old_impl(void) { return 4; }
__asm__(".symver old_impl, vfn@V1");
int other(void) { return 6; }
C
cat >vl.map <<'MAP'
V1 { global: other; };
V2 { global: vfn; local: *; } V1;
MAP
c_obj vm.o -O1 -fno-pic -fno-stack-protector <<'C'
int vfn(void);
int other(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(vfn() * 10 + other()); }
C
run_kn -shared -soname libvl.so --version-script vl.map -o libvl.so vl.o
expect_status 0
llvm-readelf -V libvl.so >vdef.txt
for v in "Flags: BASE  Index: 1  Cnt: 1  Name: libvl.so" "Flags: none  Index: 2  Cnt: 1  Name: V1" \
  "Flags: none  Index: 3  Cnt: 2  Name: V2" "Parent 1: V1"; do
  grep -Fq "$v" vdef.txt && pass || fail "no '$v' in: $(cat vdef.txt)"
done
llvm-readelf --dyn-syms -W libvl.so | grep -q ' vfn@V1$' && pass || fail "vfn@V1 is not exported"
run_kn -o vm $dyn vm.o libvl.so
expect_status 0
LD_LIBRARY_PATH=. ./vm
code=$?
[ "$code" -eq 56 ] && pass || fail "vm exited with $code"
llvm-readelf -V vm >vneed.txt
grep -Fq "File: libvl.so  Cnt: 2" vneed.txt && pass || fail "version needs: $(cat vneed.txt)"

# An executable exporting foo@@V1 without a version script defines V1 itself.
asm_obj ev.o <<'ASM'
  .text
  .globl _start, impl
  .symver impl, foo@@V1
impl:
  ret
_start:
  mov $60, %eax
  xor %edi, %edi
  syscall
ASM
run_kn -o ev $dyn --export-dynamic ev.o libt.so
expect_status 0
llvm-readelf -V ev >ev.txt
grep -Fq "Flags: none  Index: 2  Cnt: 1  Name: V1" ev.txt && pass || fail "no V1 definition: $(cat ev.txt)"

# dlopen finds every export of a kn-made library under each hash style.
libc=/lib/x86_64-linux-gnu/libc.so.6
nonshared=/usr/lib/x86_64-linux-gnu/libc_nonshared.a
if [ -e "$libc" ] && [ -e "$nonshared" ]; then
  i=0
  : >many.c
  while [ $i -lt 50 ]; do
    echo "int f$i(void) { return $i; }" >>many.c
    i=$((i + 1))
  done
  echo "int d0 = 100;" >>many.c
  c_obj many.o -O1 -fPIC <many.c
  asm_obj start.o <<'ASM'
  .text
  .globl _start
_start:
  xor %ebp, %ebp
  mov (%rsp), %rdi
  lea 8(%rsp), %rsi
  and $-16, %rsp
  call main
  mov %eax, %edi
  call exit
ASM
  c_obj dl.o -O1 -fno-pic <<'C'
#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char **argv) {
  void *h = dlopen(argv[1], RTLD_NOW);
  if (h == NULL)
    return 100;
  char name[8];
  int bad = 0;
  for (int i = 0; i < 50; i++) {
    snprintf(name, sizeof name, "f%d", i);
    int (*f)(void) = (int (*)(void))dlsym(h, name);
    if (f == NULL || f() != i)
      bad++;
  }
  int *d = dlsym(h, "d0");
  if (d == NULL || *d != 100)
    bad++;
  if (dlsym(h, "f50") != NULL)
    bad++;
  return bad;
}
C
  run_kn -o dl start.o dl.o "$libc" "$nonshared" $dyn -rpath-link /lib/x86_64-linux-gnu
  expect_status 0
  for style in sysv gnu both; do
    run_kn -shared -o "libmany-$style.so" --hash-style=$style many.o
    expect_status 0
    ./dl "./libmany-$style.so"
    code=$?
    [ "$code" -eq 0 ] && pass || fail "dlopen/dlsym with --hash-style=$style: status $code"
  done
fi

finish
