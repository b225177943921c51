#!/bin/sh
# A script's PHDRS: sections go to the segments they name, a section that names
# none follows the one before it, and the program runs.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start
_start:
  mov value(%rip), %edi
  mov $60, %eax
  syscall
  .section .rodata, "a"
  .long 7
  .data
value:
  .long 42
ASM
cat >s.ld <<'LD'
PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5); data PT_LOAD FLAGS(6); }
ENTRY(_start)
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) } :text
  .rodata : { *(.rodata) }
  . = ALIGN(0x1000);
  .data : { *(.data) } :data
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
run_kn -T s.ld a.o -o prog
expect_status 0
./prog
if [ $? -eq 42 ]; then pass; else fail "prog did not exit with 42"; fi
loads=$(llvm-readelf -lW prog | grep '^ *LOAD')
if [ "$(echo "$loads" | wc -l)" -eq 2 ] && echo "$loads" | sed -n 1p | grep -q ' R E ' &&
  echo "$loads" | sed -n 2p | grep -q ' RW '; then pass; else fail "LOAD segments: $loads"; fi
# .text and .rodata in the first segment, .data in the second.
map=$(llvm-readelf -lW prog | sed -n '/Segment Sections/,$p')
if echo "$map" | grep -q '^ *00 *\.text \.rodata *$'; then pass; else fail "segment 0: $map"; fi
if echo "$map" | grep -q '^ *01 *\.data *$'; then pass; else fail "segment 1: $map"; fi

# FLAGS and AT are taken when the headers are made, before sizing: a symbol the
# script defined above them is known, and a value not known by then stops the
# link, naming the script line, instead of becoming flags or an address of 0.
while IFS="|" read -r flags at code want; do
  cat >q.ld <<LD
PF_RX = 5; LOAD_AT = 0x800000;
PHDRS { text PT_LOAD FILEHDR PHDRS
  FLAGS($flags) AT($at); }
ENTRY(_start)
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) *(.rodata) *(.data) } :text
  /DISCARD/ : { *(.comment) *(.note.GNU-stack) }
}
LD
  rm -f q
  run_kn -T q.ld a.o -o q
  expect_status "$code"
  if [ "$code" -ne 0 ]; then
    expect_stderr "q.ld:3: nonconstant expression for $want"
    expect_no_file q
  else
    load=$(llvm-readelf -lW q | grep '^ *LOAD')
    if echo "$load" | grep -q "$want"; then pass; else fail "FLAGS($flags) AT($at): $load"; fi
  fi
done <<'CASES'
PF_RX|LOAD_AT + 0x1000|0|0x0000000000400000 0x0000000000801000 .* R E
PF_R + PF_X|LOAD_AT|1|phdr flags
PF_RX|load_address|1|phdr load address
PF_RX|ADDR(.text)|1|phdr load address
CASES

# A program with an interpreter maps its program headers, as its loader finds
# itself through PT_PHDR: also when the script leaves no room for them on the
# first section's page, and with -N. Where there is no room below the first
# section at all, a warning (once) names it.
libdir=/lib/x86_64-linux-gnu
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link $libdir $libdir/libc.so.6"
main_start_obj start.o
printf 'int puts(const char *);\nint main(void) { puts("dynamic"); return 0; }\n' | c_obj hello.o -fno-pic
dyn_script() {
  cat >"$1" <<LD
SECTIONS {
  . = $2;
  .interp : { *(.interp) } .text : { *(.text) } .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) } .hash : { *(.hash) } .gnu.version : { *(.gnu.version) }
  .gnu.version_r : { *(.gnu.version_r) } .rela.dyn : { *(.rela.dyn) }
  .rela.plt : { *(.rela.plt) } .plt : { *(.plt) } .rodata : { *(.rodata*) }
  . = ALIGN(0x1000);
  .dynamic : { *(.dynamic) } .got : { *(.got) } .got.plt : { *(.got.plt) }
  .data : { *(.data) } .bss : { *(.bss) }
}
LD
}
dyn_script page.ld 0x400000
dyn_script low.ld 0x100
while IFS="|" read -r name flags; do
  rm -f "$name"
  # shellcheck disable=SC2086
  run_kn $flags start.o hello.o $dyn -o "$name"
  expect_status 0
  if [ "$(./"$name" 2>&1)" = dynamic ]; then pass; else fail "$name did not run: $(./"$name" 2>&1)"; fi
  phdr=$(llvm-readelf -lW "$name" | awk '$1 == "PHDR" { print $3 }')
  loads=$(llvm-readelf -lW "$name" | awk '$1 == "LOAD" && $2 == "0x000000" { print $3 }')
  if [ -n "$loads" ] && [ "$phdr" = "$(printf '0x%016x' $((loads + 64)))" ]; then pass; else
    fail "$name: PT_PHDR at $phdr, not in the LOAD of the headers ($loads)"
  fi
done <<'CASES'
page|-T page.ld
omagic|-N -Bdynamic
CASES
rm -f low
run_kn -T low.ld start.o hello.o $dyn -o low
expect_status 0
expect_stderr "kn: low: warning: no room for the program headers below section \`.interp' at 0x100: a program with an interpreter cannot start without them"
if [ "$(wc -l <"$WORK/stderr")" -eq 1 ]; then pass; else fail "not one warning: $(cat "$WORK/stderr")"; fi

# The room below the first section must hold the ELF header too, and only
# the last plan of the segments counts. With room for the program headers
# alone, -N warns, and a demand-paged link, which lays them out in its first
# page, fails without a warning from an earlier plan. With room for both, the
# headers are mapped.
while IFS="|" read -r flags room code want; do
  # The size of the headers, from the same link with no room at all.
  # shellcheck disable=SC2086
  run_kn $flags -T low.ld start.o hello.o $dyn -o edge
  phdrs=$(llvm-readelf -lW edge | awk '$1 == "PHDR" { print $5 }')
  if [ "$room" = phdrs ]; then at=$(printf '0x%x' $((phdrs))); else at=$(printf '0x%x' $((phdrs + 64))); fi
  dyn_script edge.ld "$at"
  rm -f edge
  # shellcheck disable=SC2086
  run_kn $flags -T edge.ld start.o hello.o $dyn -o edge
  expect_status "$code"
  case $want in
  warn)
    expect_stderr "kn: edge: warning: no room for the program headers below section \`.interp' at $at: a program with an interpreter cannot start without them"
    if [ "$(wc -l <"$WORK/stderr")" -eq 1 ]; then pass; else fail "$flags at $at: $(cat "$WORK/stderr")"; fi ;;
  mapped)
    expect_empty "$WORK/stderr"
    phdr=$(llvm-readelf -lW edge | awk '$1 == "PHDR" { print $3 }')
    if [ "$phdr" = "$(printf '0x%016x' 64)" ]; then pass; else fail "$flags at $at: PT_PHDR at $phdr"; fi ;;
  error)
    expect_stderr "kn: edge: Not enough room for program headers, try linking with -N"
    if grep -q warning "$WORK/stderr"; then fail "$flags at $at: $(cat "$WORK/stderr")"; else pass; fi ;;
  esac
done <<'CASES'
-N -Bdynamic|phdrs|0|warn
-N -Bdynamic|headers|0|mapped
|phdrs|1|error
CASES

finish
