#!/bin/sh
# A walk over the option table: for each option whose effect shows in a
# finished link, link with it and look for that effect in the output file,
# the map or the messages. Error texts of the options are in cmdline_errors.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start, f, g
  .type f, @function
  .type g, @function
_start:
  call f
  mov $60, %eax
  xor %edi, %edi
  syscall
f:
  ret
g:
  ret
loc:
  nop
  .comm cm, 8, 8
  .section .debug_info, "", @progbits
  .long 0
ASM
asm_obj d.o <<'ASM'
  .data
  .globl dd
dd:
  .quad 1
  .bss
bb:
  .zero 8
ASM
asm_obj lib.o <<'ASM'
  .text
  .globl lf
  .type lf, @function
lf:
  ret
ASM
asm_obj w.o <<'ASM'
  .text
  .globl __wrap_f
  .type __wrap_f, @function
__wrap_f:
  jmp __real_f
  .globl use_f
use_f:
  call f
ASM
asm_obj m.o <<'ASM'
  .text
  .globl member_sym
member_sym:
  ret
ASM
llvm-ar rc libm.a m.o
llvm-ar rc libqx86.a m.o
asm_obj x.o <<'ASM'
  .text
  .globl xf, xg
  .type xf, @function
  .type xg, @function
xf:
  ret
xg:
  ret
  .section .exports, ""
  .asciz "xf"
ASM
printf 'LOAD a.o\nLOAD d.o\nSECT .text 0x500000\n' >s.mri
echo f >keep.txt
run_kn -shared -o lib.so lib.o
expect_status 0

# The checks; "out" is the output of the case.
has_sec() { llvm-readelf -SW out | grep -Fq " $1 "; }
no_sec() { ! has_sec "$1"; }
has_sym() { llvm-readelf -sW out | awk '{ print $8 }' | grep -Fxq "$1"; }
no_sym() { ! has_sym "$1"; }
sec_addr() { llvm-readelf -SW out | grep -F " $1 " | grep -q " 0*${2#0x} "; }
sec_flags() { llvm-readelf -SW out | grep -F " $1 " | awk '{ print $8 }' | grep -Fxq "$2"; }
sym_addr() { llvm-readelf -sW out | awk -v n="$1" '$8 == n { print $2 }'; }
entry_is() { llvm-readelf -h out | grep -qi "Entry point address: *0x$(sym_addr "$1" | sed 's/^0*//')\$"; }
first_load() { llvm-readelf -lW out | awk '$1 == "LOAD" { print $3; exit }' | grep -q "^0x0*${1#0x}\$"; }
load_count() { [ "$(llvm-readelf -lW out | grep -c '^ *LOAD')" -eq "$1" ]; }
dyn_has() { llvm-readelf -d out | grep -F "($1)" | grep -Fq -- "$2"; }
dyn_size() { llvm-readelf -SW out | sed -n 's/.* \.dynamic *DYNAMIC *[0-9a-f]* [0-9a-f]* \([0-9a-f]*\) .*/\1/p' | grep -q "^0*$(printf %x "$1")\$"; }
out_has() { grep -Fq -- "$1" "$WORK/stdout"; }
err_has() { grep -Fq -- "$1" "$WORK/stderr"; }
file_has() { [ -f "$1" ] && grep -Fq -- "$2" "$1"; }
dynsym_has() { llvm-readelf --dyn-syms -W out | awk '{ print $8 }' | grep -Fxq "$1"; }
common_in() { llvm-readelf -sW out | awk '$8 == "cm" { print $7 }' | grep -Fxq "$1"; }

# row|options and inputs|check
while IFS='|' read -r row args check; do
  rm -f out m.map
  # shellcheck disable=SC2086
  run_kn -o out $args
  if [ "$status" -ne 0 ]; then
    fail "row $row '$args': status $status: $(head -c 300 "$WORK/stderr")"
    continue
  fi
  # shellcheck disable=SC2086
  if eval "$check"; then pass; else fail "row $row '$args': '$check' does not hold"; fi
done <<'CASES'
1|a.o d.o -u member_sym -A X86 -L. -lq|has_sym member_sym
3|-c s.mri|sec_addr .text 0x500000 && no_sym _end
-|a.o d.o|has_sym _end
4|-r -d a.o d.o|! common_in COM
-|-r a.o d.o|common_in COM
6|-e f a.o d.o|entry_is f
6|--entry=g a.o d.o|entry_is g
7|-E --dynamic-linker /x a.o d.o lib.so|llvm-readelf --dyn-syms -W out | grep -q ' f$'
8|-E --no-export-dynamic --dynamic-linker /x a.o d.o lib.so|! llvm-readelf --dyn-syms -W out | grep -q ' f$'
11|-shared -f aux.so lib.o|dyn_has AUXILIARY aux.so
12|-shared -F filt.so lib.o|dyn_has FILTER filt.so
15|-shared -h libq.so lib.o|dyn_has SONAME libq.so
16|-I /lib/ld-q.so a.o d.o lib.so|llvm-readelf -lW out | grep -Fq '[Requesting program interpreter: /lib/ld-q.so]'
17|a.o d.o -u member_sym -L. -lm|has_sym member_sym
-|a.o d.o -L. -lm|no_sym member_sym
21|-M a.o d.o|out_has 'Allocating common symbols'
23|-N a.o d.o|load_count 1
28|-q a.o d.o|has_sec .rela.text
29|-r a.o d.o|has_sec .rela.text
31|-shared -R . lib.o|dyn_has RPATH '[.]'
31|-R lib.o a.o d.o|has_sym lf && no_sec .rela.text
32|-s a.o d.o|no_sec .symtab
33|-S a.o d.o|no_sec .debug_info
33|-S a.o d.o|has_sym f
34|--strip-discarded a.o d.o|has_sym f
36|-t a.o d.o|out_has a.o
40|-u member_sym a.o d.o libm.a|has_sym member_sym
45|-x a.o d.o|no_sym loc
47|--discard-none a.o d.o|has_sym loc
48|-y f a.o d.o|err_has 'a.o: definition of f'
66|-shared -Bsymbolic lib.o|dyn_has SYMBOLIC ''
78|-shared -fini lf lib.o|dyn_has FINI 0x
86|-shared -init lf lib.o|dyn_has INIT 0x
87|-Map m.map a.o d.o|file_has m.map 'Allocating common symbols'
88|--no-define-common a.o d.o|common_in COM
109|--retain-symbols-file keep.txt a.o d.o|has_sym f && no_sym g && no_sym dd
110|-shared -rpath /a -rpath /b -rpath /a lib.o|dyn_has RPATH '[/a:/b]'
112|-shared lib.o|llvm-readelf -h out | grep -q 'DYN (Shared object file)'
114|-pie a.o d.o|llvm-readelf -h out | grep -q 'DYN (Shared object file)'
119|-shared --spare-dynamic-tags 7 lib.o|dyn_size $(( (5 + 1 + 7) * 16 ))
119|-shared lib.o|dyn_size $(( (5 + 1 + 5) * 16 ))
122|--stats a.o d.o|err_has 'total time in link'
126|--section-start=.data=0x900000 a.o d.o|sec_addr .data 0x900000
127|-Tbss 0x800000 a.o d.o|sec_addr .bss 0x800000
128|-Tdata=0x700000 a.o d.o|sec_addr .data 0x700000
129|-Ttext 0x500000 a.o d.o|sec_addr .text 0x500000
130|-Ttext-segment=0x600000 a.o d.o|first_load 0x600000
135|-shared --version-exports-section VERS_1 x.o|dynsym_has xf@@VERS_1 && ! dynsym_has xg && no_sec .exports
-|-shared x.o|dynsym_has xg && has_sec .exports
149|--whole-archive libm.a --no-whole-archive a.o d.o|has_sym member_sym
150|--wrap f a.o d.o w.o|llvm-objdump -d out | grep -q 'call.*<__wrap_f>' && llvm-objdump -d out | grep -q 'jmp.*<f>'
CASES

finish
