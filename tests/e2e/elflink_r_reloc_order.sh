#!/bin/sh
# A relocatable link relocates each input file at its first section in output
# order, which need not be the order of the files within every output section:
# a property note of the second file goes ahead of .text and brings that file
# first, and a script can put the second file's .eh_frame ahead of the first's. The joined object's relocation sections
# still list their records by ascending offset, so that a later link reads its
# .eh_frame (and builds the .eh_frame_hdr table) without complaint, and the
# program runs.
. "$(dirname "$0")/lib.sh"

cat >a.c <<'C'
int fa(int x) { return x + 1; }
C
cat >b.c <<'C'
int fa(int);
int fb(int x) { return fa(x) * 2; }
C
cat >swap.ld <<'LD'
SECTIONS {
  .text : { *(.text .text.*) }
  .eh_frame : { b.o(.eh_frame) *(.eh_frame) }
}
LD

# relocs_ascending FILE: every relocation section of FILE is in offset order
# (the offsets are printed with a fixed width, so they compare as text).
relocs_ascending() {
  llvm-readelf -rW "$1" | awk '
    /^Relocation section/ { name = $3; prev = ""; next }
    NF >= 3 && $1 ~ /^[0-9a-f]+$/ {
      off = $1 ""
      if (off < prev) { print name; bad = 1 }
      prev = off
    }
    END { exit bad }'
}

# One row per target: the emulation, clang's flags, and the exit of _start.
while read -r emul cflags exit_asm; do
  [ "$emul" = elf_i386 ] && triple=i386-pc-linux-gnu || triple=x86_64-pc-linux-gnu
  c_obj a.o $cflags -O1 -fasynchronous-unwind-tables <a.c
  printf '  .text\n  .globl _start\n_start:\n  call start_main\n%s\n' "$(echo "$exit_asm" | tr ';' '\n')" |
    asm_obj_for "$triple" start.o
  c_obj main.o $cflags -O1 -fno-pic <<'C'
int fb(int);
int start_main(void) { return fb(20); }
C
  for how in note script; do
    if [ $how = note ]; then
      c_obj b.o $cflags -O1 -fasynchronous-unwind-tables -fcf-protection=full <b.c
      llvm-readelf -S b.o | grep -q '\.note\.gnu\.property' || fail "$emul: b.o has no property note"
      script=
    else
      c_obj b.o $cflags -O1 -fasynchronous-unwind-tables <b.c
      script="-T swap.ld"
    fi
    # The script comes last, so that its b.o does not become the first input.
    run_kn -m "$emul" -r -o ab.o a.o b.o $script
    expect_status 0
    bad=$(relocs_ascending ab.o) && pass || fail "$emul $how: out of offset order: $bad"
    run_kn -m "$emul" --eh-frame-hdr -o prog start.o main.o ab.o
    expect_status 0
    [ -s "$WORK/stderr" ] && fail "$emul $how: final link said: $(head -c 300 "$WORK/stderr")" || pass
    llvm-readelf -u prog | grep -q '^ *fde_count: [1-9]' && pass || fail "$emul $how: no search table"
    ./prog
    code=$?
    [ "$code" -eq 42 ] && pass || fail "$emul $how: prog exited with $code, not 42"
  done
done <<'ROWS'
elf_x86_64 -fno-pic movl %eax,%edi;movl $60,%eax;syscall
elf_i386 -m32 movl %eax,%ebx;movl $1,%eax;int $0x80
ROWS

finish
