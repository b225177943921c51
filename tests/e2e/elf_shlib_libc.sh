# A program with its own start code linked against the host's C library: it
# runs, calls printf through lazily bound PLT entries, needs libc.so.6 with
# the versions it uses, and gets a copy relocation for environ.
. "$(dirname "$0")/lib.sh"

libc=/lib/x86_64-linux-gnu/libc.so.6
nonshared=/usr/lib/x86_64-linux-gnu/libc_nonshared.a
if [ ! -e "$libc" ] || [ ! -e "$nonshared" ]; then
  echo "no host C library to link against"
  exit 0
fi
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link /lib/x86_64-linux-gnu"

asm_obj start.o <<'ASM'
  .text
  .globl _start
_start:
  xor %ebp, %ebp
  and $-16, %rsp
  call main
  mov %eax, %edi
  call exit
ASM
c_obj main.o -O1 -fno-pic <<'C'
#include <stdio.h>
#include <string.h>
extern char **environ;
int main(void) {
  printf("hello %d\n", 42);
  for (char **e = environ; *e != NULL; e++)
    if (strcmp(*e, "KN_E2E=seen") == 0)
      puts("environ seen");
  return 3;
}
C

run_kn -o hello start.o main.o "$libc" "$nonshared" $dyn
expect_status 0
KN_E2E=seen ./hello >out.txt
code=$?
[ "$code" -eq 3 ] && pass || fail "hello exited with $code"
expect_line out.txt "hello 42"
expect_line out.txt "environ seen"
# Eager binding resolves the same calls.
LD_BIND_NOW=1 ./hello >now.txt
expect_line now.txt "hello 42"

llvm-readelf -d hello >dyn.txt
grep -q '(NEEDED) *Shared library: \[libc.so.6\]' dyn.txt && pass || fail "no NEEDED libc.so.6: $(cat dyn.txt)"
llvm-readelf -V hello >ver.txt
grep -q "Version needs section '.gnu.version_r'" ver.txt && pass || fail "no .gnu.version_r: $(cat ver.txt)"
grep -q 'File: libc.so.6' ver.txt && pass || fail "no version needs of libc.so.6"
grep -q 'Name: GLIBC_2.2.5' ver.txt && pass || fail "GLIBC_2.2.5 not needed"

# environ is copied into the program; its weak alias shares the address.
llvm-readelf -r hello | grep -q 'R_X86_64_COPY.*environ' && pass || fail "no copy relocation for environ"
llvm-readelf --dyn-syms -W hello >dynsyms.txt
a=$(awk '$8 ~ /^environ@/ { print $2 }' dynsyms.txt)
b=$(awk '$8 ~ /^__environ@/ { print $2 }' dynsyms.txt)
[ -n "$a" ] && [ "$a" = "$b" ] && pass || fail "environ at '$a', __environ at '$b'"

finish
