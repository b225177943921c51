# An i386 shared library made by kn, used by a program made by kn: calls
# through the %ebx-relative PLT of the library, a data symbol reached
# through the GOT, and the REL records and tags of both files.
. "$(dirname "$0")/lib.sh"

LOADER=/lib/ld-linux.so.2
[ -e "$LOADER" ] || { echo "no $LOADER: skipped"; finish; }

i386_obj() {
  out=$1
  shift
  c_obj "$out" --target=i386-linux-gnu -O1 "$@"
}

i386_obj lib.o -fPIC <<'C'
int shared_val = 7;
static int hidden_counter;
__attribute__((noinline)) int helper(int x) { return x * 2; }
int bump(int x) { hidden_counter += helper(x) / 2; return hidden_counter + shared_val; }
int *addr_of_val(void) { return &shared_val; }
C
i386_obj m.o -fno-pic <<'C'
extern int shared_val;
int bump(int);
int *addr_of_val(void);
void _start(void) {
  int r = bump(3) + bump(2);
  r += (addr_of_val() == &shared_val) ? 20 : 0;
  shared_val = 1;
  r += bump(0);
  __asm__ volatile("int $0x80" :: "a"(1), "b"(r));
}
C
run_kn -m elf_i386 -shared -o libl.so lib.o
expect_status 0
run_kn -m elf_i386 -o tm m.o libl.so --dynamic-linker "$LOADER" -rpath .
expect_status 0
# 10 + 12, the same address of shared_val on both sides (20), then the
# program's store seen by the library (5 + 1).
if [ -x tm ]; then ./tm; got=$?; [ "$got" -eq 48 ] && pass || fail "tm exited $got, expected 48"
else fail "tm was not made"; fi

# The library's PLT jumps through %ebx: entry 0 pushes 4(%ebx), jumps *8(%ebx);
# the entry of helper jumps through its slot 12 and pushes record offset 0.
llvm-objdump -d -j .plt libl.so >plt.txt
grep -Eq 'ff b3 04 00 00 00[[:space:]]+pushl' plt.txt && pass || fail "PIC PLT0 push"
grep -Eq 'ff a3 08 00 00 00[[:space:]]+jmpl' plt.txt && pass || fail "PIC PLT0 jmp"
grep -Eq 'ff a3 0c 00 00 00[[:space:]]+jmpl' plt.txt && pass || fail "PIC PLT entry slot"
grep -Eq '68 00 00 00 00[[:space:]]+pushl' plt.txt && pass || fail "PIC PLT entry push"
llvm-readelf -r libl.so >rel.txt
grep -q 'R_386_JUMP_SLOT .* helper' rel.txt && pass || fail "no JUMP_SLOT for helper"
grep -q 'R_386_GLOB_DAT .* shared_val' rel.txt && pass || fail "no GLOB_DAT for shared_val"
llvm-readelf -d libl.so >dyn.txt
grep -q '(RELENT) *8 (bytes)' dyn.txt && pass || fail "DT_RELENT is not 8"
grep -q '(PLTREL) *REL$' dyn.txt && pass || fail "DT_PLTREL is not REL"

# An absolute word in a library's code is accepted and marks text relocations.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o abs.o - <<'S' || exit 1
  .text
  .globl f
f:
  movl v, %eax
  ret
  .data
  .globl v
v: .long 3
S
run_kn -m elf_i386 -shared -o libabs.so abs.o
expect_status 0
llvm-readelf -d libabs.so | grep -q TEXTREL && pass || fail "no DT_TEXTREL"
llvm-readelf -r libabs.so | grep -q 'R_386_32 .* v' && pass || fail "no R_386_32 against v"

# GOTOFF in a library needs a definition inside it, not in another library.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o gotoff.o - <<'S' || exit 1
  .text
  .globl g
g:
  leal shared_val@GOTOFF(%ebx), %eax
  ret
S
run_kn -m elf_i386 -shared -o libgotoff.so gotoff.o libl.so
expect_status 1
expect_stderr "kn: gotoff.o: relocation R_386_GOTOFF against undefined symbol \`shared_val' can not be used when making a shared object"
expect_no_file libgotoff.so

# Two names of one library object share one copy: the library writes
# through one, the program reads both.
i386_obj names.o -fPIC <<'C'
int obj = 5;
extern int obj_alias __attribute__((alias("obj")));
void set_obj(int v) { obj = v; }
C
i386_obj namesmain.o -fno-pic <<'C'
extern int obj, obj_alias;
void set_obj(int);
void _start(void) {
  set_obj(14);
  __asm__ volatile("int $0x80" :: "a"(1), "b"(obj + obj_alias));
}
C
run_kn -m elf_i386 -shared -o libnames.so names.o
expect_status 0
run_kn -m elf_i386 -o namesprog namesmain.o libnames.so --dynamic-linker "$LOADER" -rpath .
expect_status 0
if [ -x namesprog ]; then ./namesprog; got=$?; [ "$got" -eq 28 ] && pass || fail "namesprog exited $got, expected 28"
else fail "no namesprog"; fi

# A larger name the program reads only through the GOT takes the copy over:
# both words of obj_big are copied, and the library's write through obj
# shows in them.
asm_obj_for i386-pc-linux-gnu sizes.o <<'EOF'
  .data
  .globl obj, obj_big
  .type obj, @object
  .type obj_big, @object
  .size obj, 4
  .size obj_big, 8
  .p2align 3
obj:
obj_big:
  .long 5
  .long 7
  .text
  .globl set_obj
  .type set_obj, @function
set_obj:
  call 1f
1: popl %ecx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ecx
  movl obj@GOT(%ecx), %eax
  movl 4(%esp), %edx
  movl %edx, (%eax)
  ret
EOF
asm_obj_for i386-pc-linux-gnu sizesmain.o <<'EOF'
  .globl _start
_start:
  pushl $14
  call set_obj@PLT
  addl $4, %esp
  movl obj, %ebx
  call 1f
1: popl %ecx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ecx
  movl obj_big@GOT(%ecx), %eax
  addl (%eax), %ebx
  addl 4(%eax), %ebx
  movl $1, %eax
  int $0x80
EOF
run_kn -m elf_i386 -shared -o libsizes.so sizes.o
expect_status 0
run_kn -m elf_i386 -o sizesprog sizesmain.o libsizes.so --dynamic-linker "$LOADER" -rpath .
expect_status 0
if [ -x sizesprog ]; then ./sizesprog; got=$?; [ "$got" -eq 35 ] && pass || fail "sizesprog exited $got, expected 35"
else fail "no sizesprog"; fi
copies=$(llvm-readelf -r sizesprog | grep -c R_386_COPY)
if [ "$copies" -eq 1 ]; then pass; else fail "sizesprog has $copies copies, expected 1"; fi

finish
