# A freestanding static program linked with the default script runs; its first
# load segment starts at the emulation's text address and holds the headers.
. "$(dirname "$0")/lib.sh"

asm_obj t.o <<'EOF2'
  .text
  .globl _start
_start:
  movl $60, %eax
  movl answer(%rip), %edi
  syscall
  .data
answer:
  .long 42
EOF2

# first_load FILE: the file offset, address and file size of the first PT_LOAD.
first_load() { llvm-readelf -lW "$1" | awk '$1 == "LOAD" { print $2, $3, $5; exit }'; }
# phdrs_end FILE: the file offset where the program headers end.
phdrs_end() {
  llvm-readelf -hW "$1" | awk -F: '
    /Start of program headers/ { split($2, a, " "); off = a[1] }
    /Size of program headers/ { split($2, a, " "); size = a[1] }
    /Number of program headers/ { n = $2 + 0 }
    END { print off + size * n }'
}
# expect_first_load FILE ADDRESS: the first load segment starts at the file's
# start and at ADDRESS, and holds the file and program headers.
expect_first_load() {
  set -- "$1" "$2" $(first_load "$1") - - -
  if [ "$3" = 0x000000 ] && [ "$4" = "$2" ] && [ $(($5)) -ge "$(phdrs_end "$1")" ]; then pass; else
    fail "$1: first load (offset, address, size) is $3 $4 $5"
  fi
}

run_kn -o t t.o
expect_status 0
if [ -x t ]; then
  ./t
  st=$?
  if [ "$st" -eq 42 ]; then pass; else fail "./t exited with $st, expected 42"; fi
else
  fail "no executable t"
fi
expect_first_load t 0x0000000000400000

# The i386 emulation writes its first load at 0x08048000, and the program runs.
llvm-mc -filetype=obj -relax-relocations=false -triple=i386-pc-linux-gnu -o t32.o <<'EOF2'
  .text
  .globl _start
_start:
  movl $1, %eax
  movl $42, %ebx
  int $0x80
EOF2
run_kn -m elf_i386 -o t32 t32.o
expect_status 0
expect_first_load t32 0x08048000
./t32
st=$?
if [ "$st" -eq 42 ]; then pass; else fail "./t32 exited with $st, expected 42"; fi

finish
