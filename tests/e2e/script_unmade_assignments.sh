# Script assignments that are never made: one inside an output section
# statement its constraint drops defines nothing, and one whose value lies in
# a shared library fails the link with its message, without an internal error
# and without an output file.
. "$(dirname "$0")/lib.sh"

asm_obj main.o <<'S'
  .text
  .globl _start
_start:
  movl $60, %eax
  xorl %edi, %edi
  syscall
  .data
  .long 1
S
asm_obj uses.o <<'S'
  .text
  .globl use_it
use_it:
  movq $ro_only, %rax
  ret
S
cat >ro.ld <<'S'
SECTIONS {
  . = 0x400000;
  .text : { *(.text) }
  .ro : ONLY_IF_RO { ro_only = .; *(.data) }
  .data : { *(.data) }
}
S

# expect_no_internal_error: the last run reported no internal error.
expect_no_internal_error() {
  if grep -q "internal error" "$WORK/stderr"; then fail "internal error: $(head -c 300 "$WORK/stderr")"
  else pass; fi
}

# The writable .data drops .ro, so ro_only is not defined, in a program and
# in a library.
run_kn -o t -T ro.ld main.o
expect_status 0
expect_no_internal_error
if [ -x t ]; then ./t && pass || fail "t failed"; else fail "t was not made"; fi
llvm-nm t | grep -q ro_only && fail "t defines ro_only" || pass
run_kn -shared -o t.so -T ro.ld main.o
expect_status 0
expect_no_internal_error
llvm-nm -D t.so | grep -q ro_only && fail "t.so exports ro_only" || pass
# A reference to it stays undefined.
run_kn -o tu -T ro.ld main.o uses.o
expect_status 1
expect_stderr_has "undefined reference to \`ro_only'"
expect_no_internal_error
expect_no_file tu

# Data statements and assignments, one reading a symbol defined nowhere, in
# an output section statement its constraint drops: nothing of them is written,
# and the map shows no value for them and needs none.
cat >ro-data.ld <<'S'
SECTIONS {
  . = 0x400000;
  .text : { *(.text) }
  .ro : ONLY_IF_RO { LONG(0x11223344) QUAD(0x5566778899aabbcc) ro_at = .; ro_only = missing; *(.data) }
  .data : { *(.data) }
}
S
run_kn -o tdata -T ro-data.ld -Map tdata.map main.o
expect_status 0
expect_empty "$WORK/stderr"
if [ -x tdata ]; then ./tdata && pass || fail "tdata failed"; else fail "tdata was not made"; fi
llvm-objdump -s tdata | grep -q "44332211\|ccbbaa99" && fail "tdata holds dropped data" || pass
grep -qE "0x[0-9a-f]+ +ro_at = " tdata.map && fail "the map gives ro_at a value" || pass

# --defsym to a symbol of a shared library cannot be resolved.
asm_obj lib.o <<'S'
  .text
  .globl libfn
  .type libfn,@function
libfn:
  ret
S
run_kn -shared -o libl.so lib.o
expect_status 0
run_kn -o td main.o libl.so --defsym alias=libfn
expect_status 1
expect_stderr_has "unresolvable symbol \`libfn' referenced in expression"
expect_no_internal_error
expect_no_file td

# PROVIDEs that nothing needs are never made: what they read, a symbol
# defined nowhere, one of a shared library or a section the script does not
# have, need not exist, with the map too, which still shows the value of one it
# can compute.
cat >unneeded.ld <<'S'
PROVIDE(alias_missing = missing_thing);
PROVIDE(alias_shared = libfn);
PROVIDE(alias_section = ADDR(.nosuch));
PROVIDE(alias_start = _start + 4);
S
run_kn -o tp -Map tp.map main.o libl.so unneeded.ld
expect_status 0
expect_empty "$WORK/stderr"
expect_file tp
llvm-nm tp | grep -q alias_ && fail "tp defines an unneeded PROVIDE" || pass
start=$(llvm-nm tp | awk '$3 == "_start" { print $1 }')
grep -qE "0x0*$(printf '%x' $((0x$start + 4))) +PROVIDE \(alias_start" tp.map && pass ||
  fail "the map lacks alias_start's value: $(grep alias_start tp.map)"
grep -qE "[*]undef[*] +PROVIDE \(alias_missing" tp.map && pass ||
  fail "the map gives alias_missing a value: $(grep alias_missing tp.map)"

finish
