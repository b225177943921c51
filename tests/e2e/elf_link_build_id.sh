# --build-id notes in a linked program: the digest of the written file, random
# bytes, or the bytes given; the program still runs.
. "$(dirname "$0")/lib.sh"

prog() {
  asm_obj "$1" <<EOF2
  .text
  .globl _start
_start:
  movl \$60, %eax
  movl answer(%rip), %edi
  syscall
  .data
answer:
  .long $2
EOF2
}
prog t.o 42
prog t2.o 43

# build_id FILE: the note's descriptor in hex, as llvm-readelf shows it.
build_id() { llvm-readelf -n "$1" | awk '/Build ID:/ { print $3 }'; }

# Each case: the option, then the descriptor's length in hex digits or its value.
while read -r opt want; do
  run_kn -o t "$opt" t.o
  expect_status 0
  id=$(build_id t)
  case $want in
  [0-9] | [0-9][0-9]) [ "${#id}" -eq "$want" ] && pass || fail "$opt: build ID '$id'" ;;
  *) [ "$id" = "$want" ] && pass || fail "$opt: build ID '$id', expected $want" ;;
  esac
  ./t
  st=$?
  [ "$st" -eq 42 ] && pass || fail "$opt: program exited with $st"
done <<'EOF2'
--build-id 40
--build-id=sha1 40
--build-id=md5 32
--build-id=uuid 32
--build-id=0x0123456789abcdef 0123456789abcdef
--build-id=0x01-23:45 012345
EOF2

# The note goes into the first ELF input whose sections reach the output: a
# raw binary blob or a file read for its symbols only may come first.
printf 'blob' >blob.bin
asm_obj syms.o <<'EOF2'
  .globl from_syms
  from_syms = 0x1234
  .data
  .long 1
EOF2
while read -r first; do
  # shellcheck disable=SC2086
  run_kn -o f --build-id $first -b elf64-x86-64 t.o
  expect_status 0
  expect_empty "$WORK/stderr"
  id=$(build_id f)
  [ "${#id}" -eq 40 ] && pass || fail "$first first: build ID '$id'"
  ./f
  st=$?
  [ "$st" -eq 42 ] && pass || fail "$first first: program exited with $st"
done <<'EOF2'
-b binary blob.bin
-R syms.o
EOF2

# A note placed in a NOLOAD section has no bytes of the file to go to: the
# link says so and leaves what follows in the file (here the section names)
# as it was.
cat >noload.t <<'EOF2'
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  .data : { *(.data) }
  .ids (NOLOAD) : { *(.note.gnu.build-id) }
}
EOF2
run_kn -o nl --build-id -T noload.t t.o
expect_status 0
expect_stderr_has "warning: .note.gnu.build-id section discarded, --build-id ignored."
for name in .text .data .ids .shstrtab .symtab; do
  llvm-readelf -SW nl | grep -q " $name " && pass || fail "NOLOAD note: no section $name"
done
./nl
st=$?
[ "$st" -eq 42 ] && pass || fail "NOLOAD note: program exited with $st"

# Digests are of the file: identical links agree, a changed data byte shows.
run_kn -o a --build-id t.o
run_kn -o b --build-id t.o
run_kn -o c --build-id t2.o
[ "$(build_id a)" = "$(build_id b)" ] && pass || fail "identical links differ"
[ "$(build_id a)" != "$(build_id c)" ] && pass || fail "a changed .data byte left the ID alone"
run_kn -o u1 --build-id=uuid t.o
run_kn -o u2 --build-id=uuid t.o
[ "$(build_id u1)" != "$(build_id u2)" ] && pass || fail "two uuid links agree"

finish
