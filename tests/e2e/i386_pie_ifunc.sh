# i386 IFUNCs called from code that never loads the GOT address into %ebx,
# in a position-independent program and in a shared library: their PLT
# entries jump through the absolute address of their slot, relocated as the
# output is loaded, and the programs run. Code that loads the GOT address
# keeps the %ebx-relative entry. x86-64 refuses a 32-bit field against an
# IFUNC in a shared output.
. "$(dirname "$0")/lib.sh"

LOADER=/lib/ld-linux.so.2
LIBC=/usr/lib32/libc.so.6
[ -e "$LOADER" ] || { echo "no $LOADER: skipped"; finish; }

i386_c() { out=$1; shift; c_obj "$out" --target=i386-linux-gnu -O1 -fno-stack-protector "$@"; }

expect_run() {
  if [ ! -x "$1" ]; then fail "$1 was not made (stderr: $(head -c 400 "$WORK/stderr"))"; return; fi
  LD_LIBRARY_PATH=. "./$1" >"$1.out"
  got=$?
  [ "$got" -eq "$2" ] && pass || fail "$1 exited $got, expected $2"
}

# The first two bytes of the PLT entry after the first one: ff 25 for
# 'jmp *slot', ff a3 for 'jmp *slot(%ebx)'.
first_entry_opcode() {
  plt=$(llvm-readelf -S "$1" | awk '{ for (i = 1; i < NF; i++) if ($i == ".plt") print $(i + 2) }')
  llvm-objdump -d -j .plt "$1" |
    awk -v at="$(printf '%x:' "$((0x$plt + 16))")" '$1 == at { print $2, $3 }'
}

# The resolver finds impl without a relocation of its own.
resolver='impl: movl $7, %eax
  ret
resolve: call 1f
1: popl %eax
  addl $impl-1b, %eax
  ret
  .type pick,@gnu_indirect_function
  .set pick, resolve'
# Calls through R_386_PC32 and R_386_PLT32, addresses through R_386_32 in
# .text and .data, compared: 4 times 7, and 100 for the same address.
{ echo "$resolver"; cat <<'S'; } | asm_obj_for i386-pc-linux-gnu all.o
  .globl _start
_start:
  call pick
  movl %eax, %esi
  call pick@PLT
  addl %eax, %esi
  movl $pick, %eax
  call *%eax
  addl %eax, %esi
  call *ptr
  addl %eax, %esi
  movl $pick, %eax
  cmpl ptr, %eax
  jne 1f
  addl $100, %esi
1:
  movl %esi, %ebx
  movl $1, %eax
  int $0x80
  .data
ptr: .long pick
S
# A call alone: the entry's operand is the only text relocation.
{ echo "$resolver"; cat <<'S'; } | asm_obj_for i386-pc-linux-gnu call.o
  .globl _start
_start:
  call pick
  movl %eax, %ebx
  movl $1, %eax
  int $0x80
S

# The same call from an input read before the one that defines the IFUNC.
{ echo "$resolver"; echo '  .globl pick'; } | asm_obj_for i386-pc-linux-gnu def.o
printf '  .globl _start\n_start:\n  call pick\n  movl %%eax, %%ebx\n  movl $1, %%eax\n  int $0x80\n' |
  asm_obj_for i386-pc-linux-gnu caller.o

for c in "all 128 all.o" "call 7 call.o" "split 7 caller.o def.o"; do
  set -- $c
  out=$1 code=$2
  shift 2
  run_kn -m elf_i386 -pie --dynamic-linker "$LOADER" -o "$out" "$@"
  expect_status 0
  expect_run "$out" "$code"
  llvm-objdump -d -j .plt "$out" | grep -Eq 'ff 25 .*jmpl' && pass || fail "$out: no absolute PLT entry"
  plt=$(llvm-readelf -S "$out" | awk '{ for (i = 1; i < NF; i++) if ($i == ".plt") print $(i + 2) }')
  operand=$(printf '%08x' "$((0x$plt + 18))")
  llvm-readelf -r "$out" | grep -q "^$operand .* R_386_RELATIVE" &&
    pass || fail "$out: no R_386_RELATIVE at $operand, the PLT entry's operand"
  llvm-readelf -d "$out" | grep -q TEXTREL && pass || fail "$out: no DT_TEXTREL"
done

# Code that loads the GOT address calls the IFUNC; the only call without it
# is in a section that garbage collection sweeps or a script discards. The
# output keeps the %ebx-relative entry and has no text relocation.
{ echo "$resolver"; cat <<'S'; } | asm_obj_for i386-pc-linux-gnu left.o
  .globl pick
  .section .text.unused,"ax",@progbits
  .globl unused
unused:
  call pick
  ret
  .section .text.start,"ax",@progbits
  .globl _start
_start:
  call 1f
1: popl %ebx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
  call pick@PLT
  movl %eax, %ebx
  movl $1, %eax
  int $0x80
S
echo 'SECTIONS { /DISCARD/ : { *(.text.unused) } } INSERT AFTER .text;' >discard.t
for c in "swept --gc-sections" "discarded -T discard.t"; do
  set -- $c
  out=$1
  shift
  run_kn -m elf_i386 -pie --dynamic-linker "$LOADER" -o "$out" left.o "$@"
  expect_status 0
  expect_run "$out" 7
  [ "$(first_entry_opcode "$out")" = "ff a3" ] && pass || fail "$out: no %ebx-relative entry"
  llvm-readelf -d "$out" | grep -q TEXTREL && fail "$out has DT_TEXTREL" || pass
  llvm-readelf -r "$out" | grep -q R_386_RELATIVE && fail "$out has an R_386_RELATIVE record" || pass
done

# A shared library built from the same kind of code, its IFUNC hidden.
{ echo "$resolver"; cat <<'S'; } | asm_obj_for i386-pc-linux-gnu lib.o
  .hidden pick
  .globl pick
  .globl twice
  .type twice,@function
twice:
  call pick
  pushl %eax
  call pick@PLT
  popl %ecx
  addl %ecx, %eax
  ret
S
echo 'int twice(void); void _start(void) { __asm__ volatile("int $0x80" :: "a"(1), "b"(twice())); }' |
  i386_c main.o -fno-pic
run_kn -m elf_i386 -shared -o liblib.so lib.o
expect_status 0
run_kn -m elf_i386 -o main main.o liblib.so --dynamic-linker "$LOADER" -rpath .
expect_status 0
expect_run main 14

# C through the C library: both programs run. The -fPIE one loads the GOT
# address before its calls, but it stores the IFUNC's address, its PLT entry,
# which callers holding another GOT address may call: the entry is absolute.
cat >c.c <<'C'
int printf(const char *, ...);
void exit(int);
static int impl(void) { return 9; }
static int (*resolve(void))(void) { return impl; }
int pick(void) __attribute__((ifunc("resolve")));
int (*ptr)(void) = pick;
void _start(void) { int (*volatile p)(void) = pick; printf("%d\n%d\n", pick() + ptr(), p == ptr); exit(0); }
C
if [ -f "$LIBC" ]; then
  for pic in -fno-pic -fPIE; do
    i386_c "c$pic.o" "$pic" <c.c
    run_kn -m elf_i386 -pie -o "c$pic" "c$pic.o" "$LIBC" --dynamic-linker "$LOADER" -rpath-link /usr/lib32
    expect_status 0
    expect_run "c$pic" 0
    [ "$(head -n 1 "c$pic.out")" = 18 ] && pass || fail "c$pic printed '$(cat "c$pic.out")'"
  done
  # The address taken in code and the one stored in data are the same.
  [ "$(tail -n 1 c-fno-pic.out)" = 1 ] && pass || fail "c-fno-pic: the two addresses differ"
  [ "$(tail -n 1 c-fPIE.out)" = 1 ] && pass || fail "c-fPIE: the two addresses differ"
  llvm-objdump -d -j .plt c-fPIE | grep -A1 '<pick>:' | grep -q 'ff 25' && pass ||
    fail "c-fPIE: pick has no absolute entry"
fi

# x86-64: a 32-bit field cannot hold the IFUNC's run-time address, in code
# or in data, whether the IFUNC is defined before or after the reference.
printf '  .type r,@function\nr: ret\n  .globl pick\n  .type pick,@gnu_indirect_function\n  .set pick, r\n' |
  asm_obj ifunc64.o
while IFS='|' read -r use type; do
  printf '  .globl _start\n_start: ret\n  %s\n' "$use" | asm_obj use64.o
  for order in "use64.o ifunc64.o" "ifunc64.o use64.o"; do
    run_kn -pie --dynamic-linker /lib64/ld-linux-x86-64.so.2 -o narrow $order
    expect_status 1
    expect_stderr "kn: use64.o: relocation $type against \`pick' can not be used when making a shared object; recompile with -fPIC"
    expect_no_file narrow
  done
done <<'T'
movl $pick, %eax|R_X86_64_32
movq $pick, %rax|R_X86_64_32S
.data; .long pick|R_X86_64_32
T

finish
