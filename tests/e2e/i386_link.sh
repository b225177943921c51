# i386 links that run: a static program (absolute and GOT-relative code), a
# program calling the C library through the lazy PLT, and the refusal of a
# relocation type the table does not have.
. "$(dirname "$0")/lib.sh"

LIBC=/usr/lib32/libc.so.6
LOADER=/lib/ld-linux.so.2

expect_run() {
  if [ ! -x "$1" ]; then fail "$1 was not made (stderr: $(head -c 400 "$WORK/stderr"))"; return; fi
  "./$1" >"$1.out"
  got=$?
  if [ "$got" -eq "$2" ]; then pass; else fail "$1 exited $got, expected $2"; fi
}

i386_obj() {
  out=$1
  shift
  c_obj "$out" --target=i386-linux-gnu -O1 "$@"
}

cat >s.c <<'C'
int counter = 5;
int table[4] = {1, 2, 3, 4};
int *ptr = &table[2];
static int add(int a, int b) { return a + b; }
int sum(void) { int s = 0; for (int i = 0; i < 4; i++) s = add(s, table[i]); return s + *ptr + counter; }
void _start(void) {
  int r = sum() == 18 ? 42 : 1;
  __asm__ volatile("int $0x80" :: "a"(1), "b"(r));
}
C
for pic in -fno-pic -fPIC; do
  i386_obj "s$pic.o" "$pic" <s.c
  run_kn -m elf_i386 -o "t$pic" "s$pic.o"
  expect_status 0
  expect_run "t$pic" 42
done
# The first load starts at the traditional address, headers included.
llvm-readelf -l t-fno-pic | grep -q 'LOAD .* 0x08048000 0x08048000' && pass ||
  fail "first load not at 0x08048000"

if [ -f "$LIBC" ] && [ -e "$LOADER" ]; then
  i386_obj d.o -fno-pic <<'C'
int printf(const char *, ...);
void exit(int);
void _start(void) { printf("hello %d\n", 32); exit(3); }
C
  run_kn -m elf_i386 -o td d.o "$LIBC" --dynamic-linker "$LOADER" -rpath-link /usr/lib32
  expect_status 0
  expect_run td 3
  [ "$(cat td.out)" = "hello 32" ] && pass || fail "td printed '$(cat td.out)'"
  # Absolute PLT entries: jmp *slot, then pushes of the record offsets 0 and 8.
  llvm-objdump -d -j .plt td >plt.txt
  grep -q 'ff 25 .*jmpl' plt.txt && pass || fail "no absolute jmp in the PLT"
  grep -Eq '68 00 00 00 00[[:space:]]+pushl' plt.txt && pass || fail "entry 1 does not push 0"
  grep -Eq '68 08 00 00 00[[:space:]]+pushl' plt.txt && pass || fail "entry 2 does not push 8"
  llvm-readelf -S td | grep -q '\.rel\.plt *REL .* 08 ' && pass || fail ".rel.plt is not REL/8"
  llvm-readelf -d td | grep -q '(PLTREL) *REL$' && pass || fail "DT_PLTREL is not REL"
  # Pointers to merged strings, an IFUNC called through the PLT, as a
  # program, as a position-independent one, and after a relocatable link
  # that moved the section (the addends live in the fields).
  cat >str.c <<'C'
int printf(const char *, ...);
void exit(int);
static const char *msgs[] = {"alpha", "beta", "gamma"};
volatile int idx = 1;
static int real_val(void) { return 7; }
static int (*resolve(void))(void) { return real_val; }
int ival(void) __attribute__((ifunc("resolve")));
void _start(void) { printf("%s %s %d\n", msgs[idx], "beta", ival()); exit(0); }
C
  i386_obj str-fno-pic.o -fno-pic <str.c
  i386_obj str-fPIE.o -fPIE <str.c
  echo 'const char *other(void) { return "gamma"; }' | i386_obj other.o -fno-pic
  run_kn -m elf_i386 -r -o both.o other.o str-fno-pic.o
  expect_status 0
  for v in "tstr str-fno-pic.o" "tpie -pie str-fPIE.o" "tr both.o"; do
    set -- $v
    out=$1
    shift
    run_kn -m elf_i386 -o "$out" "$@" "$LIBC" --dynamic-linker "$LOADER" -rpath-link /usr/lib32
    expect_status 0
    expect_run "$out" 0
    [ "$(cat "$out.out")" = "beta beta 7" ] && pass || fail "$out printed '$(cat "$out.out")'"
  done
  llvm-readelf -r tpie | grep -q R_386_RELATIVE && pass || fail "no R_386_RELATIVE in the PIE"
fi

# A table of pc-relative offsets ("str - .") to a short merged string, which
# the assembler writes against the section symbol with the string's offset in
# the field: each entry, 32, 16 and 8 bits wide, must lead to the string after
# merging has moved it behind another file's strings. The program checks each.
cat >rt.s <<'S'
  .section .rodata.str1.1,"aMS",@progbits,1
.LS: .asciz "ab"
  .asciz "xyzw"
  .section .rodata,"a",@progbits
table:
  .long .LS - .
  .word .LS - .
  .byte .LS - .
  .text
  .globl _start
_start:
  movl $1, %ebx
  leal table, %esi
  movl %esi, %edi
  addl (%esi), %edi
  call check
  leal 4(%esi), %edi
  movswl 4(%esi), %eax
  addl %eax, %edi
  call check
  leal 6(%esi), %edi
  movsbl 6(%esi), %eax
  addl %eax, %edi
  call check
  movl $42, %ebx
  jmp done
check:
  cmpb $'a', (%edi)
  jne done
  cmpb $'b', 1(%edi)
  jne done
  cmpb $0, 2(%edi)
  jne done
  incl %ebx
  ret
done:
  movl $1, %eax
  int $0x80
S
llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o rt.o rt.s || exit 1
printf '  .section .rodata.str1.1,"aMS",@progbits,1\n  .asciz "xyzw"\n  .asciz "qq"\n' |
  llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -o rt2.o || exit 1
run_kn -m elf_i386 -o trt rt2.o rt.o
expect_status 0
expect_run trt 42

# Type 43 (what clang emits when relaxing) is not in the table.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=true -o x.o - <<'S' || exit 1
  .globl _start
_start:
  movl v@GOT(%ebx), %eax
  .data
v: .long 0
S
if llvm-readelf -r x.o | grep -q R_386_GOT32X; then
  run_kn -m elf_i386 -o tx x.o
  expect_status 1
  expect_stderr "kn: x.o: unrecognized relocation (0x2b) in section \`.text'"
  expect_no_file tx
fi

# A type the table has no row for (12) and the empty row of type 38 (a symbol
# size), each patched into an R_386_32 record.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o r32.o - <<'S' || exit 1
  .text
  .globl _start
_start:
  movl $_start, %eax
S
off=$(llvm-readelf -S r32.o | awk '{ for (i = 1; i <= NF; i++) if ($i == ".rel.text") print $(i + 3) }')
for type in 12 38; do
  python3 -c "
b = bytearray(open('r32.o', 'rb').read())
at = int('$off', 16) + 4
assert b[at] == 1
b[at] = $type
open('r$type.o', 'wb').write(b)
"
  run_kn -m elf_i386 -o t$type r$type.o
  expect_status 1
  expect_stderr "kn: r$type.o: unrecognized relocation ($(printf '0x%x' $type)) in section \`.text'"
  expect_no_file t$type
done
# A memory image is a final link too, relocated without the ELF back end.
run_kn -m elf_i386 --oformat binary -o t38.bin r38.o
expect_status 1
expect_stderr "kn: r38.o: unrecognized relocation (0x26) in section \`.text'"
expect_no_file t38.bin
run_kn -m elf_i386 --oformat binary -o t12.bin r12.o
expect_status 1
expect_stderr "kn: r12.o: invalid relocation type 12"
expect_no_file t12.bin

# One symbol used as ordinary data and as thread-local.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o mix.o - <<'S' || exit 1
  .text
  .globl f
f:
  movl tv@GOT(%ebx), %eax
  movl tv@GOTNTPOFF(%ebx), %eax
  ret
  .section .tdata,"awT",@progbits
  .globl tv
tv: .long 1
S
run_kn -m elf_i386 -shared -o libmix.so mix.o
expect_status 1
expect_stderr "kn: mix.o: \`tv' accessed both as normal and thread local symbol"
expect_no_file libmix.so

# A 32-bit file holds addresses of 32 bits: a section placed at 4 GB or more,
# or running past it, or an entry point there, fails the link instead of being
# written at its address cut to 32 bits (a.out too). One that ends on the last
# byte fits; x86-64 ELF has no such limit, but PE keeps 32-bit addresses.
cat >top.s <<'S'
  .text
  .globl _start
_start: .fill 0x1000, 1, 0xc3
  .data
  .long 1
  .section .bss,"aw",@nobits
  .zero 0x80000000
  .section .bss2,"aw",@nobits
  .zero 0x90000000
S
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -o top32.o top.s || exit 1
llvm-mc -filetype=obj -triple=x86_64-pc-linux-gnu -o top64.o top.s || exit 1
cat >at.t <<'T'
SECTIONS { .text 0x1000 : { *(.text) } .data 0x2000 : AT(0x100000000) { *(.data) } /DISCARD/ : { *(.bss*) } }
T
cat >fits.t <<'T'
SECTIONS { .text 0xfffff000 : { *(.text) } /DISCARD/ : { *(.data) *(.bss*) } }
T
while IFS='|' read -r emulation object options entry report; do
  rm -f top
  run_kn -m $emulation -o top $options $object
  if [ -n "$report" ]; then
    expect_status 1
    expect_stderr "kn: $report"
    expect_no_file top
    continue
  fi
  expect_status 0
  llvm-readobj --file-headers top | grep -qiE "(Entry|AddressOfEntryPoint): *$entry\$" && pass ||
    fail "$emulation $options: the program does not start at $entry"
done <<'CASES'
elf_i386|top32.o|-Ttext=0x100001000||section .text VMA wraps around address space
elf_i386|top32.o|||section .bss2 VMA wraps around address space
elf_i386|top32.o|-T at.t||section .data LMA wraps around address space
elf_i386|top32.o|-T fits.t|0xfffff000|
elf_i386|top32.o|-T fits.t -e 0xffffffff|0xffffffff|
elf_i386|top32.o|-T fits.t -e 0x100001000||top: entry point 0x100001000 does not fit in a 32-bit ELF file
i386linux|top32.o|-Ttext=0x100001000||section .text VMA wraps around address space
i386linux|top32.o|-T fits.t -e 0x100001000||top: entry point 0x100001000 does not fit in a 32-bit a.out file
elf_x86_64|top64.o|-Ttext=0x100001000|0x100001000|
elf_x86_64|top64.o|-T at.t|0x1000|
elf_x86_64|top64.o|--oformat pei-x86-64 -Ttext=0x100001000||section .text VMA wraps around address space
elf_x86_64|top64.o|--oformat pei-x86-64 -T fits.t|0xfffff000|
elf_i386|top32.o|--oformat pei-i386 -T fits.t -e 0xffffffff|0xffffffff|
elf_i386|top32.o|--oformat pei-i386 -T fits.t -e 0x100001000||top: entry point 0x100001000 does not fit in a PE file
elf_x86_64|top64.o|--oformat pei-x86-64 -T fits.t -e 0x100001000||top: entry point 0x100001000 does not fit in a PE file
CASES
# File offsets of a 32-bit file are 32-bit too: sections aligned to 2 GB place
# the second one at 4 GB of file, which fails the link naming it, instead of
# writing its offset cut to 32 bits.
cat >far.s <<'S'
  .text
  .globl _start
_start: ret
  .section .a1,"a"
  .byte 1
  .section .a2,"a"
  .byte 2
  .section .n1,""
  .byte 1
  .section .n2,""
  .byte 2
S
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -o far.o far.s || exit 1
python3 - <<'P' || fail "cannot align the sections of far.o"
import struct
b = bytearray(open('far.o', 'rb').read())
shoff, = struct.unpack_from('<I', b, 32)
shnum, shstrndx = struct.unpack_from('<HH', b, 48)
names, = struct.unpack_from('<I', b, shoff + shstrndx * 40 + 16)
for i in range(shnum):
    at = shoff + i * 40
    name, = struct.unpack_from('<I', b, at)
    if bytes(b[names + name:names + name + 4]) in (b'.a1\0', b'.a2\0', b'.n1\0', b'.n2\0'):
        struct.pack_into('<I', b, at + 32, 0x80000000)
open('far.o', 'wb').write(b)
P
echo 'SECTIONS { .text 0x1000 : { *(.text) } /DISCARD/ : { *(.a*) } }' >far.t
while IFS='|' read -r options report; do
  rm -f far
  run_kn -m elf_i386 -o far $options far.o
  expect_status 1
  expect_stderr "kn: far: section $report does not fit in the 4 GB of a 32-bit ELF file"
  expect_no_file far
done <<'CASES'
-r|.a2
--no-check-sections|.a2
-T far.t|.n2
CASES

finish
