#!/bin/sh
# How a kn-made library's own references bind at run time: through the
# dynamic symbol table by default, locally under -Bsymbolic (all symbols),
# -Bsymbolic-functions (functions only) and --dynamic-list (all but the
# listed ones). The program defines its own get and data to interpose.
. "$(dirname "$0")/lib.sh"

dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"

# The library's calls go through the PLT and GOT, so the link decides.
asm_obj lib.o <<'ASM'
  .data
  .globl data
  .type data, @object
  .size data, 4
data:
  .long 1
  .text
  .globl get, call_get, read_data
  .type get, @function
get:
  mov $10, %eax
  ret
  .type call_get, @function
call_get:
  sub $8, %rsp
  call get@PLT
  add $8, %rsp
  ret
  .type read_data, @function
read_data:
  mov data@GOTPCREL(%rip), %rax
  mov (%rax), %eax
  ret
ASM
c_obj main.o -O1 -fno-pic -fno-stack-protector <<'C'
int data = 2;
int get(void) { return 20; }
int call_get(void);
int read_data(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(call_get() + read_data()); }
C
cat >get.list <<'LIST'
{ get; };
LIST

# options|status of the program: call_get() + read_data()
while IFS='|' read -r opts want; do
  rm -f libb.so prog
  # shellcheck disable=SC2086
  run_kn -shared -soname libb.so $opts -o libb.so lib.o
  expect_status 0
  run_kn -o prog $dyn main.o libb.so
  expect_status 0
  LD_LIBRARY_PATH=. ./prog
  code=$?
  [ "$code" -eq "$want" ] && pass || fail "with '$opts' the program exited with $code, not $want"
  # The library still exports both whatever binds locally.
  llvm-readelf --dyn-syms -W libb.so >syms.txt
  for s in get data; do
    grep -Eq " $s\$" syms.txt && pass || fail "with '$opts' $s is not exported"
  done
done <<'CASES'
|22
-Bsymbolic|11
-Bsymbolic-functions|12
--dynamic-list get.list|21
CASES

# -Bsymbolic marks the library so; the dynamic list in a program exports
# only the listed symbols.
run_kn -shared -Bsymbolic -o libs.so lib.o
expect_status 0
llvm-readelf -d libs.so | grep -q '(SYMBOLIC)\|SYMBOLIC' && pass || fail "-Bsymbolic library has no SYMBOLIC mark"
c_obj p.o -O1 -fno-pic -fno-stack-protector <<'C'
int get(void) { return 20; }
int kept_private(void) { return 3; }
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(get() + kept_private()); }
C
run_kn -o p $dyn --dynamic-list get.list p.o libs.so
expect_status 0
llvm-readelf --dyn-syms -W p >p.txt
grep -Eq ' get$' p.txt && pass || fail "the listed get is not exported: $(cat p.txt)"
grep -q ' kept_private$' p.txt && fail "kept_private is exported" || pass
LD_LIBRARY_PATH=. ./p
code=$?
[ "$code" -eq 23 ] && pass || fail "p exited with $code"

finish
