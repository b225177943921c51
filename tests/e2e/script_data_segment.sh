#!/bin/sh
# The data-segment functions of a script: each may stand in one statement only,
# and a second one is refused at its line; and the RELRO part of a program
# linked with -z relro is read-only once it runs.
. "$(dirname "$0")/lib.sh"

asm_obj a.o <<'ASM'
  .text
  .globl _start
_start:
  ret
  .data
  .quad 1
ASM

# head.t, then a middle part, then tail.t make the script.
printf 'SECTIONS {\n  .text 0x400000 : { *(.text) }\n  . = DATA_SEGMENT_ALIGN (0x1000, 0x1000);\n' >head.t
printf '  . = DATA_SEGMENT_END (.);\n}\n' >tail.t
while IFS='|' read -r middle code want; do
  { cat head.t; printf '%b' "$middle"; cat tail.t; } >ds.ld
  rm -f prog
  run_kn -z relro -T ds.ld a.o -o prog
  expect_status "$code"
  if [ "$code" -eq 0 ]; then expect_empty "$WORK/stderr"; else
    expect_stderr "$want"
    expect_no_file prog
  fi
done <<'CASES'
  . = DATA_SEGMENT_RELRO_END (0, .);\n  .data : { *(.data) }\n|0|
  . = DATA_SEGMENT_ALIGN (0x1000, 0x1000);\n  .data : { *(.data) }\n|1|ds.ld:4: DATA_SEGMENT_ALIGN used more than once
  . = DATA_SEGMENT_RELRO_END (0, .);\n  .data : { *(.data) }\n  . = DATA_SEGMENT_RELRO_END (0, .);\n|1|ds.ld:6: DATA_SEGMENT_RELRO_END used more than once
  .data : { x = DATA_SEGMENT_ALIGN (0x1000, 0x1000); *(.data) }\n|1|ds.ld:4: DATA_SEGMENT_ALIGN used more than once
CASES

# A program whose RELRO part ends off a page, as aligned data in it makes it,
# with nothing writable after it or only .bss: its table of pointers is still
# made read-only, so the write to it kills the program.
main_start_obj start.o
for bss in 0 1; do
  c_obj relro.o -O1 -fPIE -DWITH_BSS=$bss <<'C'
#include <stdint.h>
static const char *const table[100] __attribute__((aligned(64))) = {"x", "y"};
#if WITH_BSS
static int calls;
#endif
int main(void) {
#if WITH_BSS
  calls++;
#endif
  *(const char *volatile *)(uintptr_t)&table[1] = "z";
  return 0;
}
C
  for now in "" "-z now"; do
    # shellcheck disable=SC2086
    run_kn -pie -z relro $now start.o relro.o -o relro --dynamic-linker /lib64/ld-linux-x86-64.so.2 \
      -rpath-link /lib/x86_64-linux-gnu /lib/x86_64-linux-gnu/libc.so.6
    expect_status 0
    if llvm-readelf -lW relro | grep -q GNU_RELRO; then pass; else
      fail "bss $bss $now: no PT_GNU_RELRO: $(llvm-readelf -lW relro | grep -E 'LOAD|NULL')"
    fi
    { ./relro; } 2>/dev/null
    rc=$?
    if [ "$rc" -eq 139 ]; then pass; else fail "bss $bss $now: the write to RELRO data gave $rc"; fi
  done
done

# The RELRO part may end short of its page by more than a page of the machine
# when its alignment is large and the common page size is larger still. The
# loader protects it only where the segment is mapped: the program must start,
# and its table is read-only where the segment's last page reaches the end.
while IFS='|' read -r align pages want; do
  c_obj relro.o -O1 -fPIE -DALIGN="$align" <<'C'
#include <stdint.h>
static const char *const table[100] __attribute__((aligned(ALIGN))) = {"x", "y"};
int main(void) {
  *(const char *volatile *)(uintptr_t)&table[1] = "z";
  return 0;
}
C
  # shellcheck disable=SC2086
  run_kn -pie -z relro -z now $pages start.o relro.o -o relro \
    --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link /lib/x86_64-linux-gnu \
    /lib/x86_64-linux-gnu/libc.so.6
  expect_status 0
  { ./relro; } 2>"$WORK/run.err"
  rc=$?
  if [ "$rc" -eq "$want" ]; then pass; else
    fail "aligned $align $pages: gave $rc, not $want: $(head -c 200 "$WORK/run.err")"
  fi
  # The header's file part stays inside the file, so a copy runs the same.
  if llvm-objcopy relro relro.copy 2>"$WORK/copy.err"; then pass; else
    fail "aligned $align $pages: llvm-objcopy: $(head -c 200 "$WORK/copy.err")"
  fi
  { ./relro.copy; } 2>/dev/null
  rc=$?
  if [ "$rc" -eq "$want" ]; then pass; else fail "aligned $align $pages: the copy gave $rc"; fi
done <<'CASES'
64|-z common-page-size=0x10000 -z max-page-size=0x10000|139
8192||139
8192|-z common-page-size=0x10000 -z max-page-size=0x10000|0
16384|-z common-page-size=0x10000 -z max-page-size=0x10000|0
CASES

# Without dynamic sections the pad the script leaves after the RELRO end holds
# no GOT head but may hold .data or .bss: a segment that ends in the pad, or
# reaches past it only in .bss, does not end with RELRO data, and no
# PT_GNU_RELRO may reach the data written at run time.
while IFS='|' read -r triple emulation word section fill; do
  asm_obj_for "$triple" static.o <<ASM
  .text
  .globl _start
_start:
  ret
  .section .data.rel.ro,"aw"
  .p2align 6
  $word _start
  $section
counter:
  $fill
ASM
  run_kn -m "$emulation" -z relro static.o -o static
  expect_status 0
  data=$(llvm-readelf -SW static | sed -n "s/.*\\] \\$section  *[A-Z]*  *\\([0-9a-f]*\\) .*/\\1/p")
  relro=$(llvm-readelf -lW static | awk '$1 == "GNU_RELRO" { print $3, $6 }')
  if [ -z "$data" ]; then fail "$emulation: no $section"; elif [ -z "$relro" ]; then pass; else
    # shellcheck disable=SC2086
    set -- $relro
    if [ $((0x$data)) -ge $(($1 + $2)) ] || [ $((0x$data)) -lt $(($1)) ]; then pass; else
      fail "$emulation: PT_GNU_RELRO $relro covers $section at 0x$data"
    fi
  fi
done <<'CASES'
x86_64-pc-linux-gnu|elf_x86_64|.quad|.data|.long 3
x86_64-pc-linux-gnu|elf_x86_64|.quad|.bss|.zero 32
i386-pc-linux-gnu|elf_i386|.long|.data|.long 3
i386-pc-linux-gnu|elf_i386|.long|.bss|.zero 32
CASES

finish
