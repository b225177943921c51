#!/bin/sh
# Scripts as a user meets them: the built-in script --verbose shows for each
# kind of output, and the messages for broken scripts, version scripts and
# --defsym texts.
. "$(dirname "$0")/lib.sh"

sep="=================================================="

# Each kind of output shows its own built-in script.
while IFS='|' read -r args first; do
  # shellcheck disable=SC2086
  run_kn --verbose $args
  expect_status 0
  expect_stdout "using internal linker script:"
  expect_stdout "$sep"
  expect_stdout "$first"
done <<'CASES'
|/* Script for -z combreloc: combine and sort reloc sections */
-z nocombreloc|/* Default linker script, for normal executables */
-shared -z relro -z now|/* Script for --shared -z combreloc -z now -z relro: shared library, combine & sort relocs */
-pie|/* Script for -pie -z combreloc: position independent executable, combine & sort relocs */
-m elf_i386 -r|/* Script for -r: link without relocation */
-m elf_l1om -N|/* Script for -N: mix text and data on same page; don't align data */
CASES

run_kn --verbose
expect_stdout "  PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", 0x400000));"
expect_stdout "  . = DATA_SEGMENT_RELRO_END (24, .);"
run_kn -m elf_i386 --verbose
expect_stdout "OUTPUT_ARCH(i386)"
expect_stdout "  . = SEGMENT_START(\"text-segment\", 0x08048000) + SIZEOF_HEADERS;"
expect_stdout "  . = DATA_SEGMENT_RELRO_END (12, .);"

# A script using most of the language parses silently (and leaves nothing
# unowned behind, which the sanitizer build checks at exit).
cat >part.t <<'END'
  .part : { *(.part) }
END
cat >rich.t <<'END'
/* a comment */
MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K  ram (w!x) : o = 0x100000, l = 1M }
REGION_ALIAS("text", rom)
PHDRS { text PT_LOAD FILEHDR PHDRS FLAGS(5); data PT_LOAD; }
OUTPUT_FORMAT("elf64-x86-64", "elf64-x86-64", "elf64-x86-64")
OUTPUT_ARCH(i386:x86-64)
ENTRY(_start)
SEARCH_DIR(/nowhere)
EXTERN(a b, c)
x = 1;
x += 2;
SECTIONS
{
  . = 0x1000;
  .text : ALIGN(16) { KEEP(*(.init)) *(SORT(.text.*)) *(EXCLUDE_FILE(*crt.o) .text) } >text :text =0x90
  INCLUDE part.t
  .data : AT(0x2000) { *(.data) LONG(1) BYTE(2) SORT(CONSTRUCTORS) . = ALIGN(8); } >ram :data
  OVERLAY : NOCROSSREFS { .o1 { *(.o1) } .o2 { *(.o2) } } >ram
  GROUP : { .g : { *(.g) } }
  PROVIDE_HIDDEN (end = .);
  ASSERT(. < 0x200000, "too big")
  /DISCARD/ : { *(.comment) }
}
VERSION { V1 { global: f; local: *; }; }
END
run_kn -T rich.t -v
expect_status 0
expect_empty "$WORK/stderr"

printf 'V1 { global: a; extern "C++" { ns::f; "ns::g" }; local: *; };\nV2 { b; } V1;\n' >good.ver
printf '{ foo; bar; };\n' >good.dyn
run_kn --version-script good.ver --dynamic-list good.dyn --defsym y=x+4 \
  --dynamic-list-cpp-new --dynamic-list-cpp-typeinfo -v
expect_status 0
expect_empty "$WORK/stderr"

# Broken scripts name the file and the line.
printf 'x = 1;\nSECTIONS {\n  .text : { *(.text) }\n' >open.t
run_kn -T open.t a.o
expect_status 1
expect_stderr "kn:open.t:4: syntax error"

printf 'x = 1;\ny=2;\n' >tight.t
run_kn -T tight.t a.o
expect_status 1
expect_stderr "kn:tight.t:2: syntax error"

printf 'INCLUDE missing.t\n' >inc.t
run_kn -T inc.t a.o
expect_status 1
expect_stderr_has "kn: cannot open linker script file missing.t: "

# A script may INCLUDE more files one after another than a process may hold
# open at once.
i=0
: >many.t
while [ "$i" -lt 200 ]; do
  echo "many_$i = $i;" >"many_$i.inc"
  echo "INCLUDE many_$i.inc" >>many.t
  i=$((i + 1))
done
(
  ulimit -n 64
  run_kn -T many.t -v
  echo "$status" >many.status
)
if [ "$(cat many.status)" = 0 ]; then pass; else fail "200 INCLUDEs: $(head -c 300 "$WORK/stderr")"; fi

# A directory is no script, wherever a script is named; the search goes on past
# one in the way.
mkdir -p dir.t lib
printf 'INCLUDE dir.t\n' >incdir.t
for opt in "-T dir.t" "-T incdir.t" "--version-script dir.t" "--dynamic-list dir.t"; do
  # shellcheck disable=SC2086
  run_kn $opt a.o
  expect_status 1
  expect_stderr "kn: cannot open linker script file dir.t: Is a directory"
done
mkdir -p found.t
printf 'x = 1;\n' >lib/found.t
run_kn -L lib -T found.t -v
expect_status 0
expect_empty "$WORK/stderr"

printf 'V1 { global: a; local: *; };\nV2 { local: b; global: c; };\n' >bad.ver
run_kn --version-script bad.ver a.o
expect_status 1
expect_stderr "kn:bad.ver:2: syntax error in VERSION script"

printf '{ foo; bar };\n' >bad.dyn
run_kn --dynamic-list bad.dyn a.o
expect_status 1
expect_stderr "kn:bad.dyn:1: syntax error in dynamic list"

# Invalid characters in --defsym are skipped with a warning.
run_kn --defsym 'x = 1' -v
expect_status 0
expect_stderr "kn:--defsym x = 1: ignoring invalid character \` ' in expression"
run_kn --defsym 'x=1+' -v
expect_status 1
expect_stderr "kn:--defsym x=1+: syntax error"

# A --defsym that names nothing is blamed on the built-in script, never on a
# version script or dynamic list read before it.
asm_obj start.o <<'END'
  .globl _start
_start:
  ret
END
for opt in "--version-script good.ver" "--dynamic-list good.dyn"; do
  # shellcheck disable=SC2086
  run_kn $opt --defsym x=nosuch start.o -o out
  expect_status 1
  expect_stderr_has "built in linker script:"
  expect_stderr_has ": undefined symbol \`nosuch' referenced in expression"
  if grep -Fq "good." "$WORK/stderr"; then fail "$opt: the message names the side script"; else pass; fi
done

finish
