#!/bin/sh
# The cross-reference table of --cref: symbols sorted by demangled name,
# the defining object first and then the referring ones (most recent first)
# at column 50; the table goes to the map file when there is one.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start, shared_sym, _Z3fooi
_start:
  mov $60, %eax
  xor %edi, %edi
  syscall
shared_sym:
  ret
_Z3fooi:
  ret
  .globl a_name_that_is_longer_than_forty_nine_characters_xx
a_name_that_is_longer_than_forty_nine_characters_xx:
  ret
ASM
asm_obj b.o <<'ASM'
  .text
  .globl from_b
from_b:
  call shared_sym
  call a_name_that_is_longer_than_forty_nine_characters_xx
ASM
asm_obj c.o <<'ASM'
  .text
  .globl from_c
from_c:
  call shared_sym
  call _Z3fooi
ASM

pad50() { printf '%-50s%s\n' "$1" "$2"; }
{
  echo
  echo "Cross Reference Table"
  echo
  pad50 Symbol File
  pad50 "_start " a.o
  echo "a_name_that_is_longer_than_forty_nine_characters_xx a.o"
  pad50 "" b.o
  pad50 "foo(int) " a.o
  pad50 "" c.o
  pad50 "from_b " b.o
  pad50 "from_c " c.o
  pad50 "shared_sym " a.o
  pad50 "" c.o
  pad50 "" b.o
} >want.txt

run_kn -o out --cref a.o b.o c.o
expect_status 0
cmp -s want.txt stdout && pass || fail "the table differs: $(diff want.txt stdout | head -8)"

# With a map file the table is its last part, and nothing goes to stdout.
run_kn -o out --cref -Map m.map a.o b.o c.o
expect_status 0
expect_empty "$WORK/stdout"
tail -n "$(wc -l <want.txt)" m.map >tail.txt
cmp -s want.txt tail.txt && pass || fail "the map ends otherwise: $(diff want.txt tail.txt | head -8)"

# A library that --as-needed drops leaves no trace in the table; kept, it
# shows as a referrer of the program's _start.
asm_obj u.o <<'ASM'
  .text
  .globl lib_only
lib_only:
  call _start@PLT
ASM
run_kn -shared -o libu.so u.o
expect_status 0
run_kn -o out --cref --dynamic-linker /lib64/ld-linux-x86-64.so.2 a.o --as-needed libu.so
expect_status 0
grep -q 'libu.so' stdout && fail "a dropped library is in the table: $(cat stdout)" || pass
expect_stdout "$(pad50 "_start " a.o)"
# Dropped before any other input: the table made while it loaded goes too.
run_kn -o out --cref --dynamic-linker /lib64/ld-linux-x86-64.so.2 --as-needed libu.so a.o
expect_status 0
grep -q 'libu.so' stdout && fail "a dropped first library is in the table: $(cat stdout)" || pass
{
  head -n 4 want.txt
  pad50 "_start " a.o
  echo "a_name_that_is_longer_than_forty_nine_characters_xx a.o"
  pad50 "foo(int) " a.o
  pad50 "shared_sym " a.o
} >want-a.txt
cmp -s want-a.txt stdout && pass || fail "the table of a.o alone: $(diff want-a.txt stdout | head -8)"
run_kn -o out --cref --dynamic-linker /lib64/ld-linux-x86-64.so.2 a.o libu.so
expect_status 0
grep -A1 '^_start ' stdout | tail -1 >next.txt
expect_line next.txt "$(pad50 "" libu.so)"

# A dropped library with enough symbols to make the table grow while it loads:
# the table goes back to its old size and contents.
{
  echo '  .text'
  i=0
  while [ $i -lt 3200 ]; do
    echo "  .globl many_$i"
    echo "many_$i: call _start@PLT"
    i=$((i + 1))
  done
} >many.s
asm_obj many.o many.s
run_kn -shared -o libmany.so many.o
expect_status 0
run_kn -o out --cref --dynamic-linker /lib64/ld-linux-x86-64.so.2 a.o
cp stdout alone.txt
run_kn -o out --cref --dynamic-linker /lib64/ld-linux-x86-64.so.2 a.o --as-needed libmany.so
expect_status 0
cmp -s alone.txt stdout && pass || fail "a dropped big library changed the table: $(diff alone.txt stdout | head -8)"

# No symbols at all.
asm_obj empty.o <<'ASM'
  .data
  .byte 1
ASM
run_kn -r -o e.o --cref empty.o
expect_status 0
{
  echo
  echo "Cross Reference Table"
  echo
  pad50 Symbol File
  echo "No symbols"
} >want-empty.txt
cmp -s want-empty.txt stdout && pass || fail "no-symbol table: $(cat stdout)"

finish
