# Sections that the default script does not name go where their kind suggests;
# a C-identifier orphan gets __start_/__stop_ symbols; INSERT puts a script's
# sections into the default script.
. "$(dirname "$0")/lib.sh"

asm_obj t.o <<'EOF2'
  .text
  .globl _start
_start:
  movl $60, %eax
  leaq __stop_mine(%rip), %rdi
  leaq __start_mine(%rip), %rcx
  subq %rcx, %rdi
  syscall
  .data
  .quad 1
  .section .mine,"aw"
  .quad 2
  .section mine,"a"
  .quad 3, 4, 5
  .bss
  .zero 8
EOF2

# sections FILE: the section names in header order.
sections() { llvm-readelf -SW "$1" | awk '/^ *\[ *[0-9]+\]/ { sub(/^ *\[ *[0-9]+\] */, ""); print $1 }'; }
# after FILE A: the section that follows A.
after() { sections "$1" | awk -v a="$2" 'found { print; exit } $0 == a { found = 1 }'; }

run_kn -o t t.o
expect_status 0
./t
st=$?
if [ "$st" -eq 24 ]; then pass; else fail "__stop_mine - __start_mine gave $st, expected 24"; fi
# The writable .mine goes among the writable sections, right after .data.
next=$(after t .data)
if [ "$next" = .mine ]; then pass; else fail "after .data: $next"; fi

# INSERT AFTER .text: .mine right after .text, and the default script's
# sections all stay.
echo 'SECTIONS { .mine : { *(.mine) } } INSERT AFTER .text;' >ins.t
run_kn -o ti -T ins.t t.o
expect_status 0
next=$(after ti .text)
if [ "$next" = .mine ]; then pass; else fail "after .text with INSERT: $next"; fi
for s in .data .bss mine; do
  if sections ti | grep -qx -- "$s"; then pass; else fail "INSERT lost $s"; fi
done
./ti
st=$?
if [ "$st" -eq 24 ]; then pass; else fail "INSERT link exited with $st"; fi

# INSERT BEFORE: right before the named section.
echo 'SECTIONS { .mine : { *(.mine) } } INSERT BEFORE .data;' >before.t
run_kn -o tb -T before.t t.o
expect_status 0
next=$(after tb .mine)
if [ "$next" = .data ]; then pass; else fail "after .mine with INSERT BEFORE .data: $next"; fi

# A script that INCLUDEs a file, before or after its INSERT, or whose INSERT
# stands in the included file, still adds to the default script; --verbose
# shows the script given, not the file it included.
echo 'mine_seen = 1;' >sym.inc
echo 'SECTIONS { .mine : { *(.mine) } } INSERT AFTER .text;' >ins.inc
echo 'INCLUDE sym.inc SECTIONS { .mine : { *(.mine) } } INSERT AFTER .text;' >inc_first.t
echo 'SECTIONS { .mine : { *(.mine) } } INSERT AFTER .text; INCLUDE sym.inc' >inc_last.t
echo 'INCLUDE ins.inc' >inc_insert.t
for t in inc_first.t inc_last.t inc_insert.t; do
  run_kn -o tinc -T "$t" t.o
  expect_status 0
  next=$(after tinc .text)
  if [ "$next" = .mine ]; then pass; else fail "after .text with INSERT and INCLUDE ($t): $next"; fi
  ./tinc
  st=$?
  if [ "$st" -eq 24 ]; then pass; else fail "INSERT and INCLUDE ($t): link exited with $st"; fi
done
echo 'INCLUDE sym.inc SECTIONS { .text : { *(.text) } }' >shown.t
run_kn --verbose -o tv -T shown.t t.o
expect_status 0
expect_stdout "using external linker script:"
expect_stdout "INCLUDE sym.inc SECTIONS { .text : { *(.text) } }"

# A section INSERT cannot find ends the link.
echo 'SECTIONS { .mine : { *(.mine) } } INSERT AFTER .nowhere;' >bad.t
run_kn -o tn -T bad.t t.o
expect_status 1
expect_stderr "kn: .nowhere not found for insert"
expect_no_file tn

# In a relocatable link orphans keep their kind's place at address 0, and the
# result links into the same program.
run_kn -r -o r.o t.o
expect_status 0
next=$(after r.o .data)
if [ "$next" = .mine ]; then pass; else fail "-r: after .data: $next"; fi
# ... and .text stays read-only code, as its input is.
line=$(llvm-readelf -SW r.o | grep -F ' .text ')
case $line in
*" AX "*) pass ;;
*) fail "-r: .text is $line" ;;
esac
run_kn -o tr r.o
expect_status 0
./tr
st=$?
if [ "$st" -eq 24 ]; then pass; else fail "the program of the -r object exited with $st"; fi

# A relocatable link leaves an orphan's __start_ and __stop_ to the final link,
# also with -Ur, which builds constructors: made there, they were absolute 0
# and the section's size, and a program reading through them read address 0.
asm_obj rd.o <<'EOF2'
  .text
  .globl _start
_start:
  movl $60, %eax
  leaq __start_mine(%rip), %rcx
  movq 8(%rcx), %rdi
  leaq __stop_mine(%rip), %rdx
  subq %rcx, %rdx
  addq %rdx, %rdi
  syscall
  .section mine,"a"
  .quad 3, 4, 5
EOF2
for mode in -r -Ur; do
  run_kn $mode -o "rd$mode.o" rd.o
  expect_status 0
  defined=$(llvm-nm --defined-only "rd$mode.o" | grep ' __st')
  if [ -z "$defined" ]; then pass; else fail "$mode defines $defined"; fi
  # The final link places the section, also as a PIE and when it collects
  # garbage: the undefined __start_ reference keeps the section.
  for final in "" "-pie --gc-sections"; do
    run_kn $final --dynamic-linker /lib64/ld-linux-x86-64.so.2 -o prd "rd$mode.o"
    expect_status 0
    ./prd
    st=$?
    if [ "$st" -eq 28 ]; then pass; else fail "the program linked with [$final] from the $mode object exited with $st"; fi
  done
done

finish
