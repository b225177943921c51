#!/bin/sh
# EXCLUDE_FILE before a statement's file pattern leaves the files it names
# out of every section pattern, as one inside a section pattern does for that
# pattern; an archive member is also left out by its archive's name.
. "$(dirname "$0")/lib.sh"

# Each input holds one .ctors word telling where it came from.
ctor_obj() {
  out=$1
  value=$2
  shift 2
  printf '%s\n.section .ctors,"aw"\n.quad %s\n' "$*" "$value" | asm_obj "$out"
}
ctor_obj a.o 1 '.text
.quad member_fn'
ctor_obj crtend.o 2 ''
ctor_obj m.o 3 '.text
.globl member_fn
member_fn: ret'
llvm-ar rcs lib.a m.o

# The words of output section .c1, in order.
c1_words() {
  llvm-objcopy -O binary --only-section=.c1 out.o c1.bin &&
    od -An -td8 -v c1.bin | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

while IFS='|' read -r spec words; do
  printf 'SECTIONS { .c1 : { %s } .c2 : { *(.ctors) } }\n' "$spec" >s.t
  rm -f out.o
  run_kn -r -T s.t -o out.o a.o crtend.o lib.a
  expect_status 0
  got=$(c1_words)
  if [ "$got" = "$words" ]; then pass; else
    fail "$spec: .c1 holds '$got', expected '$words'"
  fi
done <<'CASES'
*(EXCLUDE_FILE(*crtend.o) .ctors)|1 3
EXCLUDE_FILE(*crtend.o) *(.ctors)|1 3
EXCLUDE_FILE(*crtend.o a.o) *(.ctors)|3
EXCLUDE_FILE(*lib.a) *(.ctors)|1 2
SORT(EXCLUDE_FILE(*crtend.o) *)(.ctors)|1 3
EXCLUDE_FILE(*crtend.o) *(EXCLUDE_FILE(a.o) .ctors)|3
CASES

# The map shows the exclusion where it applies.
printf 'SECTIONS { .c1 : { EXCLUDE_FILE(*crtend.o) *(.ctors) } .c2 : { *(.ctors) } }\n' >s.t
run_kn -r -T s.t -o out.o -Map out.map a.o crtend.o lib.a
expect_status 0
expect_line out.map " *(EXCLUDE_FILE(*crtend.o) .ctors)"

finish
