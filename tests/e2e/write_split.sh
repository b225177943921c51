#!/bin/sh
# --split-by-file and --split-by-reloc cut output sections into pieces; each
# piece keeps its place, so a raw image is the same as without splitting, also
# for a section loaded at another address than it runs at.
. "$(dirname "$0")/lib.sh"

printf 'aaaa' >a
printf 'bbbbbb' >b
printf 'cc' >c
cat >s.ld <<'END'
SECTIONS {
  .data 0x100 : AT(0x4000) { a(.data) b(.data) LONG(0x01020304) c(.data) }
}
END
want='aaaabbbbbb\001\002\003\004cc'
printf "$want" >want

for option in '' --split-by-file --split-by-file=5 --split-by-file=1000 --split-by-reloc \
  --split-by-reloc=1; do
  # shellcheck disable=SC2086
  run_kn -b binary a b c -T s.ld --oformat binary -EB $option -o out
  expect_status 0
  if cmp -s out want; then pass; else
    fail "$option: expected $(od -An -tx1 want), got $(od -An -tx1 out 2>&1 | head -c 200)"
  fi
done

# A program split after its segments were planned: each piece is loaded in the
# segment of the section it was cut from, with the planner's segments and with
# a script's PHDRS, and the program runs.
asm_obj start.o <<'ASM'
  .text
  .globl _start
_start:
  call one
  mov %eax, %edi
  call two
  add %eax, %edi
  mov $60, %eax
  syscall
ASM
for n in one two; do
  asm_obj "$n.o" <<ASM
  .text
  .globl $n
$n:
  mov ${n}_value(%rip), %eax
  ret
  .data
${n}_value:
  .long 21
ASM
done
cat >phdrs.ld <<'END'
PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) } :text
  . = ALIGN(0x1000);
  .data : { *(.data) } :data
}
END
while IFS="|" read -r name option; do
  rm -f "$name"
  # shellcheck disable=SC2086
  run_kn $option start.o one.o two.o -o "$name"
  expect_status 0
  expect_empty "$WORK/stderr"
  "./$name"
  got=$?
  if [ "$got" -eq 42 ]; then pass; else fail "$name: exit status $got instead of 42"; fi
  loaded=$(llvm-readelf -lW "$name" | awk '/Segment Sections/ { on = 1; next } on && /^ +0/' |
    tr ' ' '\n' | grep -c '^\.text\.[12]$')
  if [ "$loaded" -eq 2 ]; then pass; else fail "$name: .text.1 and .text.2 are not both loaded"; fi
done <<'CASES'
planned|--split-by-file=1
script|--split-by-file=1 -T phdrs.ld
CASES

# A relocatable link split by relocations: the final link places each piece at
# a multiple of the section's alignment, so a piece starts only where the
# section is so aligned. The 16-byte vector behind two 8-byte words stays
# aligned for the movaps that reads it.
printf '  .data\n  .p2align 3\n  .quad vec\n' >word.s
asm_obj word1.o <word.s
asm_obj word2.o <word.s
asm_obj vec.o <<'ASM'
  .data
  .p2align 4
  .globl vec
vec:
  .quad 0, 0
  .text
  .globl _start
_start:
  movaps vec(%rip), %xmm0
  mov $60, %eax
  xor %edi, %edi
  syscall
ASM
run_kn -r --split-by-reloc=2 word1.o word2.o vec.o -o pieces.o
expect_status 0
if llvm-readelf -SW pieces.o | grep -q ' \.data\.1 '; then pass; else fail "pieces.o has no .data.1"; fi
run_kn pieces.o -o vec
expect_status 0
vec=$(llvm-nm vec | awk '$3 == "vec" { print $1 }')
if [ $((0x$vec % 16)) -eq 0 ]; then pass; else fail "vec at 0x$vec, not 16-byte aligned"; fi
if ./vec; then pass; else fail "vec crashed"; fi

# The symbol that names a piece is local to its object: two objects split alike
# link together.
run_kn -r --split-by-reloc=1 word1.o word2.o -o words1.o
expect_status 0
run_kn -r --split-by-reloc=1 word2.o word1.o -o words2.o
expect_status 0
bind=$(llvm-readelf -sW words1.o | awk '$4 == "NOTYPE" && $8 == ".data.1" { print $5 }')
if [ "$bind" = LOCAL ]; then pass; else fail ".data.1 in words1.o is '$bind', not LOCAL"; fi
run_kn words1.o words2.o vec.o -o twice
expect_status 0
if ./twice; then pass; else fail "twice did not run"; fi

# Sections the final link treats as one whole stay in one piece: the loader
# runs the constructors a library's .init_array holds, and .eh_frame entries
# point at a common part the first input holds.
libdir=/lib/x86_64-linux-gnu
for n in 1 2; do
  printf 'int puts(const char *);\n__attribute__((constructor)) static void c%s(void) { puts("c%s"); }\n' \
    "$n" "$n" | c_obj "ctor$n.o" -fPIC
done
run_kn -shared --split-by-file=1 ctor1.o ctor2.o -o libctors.so
expect_status 0
pieces=$(llvm-readelf -SW libctors.so | grep -cE ' \.(init_array|eh_frame)\.[0-9]+ ')
if [ "$pieces" -eq 0 ]; then pass; else fail "libctors.so has pieces of .init_array or .eh_frame"; fi
if llvm-readelf -SW libctors.so | grep -q ' \.text\.1 '; then pass; else fail "libctors.so: .text was not split"; fi
run_kn -r --split-by-file=1 ctor1.o ctor2.o -o ctors.o
expect_status 0
sections=$(llvm-readelf -SW ctors.o)
if echo "$sections" | grep -q ' \.text\.1 ' &&
  ! echo "$sections" | grep -qE ' \.(init_array|eh_frame)\.[0-9]+ '; then pass; else
  fail "ctors.o: $(echo "$sections" | grep -E '\.[0-9]+ ')"
fi
main_start_obj start_libc.o
printf 'int main(void) { return 0; }\n' | c_obj ctor_main.o -fno-pic
run_kn start_libc.o ctor_main.o ./libctors.so "$libdir/libc.so.6" -o ctors \
  --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link "$libdir"
expect_status 0
if [ "$(./ctors | tr '\n' ' ')" = "c1 c2 " ]; then pass; else fail "ctors printed '$(./ctors 2>&1)'"; fi

# .init holds one function whose parts come from several inputs and run into
# each other: a relocatable link keeps it whole, so that the final link does
# not place its tail elsewhere.
for n in 1 2 3; do
  case $n in
  1) body='  .globl _init
_init:
  mov $1, %eax' ;;
  2) body='  add $40, %eax' ;;
  3) body='  inc %eax
  ret
  .text
  .globl _start
_start:
  call _init
  mov %eax, %edi
  mov $60, %eax
  syscall' ;;
  esac
  printf '  .section .init, "ax", @progbits\n%s\n' "$body" | asm_obj "init$n.o"
done
run_kn -r --split-by-file=1 init1.o init2.o init3.o -o init.o
expect_status 0
if llvm-readelf -SW init.o | grep -q ' \.init\.[0-9]'; then fail "init.o has pieces of .init"; else pass; fi
run_kn init.o -o init
expect_status 0
./init
got=$?
if [ "$got" -eq 42 ]; then pass; else fail "init: exit status $got instead of 42"; fi

# The debugging sections stay whole, in a final link and in a relocatable one:
# a debugger finds each unit only in the section of its name.
for n in 1 2; do
  printf 'int f%s(int x) { return x * %s; }\n' "$n" "$n" | c_obj "debug$n.o" -g -gdwarf-4 -O1
done
printf '  .globl _start\n_start:\n  call f1\n  call f2\n  mov $60, %%eax\n  syscall\n' |
  asm_obj debug_start.o
while IFS="|" read -r name option; do
  # shellcheck disable=SC2086
  run_kn $option debug_start.o debug1.o debug2.o -o "$name"
  expect_status 0
  if llvm-readelf -SW "$name" | grep -qE ' \.debug_[a-z]+\.[0-9]+ '; then
    fail "$name has pieces of debugging sections"
  else pass; fi
  units=$(llvm-dwarfdump --debug-info "$name" | grep -c DW_TAG_compile_unit)
  if [ "$units" -eq 2 ]; then pass; else fail "$name: $units compile units instead of 2"; fi
  if llvm-readelf -SW "$name" | grep -q ' \.text\.1 '; then pass; else fail "$name: .text was not split"; fi
done <<'CASES'
debug|--split-by-file=1
debug_r.o|-r --split-by-reloc=2
CASES

finish
