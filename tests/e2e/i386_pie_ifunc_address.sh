# The address of an IFUNC that an i386 position-independent program defines
# is the same wherever the program takes it: from code (a GOT-relative lea or
# a GOT load) and from data, with the IFUNC visible or hidden, kept inside the
# program or exported to a library that takes it too. Each program exits with
# the bits of the comparisons that held: 1 data and code, 2 code and another
# file's GOT load, 4 the call through the data, 8 the library's view, 16 the
# library's call, made with its own GOT register.
. "$(dirname "$0")/lib.sh"

LOADER=/lib/ld-linux.so.2
[ -e "$LOADER" ] || { echo "no $LOADER: skipped"; finish; }

i386_c() { out=$1; shift; c_obj "$out" --target=i386-linux-gnu -O1 -fno-stack-protector "$@"; }

expect_run() {
  if [ ! -x "$1" ]; then fail "$1 was not made (stderr: $(head -c 400 "$WORK/stderr"))"; return; fi
  LD_LIBRARY_PATH=. "./$1"
  got=$?
  [ "$got" -eq "$2" ] && pass || fail "$1 exited $got, expected $2"
  llvm-readelf -r "$1" | grep -q '_NONE' && fail "$1 has an unused record" || pass
}

cat >def.c <<'C'
static int impl(void) { return 7; }
static int (*resolve(void))(void) { return impl; }
#ifdef HIDDEN
__attribute__((visibility("hidden")))
#endif
int pick(void) __attribute__((ifunc("resolve")));
int (*data_ptr)(void) = pick;
void *code_addr(void) { return (void *)pick; }
C
cat >main.c <<'C'
int pick(void);
extern int (*data_ptr)(void);
void *code_addr(void);
void *lib_addr(void);
void *lib_addr(void) __attribute__((weak));
int lib_call(void) __attribute__((weak));
static void out(int code) { __asm__ volatile("int $0x80" : : "a"(1), "b"(code) : "memory"); }
void _start(void) {
  void *code = code_addr();
  out((data_ptr == (int (*)(void))code) | ((void *)pick == code) << 1 | (data_ptr() == 7) << 2 |
      (lib_addr && lib_addr() == code) << 3 | (lib_call && lib_call() == 7) << 4);
}
C
echo 'int pick(void); void *lib_addr(void) { return (void *)pick; } int lib_call(void) { return pick(); }' |
  i386_c lib.o -fPIC
run_kn -m elf_i386 -shared -o libaddr.so lib.o
expect_status 0

while read -r name vis flags expected; do
  i386_c "def-$name.o" -fPIE $vis <def.c
  i386_c "main-$name.o" -fPIE <main.c
  case $flags in -) flags= ;; *) flags="$flags libaddr.so" ;; esac
  run_kn -m elf_i386 -pie -o "$name" "main-$name.o" "def-$name.o" --dynamic-linker "$LOADER" $flags
  expect_status 0
  expect_run "$name" "$expected"
done <<'T'
global -UHIDDEN - 7
hidden -DHIDDEN - 7
exported -UHIDDEN --export-dynamic 31
T

# A static program has no .plt: the IFUNC's entry lies in .iplt, whose GOT
# slot follows the GOT's reserved words, and the address code takes
# GOT-relative must still be counted from the GOT's base, as the data's is.
# The start applies the IRELATIVE records, as a C library's would.
cat >static_main.c <<'C'
struct rel { unsigned off, info; };
extern struct rel __rel_iplt_start[], __rel_iplt_end[];
int pick(void);
extern int (*data_ptr)(void);
void *code_addr(void);
static void out(int code) { __asm__ volatile("int $0x80" : : "a"(1), "b"(code) : "memory"); }
void _start(void) {
  for (struct rel *r = __rel_iplt_start; r < __rel_iplt_end; r++)
    *(unsigned *)r->off = ((unsigned (*)(void)) * (unsigned *)r->off)();
  int (*code)(void) = (int (*)(void))code_addr();
  out((data_ptr == code) | (pick == code) << 1 | (data_ptr() == 7) << 2 | (code() == 7) << 3);
}
C
i386_c def-static.o -fPIE <def.c
i386_c main-static.o -fPIE <static_main.c
run_kn -m elf_i386 -static -o static main-static.o def-static.o
expect_status 0
expect_run static 15

# An exported IFUNC the program only calls, and a library calls too.
cat >callee.c <<'C'
static int impl(void) { return 7; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
C
cat >caller.c <<'C'
int pick(void);
int lib_call(void);
static void out(int code) { __asm__ volatile("int $0x80" : : "a"(1), "b"(code) : "memory"); }
void _start(void) { out(pick() + lib_call()); }
C
i386_c callee.o -fPIE <callee.c
i386_c caller.o -fPIE <caller.c
run_kn -m elf_i386 -pie --export-dynamic -o called caller.o callee.o libaddr.so --dynamic-linker "$LOADER"
expect_status 0
expect_run called 14

# A local IFUNC, loaded through the GOT once, twice or only in code a script
# discards, and stored in data: 1 GOT and code, 2 data and code, 4 the call
# through the data, made without the GOT register. A slot whose loads are
# discarded is still filled before the
# dynamic relocations are sorted, so that its record does not take the data
# pointer's place.
cat >discard.ld <<'S'
SECTIONS {
  . = SIZEOF_HEADERS;
  .text : { *(.text) }
  /DISCARD/ : { *(.text.dropped) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
}
S
local_program() {
  cat <<'S'
  .text
impl: movl $7, %eax
  ret
resolve: call 1f
1: popl %eax
  addl $impl-1b, %eax
  ret
  .type local_pick, @gnu_indirect_function
  .set local_pick, resolve
  .globl _start
_start:
  call 1f
1: popl %ebx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
  xorl %edi, %edi
  leal local_pick@GOTOFF(%ebx), %esi
  movl %esi, %eax
S
  i=0
  while [ "$i" -lt "$1" ]; do echo '  movl local_pick@GOT(%ebx), %eax'; i=$((i + 1)); done
  [ "$1" -gt 0 ] && printf '  cmpl %%eax, %%esi\n  jne 1f\n  orl $1, %%edi\n1:\n'
  cat <<'S'
  movl local_ptr@GOTOFF(%ebx), %eax
  cmpl %eax, %esi
  jne 2f
  orl $2, %edi
2: testl %eax, %eax
  je 3f
  xorl %ebx, %ebx
  call *%eax
  cmpl $7, %eax
  jne 3f
  orl $4, %edi
3: movl $1, %eax
  movl %edi, %ebx
  int $0x80
  .section .text.dropped,"ax",@progbits
  movl local_pick@GOT(%ebx), %eax
  movl local_pick@GOT(%ebx), %eax
  .data
local_ptr: .long local_pick
other_ptr: .long other_ptr
S
}
while read -r name loads flags expected; do
  local_program "$loads" | asm_obj_for i386-pc-linux-gnu "$name.o"
  case $flags in -) flags= ;; esac
  run_kn -m elf_i386 -pie -e _start $flags -o "$name" "$name.o" --dynamic-linker "$LOADER"
  expect_status 0
  expect_run "$name" "$expected"
done <<'T'
local-1 1 - 7
local-2 2 - 7
local-dropped 0 -Tdiscard.ld 6
T

finish
