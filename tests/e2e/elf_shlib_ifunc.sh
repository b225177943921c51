# Indirect functions: a static program applies its own IRELATIVE relocations
# (found between __rela_iplt_start and __rela_iplt_end) and calls the chosen
# function; a dynamic program calls an IFUNC defined in itself.
. "$(dirname "$0")/lib.sh"

c_obj ifunc.o -O1 -fno-pic -fno-stack-protector <<'C'
static int impl(void) { return 9; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
C
c_obj static.o -O1 -fno-pic -fno-stack-protector <<'C'
struct rela { unsigned long offset, info; long addend; };
extern const struct rela __rela_iplt_start[] __attribute__((weak));
extern const struct rela __rela_iplt_end[] __attribute__((weak));
int pick(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) {
  for (const struct rela *r = __rela_iplt_start; r < __rela_iplt_end; r++)
    *(unsigned long *)r->offset = ((unsigned long (*)(void))r->addend)();
  out(pick());
}
C

run_kn -o st static.o ifunc.o
expect_status 0
llvm-readelf -r -W st >rel.txt
# The linker's .rela.iplt goes into the script's .rela.plt, between the two symbols.
[ "$(grep -c R_X86_64_IRELATIVE rel.txt)" -eq 1 ] && pass || fail "IRELATIVE: $(cat rel.txt)"
llvm-readelf -S -W st | awk '{ for (i = 1; i < NF; i++) if ($i == ".rela.plt") print $(i + 2), $(i + 4) }' >sec.txt
read -r addr size <sec.txt
start=$(llvm-nm st | awk '$3 == "__rela_iplt_start" { print $1 }')
end=$(llvm-nm st | awk '$3 == "__rela_iplt_end" { print $1 }')
if [ -n "$addr" ] && [ -n "$start" ] && [ -n "$end" ] &&
  [ "$((0x$start))" -eq "$((0x$addr))" ] && [ "$((0x$end))" -eq "$((0x$addr + 0x$size))" ] &&
  [ "$((0x$size))" -eq 24 ]; then
  pass
else
  fail "__rela_iplt_start $start, __rela_iplt_end $end, .rela.plt at $addr size $size"
fi
./st
code=$?
[ "$code" -eq 9 ] && pass || fail "static program exited with $code"

# A dynamic program: the loader resolves the IFUNC.
asm_obj lib.o <<'ASM'
  .text
  .globl libfn
  .type libfn,@function
libfn:
  ret
ASM
ld.lld -shared -soname liblib.so lib.o -o liblib.so || { echo "cannot make liblib.so" >&2; exit 1; }
c_obj dyn.o -O1 -fno-pic -fno-stack-protector <<'C'
int pick(void);
void libfn(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { libfn(); out(pick()); }
C
run_kn -o dy --dynamic-linker /lib64/ld-linux-x86-64.so.2 dyn.o ifunc.o liblib.so
expect_status 0
LD_LIBRARY_PATH=. ./dy
code=$?
[ "$code" -eq 9 ] && pass || fail "dynamic program exited with $code"
llvm-readelf -r -W dy | grep -q R_X86_64_IRELATIVE && pass || fail "no IRELATIVE in the dynamic program"

# A shared library with an exported and a hidden IFUNC: the hidden one is
# called through its PLT slot with an IRELATIVE relocation and takes no GOT
# slot; the exported one gets a GOT slot for its address.
c_obj ifl.o -O1 -fPIC <<'C'
static int impl(void) { return 11; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
__attribute__((visibility("hidden"))) int hidden_pick(void) __attribute__((ifunc("resolve")));
int via_hidden(void) { return hidden_pick() + 1; }
int (*addr(void))(void) { return pick; }
C
c_obj ifm.o -O1 -fno-pic -fno-stack-protector <<'C'
int pick(void);
int via_hidden(void);
int (*addr(void))(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(pick() + via_hidden() + (addr() == pick ? 100 : 0)); }
C
run_kn -shared -o libifl.so ifl.o
expect_status 0
llvm-readelf -r -W libifl.so >srel.txt
[ "$(grep -c R_X86_64_IRELATIVE srel.txt)" -eq 1 ] && pass || fail "IRELATIVE: $(cat srel.txt)"
[ "$(grep -c 'R_X86_64_GLOB_DAT.* pick + 0' srel.txt)" -eq 1 ] && pass || fail "GOT slot: $(cat srel.txt)"
run_kn -o ifm --dynamic-linker /lib64/ld-linux-x86-64.so.2 ifm.o libifl.so
expect_status 0
LD_LIBRARY_PATH=. ./ifm
code=$?
[ "$code" -eq 123 ] && pass || fail "ifm exited with $code"

# A shared library whose code calls an IFUNC and whose data holds its
# address, read before or after the input that defines the IFUNC: the data's
# relocation is written either way, and PC-relative references, which reach
# the PLT entry, leave no unused record behind.
cat >use.c <<'C'
int pick(void);
int (*ptr)(void) = pick;
int call_it(void) { return pick() + ptr() + (ptr == pick ? 100 : 0); }
C
# A call that binds locally: R_386_PC32 rather than R_386_PLT32 on i386.
cat >near.c <<'C'
__attribute__((visibility("hidden"))) int pick(void);
int call_near(void) { return pick(); }
C
cat >def.c <<'C'
static int impl(void) { return 7; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
C
while read -r arch target emulation loader exit_asm; do
  [ -e "$loader" ] || continue
  for pic in -fPIC -fPIE; do
    c_obj "use-$arch$pic.o" --target="$target" -O1 "$pic" <use.c
    c_obj "def-$arch$pic.o" --target="$target" -O1 "$pic" <def.c
  done
  c_obj "near-$arch-fPIE.o" --target="$target" -O1 -fPIE <near.c
  echo "int call_it(void); void _start(void) { __asm__ volatile($exit_asm); for (;;); }" |
    c_obj "main-$arch.o" --target="$target" -O1 -fPIE -fno-stack-protector
  for order in "use def" "def use"; do
    set -- $order
    lib=lib$arch-$1.so
    run_kn -m "$emulation" -shared -o "$lib" "$1-$arch-fPIC.o" "$2-$arch-fPIC.o"
    expect_status 0
    cp "$lib" libuse.so
    run_kn -m "$emulation" -pie -o "main-$arch-$1" "main-$arch.o" libuse.so --dynamic-linker "$loader"
    expect_status 0
    LD_LIBRARY_PATH=. "./main-$arch-$1"
    code=$?
    [ "$code" -eq 114 ] && pass || fail "main-$arch-$1 with $lib exited with $code"
    # The same inputs in a program of their own.
    run_kn -m "$emulation" -pie -o "pie-$arch-$1" "main-$arch.o" "$1-$arch-fPIE.o" "near-$arch-fPIE.o" \
      "$2-$arch-fPIE.o" --dynamic-linker "$loader"
    expect_status 0
    "./pie-$arch-$1"
    code=$?
    [ "$code" -eq 114 ] && pass || fail "pie-$arch-$1 exited with $code"
    for out in "$lib" "pie-$arch-$1"; do
      llvm-readelf -r "$out" | grep -q '_NONE' && fail "$out has an unused record" || pass
    done
  done
done <<'T'
x86_64 x86_64-linux-gnu elf_x86_64 /lib64/ld-linux-x86-64.so.2 "syscall" :: "a"(60), "D"(call_it())
i386 i386-linux-gnu elf_i386 /lib/ld-linux.so.2 "int $0x80" :: "a"(1), "b"(call_it())
T

# A weak definition whose own file calls it, and a later input's IFUNC that
# takes its place: the call reaches the IFUNC's choice, in a program of each
# machine and in a shared library.
while read -r triple emulation loader exit_code; do
  [ -e "$loader" ] || continue
  llvm-mc -filetype=obj -relax-relocations=false -triple="$triple" -o "weak-$emulation.o" - <<S ||
  .weak pick
  .type pick,@function
pick:
  movl \$3, %eax
  ret
  .globl call_pick
  .type call_pick,@function
call_pick:
  call pick
  ret
  .globl _start
_start:
  call pick
  $exit_code
S
    { echo "cannot assemble weak-$emulation.o" >&2; exit 1; }
  case $emulation in
  elf_i386) find_impl='call 1f; 1: popl %eax; addl $impl-1b, %eax' ;;
  *) find_impl='leaq impl(%rip), %rax' ;;
  esac
  llvm-mc -filetype=obj -relax-relocations=false -triple="$triple" -o "strong-$emulation.o" - <<S ||
impl:
  movl \$7, %eax
  ret
resolve:
  $find_impl
  ret
  .globl pick
  .type pick,@gnu_indirect_function
  .set pick, resolve
S
    { echo "cannot assemble strong-$emulation.o" >&2; exit 1; }
  run_kn -m "$emulation" -pie -o "weak-$emulation" "weak-$emulation.o" "strong-$emulation.o" \
    --dynamic-linker "$loader"
  expect_status 0
  "./weak-$emulation"
  code=$?
  [ "$code" -eq 7 ] && pass || fail "weak-$emulation exited with $code"
  run_kn -m "$emulation" -shared -o "libweak-$emulation.so" "weak-$emulation.o" "strong-$emulation.o"
  expect_status 0
done <<'T'
x86_64-pc-linux-gnu elf_x86_64 /lib64/ld-linux-x86-64.so.2 movl %eax, %edi; movl $60, %eax; syscall
i386-pc-linux-gnu elf_i386 /lib/ld-linux.so.2 movl %eax, %ebx; movl $1, %eax; int $0x80
T

# An executable that exports an IFUNC whose address it takes would compare
# against a different address than its libraries: refused unless -pie.
pe_src='static int impl(void) { return 9; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
int (*ptr)(void) = pick;
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(ptr()); }'
echo "$pe_src" | c_obj pe.o -O1 -fno-pic -fno-stack-protector
echo "$pe_src" | c_obj pe-pie.o -O1 -fPIE -fno-stack-protector
run_kn -o pe --export-dynamic --dynamic-linker /lib64/ld-linux-x86-64.so.2 pe.o liblib.so
expect_status 1
expect_stderr "kn: dynamic STT_GNU_IFUNC symbol \`pick' with pointer equality in \`pe.o' can not be used when making an executable; recompile with -fPIE and relink with -pie"
expect_no_file pe
run_kn -pie -o pe-pie --export-dynamic --dynamic-linker /lib64/ld-linux-x86-64.so.2 pe-pie.o liblib.so
expect_status 0
LD_LIBRARY_PATH=. ./pe-pie
code=$?
[ "$code" -eq 9 ] && pass || fail "pe-pie exited with $code"

finish
