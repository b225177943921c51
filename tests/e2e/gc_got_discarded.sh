#!/bin/sh
# A GOT load of a symbol whose section --gc-sections drops leaves its GOT slot
# unfilled, and that is no internal fault: from a section that pretends the
# symbol is still there (debugging data) the position-independent link
# succeeds; from a loaded section it fails naming the reference. On both x86
# targets, and never with an assertion.
. "$(dirname "$0")/lib.sh"

# name | triple | emulation | loader | GOT load | section of the load | status
while IFS='|' read -r name triple emulation loader load section expected; do
  {
    echo '  .text'
    echo '  .globl _start'
    echo '_start: ret'
    echo '  .section .text.dead,"ax",@progbits'
    echo '  .globl dead'
    echo 'dead: ret'
    echo "  .section $section"
    echo "  $load"
  } | asm_obj_for "$triple" "$name.o"
  run_kn -m "$emulation" -pie --gc-sections --dynamic-linker "$loader" -o "$name" "$name.o"
  expect_status "$expected"
  if grep -q 'assertion fail' "$WORK/stderr"; then fail "$name: $(cat "$WORK/stderr")"; else pass; fi
  if [ "$expected" -ne 0 ]; then
    expect_stderr "\`dead' referenced in section \`.note.ref' of $name.o: defined in discarded section \`.text.dead' of $name.o"
  fi
done <<'T'
x86-64-debug|x86_64-pc-linux-gnu|elf_x86_64|/lib64/ld-linux-x86-64.so.2|movq dead@GOTPCREL(%rip), %rax|.debug_ref,"",@progbits|0
x86-64-note|x86_64-pc-linux-gnu|elf_x86_64|/lib64/ld-linux-x86-64.so.2|movq dead@GOTPCREL(%rip), %rax|.note.ref,"a",@note|1
i386-debug|i386-pc-linux-gnu|elf_i386|/lib/ld-linux.so.2|movl dead@GOT(%ebx), %eax|.debug_ref,"",@progbits|0
i386-note|i386-pc-linux-gnu|elf_i386|/lib/ld-linux.so.2|movl dead@GOT(%ebx), %eax|.note.ref,"a",@note|1
T

finish
