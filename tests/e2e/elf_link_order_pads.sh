# Sections with SHF_LINK_ORDER follow the sections they are linked to, also
# when the linker pads between them: alignment gaps between inputs of
# different alignments, and moves of "." in the script. The pads hold the
# section's fill; a real unordered input is still refused.
. "$(dirname "$0")/lib.sh"

# Three functions, and an entry for each in fnmeta, written in the reverse
# order with alignments 8, 32 and 16.
asm_obj m.o <<'EOF'
  .section .text.f1,"ax",@progbits
  .globl f1
f1: ret
  .section .text.f2,"ax",@progbits
  .p2align 4
  .globl f2
f2: ret
  .section .text.f3,"ax",@progbits
  .p2align 2
  .globl f3
f3: ret
  .section fnmeta,"ao",@progbits,.text.f3
  .p2align 3
  .quad f3
  .section fnmeta,"ao",@progbits,.text.f2,unique,2
  .p2align 5
  .quad f2
  .section fnmeta,"ao",@progbits,.text.f1,unique,1
  .p2align 4
  .quad f1
EOF
# Exits 0 when the entries come in the order of their functions, with only
# fill between them.
c_obj c.o -O1 -fno-pic -ffreestanding -fno-stack-protector <<'EOF'
typedef unsigned long word;
extern const word __start_fnmeta[], __stop_fnmeta[];
void f1(void), f2(void), f3(void);

static int check(void) {
  const word expected[] = {(word)f1, (word)f2, (word)f3};
  int n = 0;
  for (const word *p = __start_fnmeta; p < __stop_fnmeta; p++) {
    if (*p == 0 || *p == 0xaaaaaaaaaaaaaaaaul)
      continue;
    if (n == 3 || *p != expected[n])
      return 10 + n;
    n++;
  }
  return n == 3 ? 0 : 20 + n;
}

void _start(void) {
  __asm__ volatile("syscall" : : "a"(60), "D"(check()));
  __builtin_unreachable();
}
EOF
cat > moves.t <<'EOF'
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text .text.*) }
  fnmeta : { __start_fnmeta = .; . += 8; *(fnmeta) . = ALIGN(64); __stop_fnmeta = .; } =0xaaaaaaaa
}
EOF

# name | script option
while IFS='|' read -r name script; do
  run_kn $script -o "$name" c.o m.o
  expect_status 0
  if [ -x "$name" ]; then
    ./"$name"
    st=$?
    if [ "$st" -eq 0 ]; then pass; else fail "$name: the check exited with $st"; fi
  else
    fail "$name: no executable"
  fi
done <<'EOF'
default|
moves|-T moves.t
EOF

# One byte each, linked to sections of alignments 1, 16 and 4, in the reverse order.
asm_obj a.o <<'EOF'
  .globl _start
  .section .text.f1,"ax",@progbits
_start: ret
  .section .text.f2,"ax",@progbits
  .p2align 4
  ret
  .section .text.f3,"ax",@progbits
  .p2align 2
  ret
  .section .meta,"ao",@progbits,.text.f3
  .p2align 2
  .byte 0x33
  .section .meta,"ao",@progbits,.text.f2,unique,2
  .p2align 4
  .byte 0x22
  .section .meta,"ao",@progbits,.text.f1,unique,1
  .byte 0x11
EOF
cat > fill.t <<'EOF'
SECTIONS {
  . = 0x400000;
  .text : { *(.text .text.*) }
  .meta : { *(.meta) } =0xaaaaaaaa
}
EOF
# CONSTRUCTORS builds nothing in an ELF link: the inputs are still sorted in the layout.
sed 's/\*(.meta)/*(.meta) CONSTRUCTORS/' fill.t >ctors.t

# meta_bytes FILE: the bytes of FILE's .meta in hex.
meta_bytes() {
  llvm-objcopy --dump-section ".meta=$1.meta" "$1" "$1.copy" &&
    od -An -v -tx1 "$1.meta" | tr -d ' \n'
}
z15=000000000000000000000000000000
a15=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
# name | options | the bytes of .meta: sorted, or under -r as the inputs came
while IFS='|' read -r name options bytes; do
  run_kn $options -o "$name" a.o
  expect_status 0
  got=$(meta_bytes "$name")
  if [ "$got" = "$bytes" ]; then pass; else fail "$name: .meta holds $got, expected $bytes"; fi
done <<EOF
bytes-default||11${z15}2200000033
bytes-fill|-T fill.t|11${a15}22aaaaaa33
bytes-ctors|-T ctors.t|11${a15}22aaaaaa33
bytes-r|-r|33${z15}2211
EOF

# A section of the same name without SHF_LINK_ORDER, or data the script puts
# there, is an unordered section beside the ordered ones.
asm_obj u.o <<'EOF'
  .section .meta,"a",@progbits
  .byte 0x44
EOF
cat > data.t <<'EOF'
SECTIONS { . = 0x400000; .text : { *(.text .text.*) } .meta : { *(.meta) BYTE(7) } }
EOF
# name | options | message
while IFS='|' read -r name options message; do
  run_kn $options -o "$name" a.o
  expect_status 1
  expect_stderr "$message"
  expect_no_file "$name"
done <<'EOF'
unordered-input|u.o|kn: .meta has both ordered [`.meta' in a.o] and unordered [`.meta' in u.o] sections
unordered-data|-T data.t|kn: .meta has both ordered and unordered sections
EOF

finish
