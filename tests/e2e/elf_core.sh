# A Linux core file of a program linked by kn, read through the library: its
# signal, process, command and register sections against what llvm-readelf
# finds in its notes. Skipped where the machine writes no core files here.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"

case $(cat /proc/sys/kernel/core_pattern 2>/dev/null) in
core | core.*) ;;
*) echo "skipped: core files are not written into the working folder"; exit 0 ;;
esac

asm_obj crash.o <<'EOF2'
  .text
  .globl _start
_start:
  xorl %eax, %eax
  movq (%rax), %rax
EOF2
run_kn -o crash crash.o
expect_status 0

(ulimit -c unlimited 2>/dev/null && exec ./crash) 2>/dev/null &
pid=$!
wait $pid 2>/dev/null
core=$(ls core core.* 2>/dev/null | head -n 1)
if [ -z "$core" ]; then
  echo "skipped: the program left no core file"
  exit 0
fi

"$XOFDUMP" -c "$core" > dump || fail "xofdump cannot read $core"
expect_line dump "core elf64-x86-64"
expect_line dump "signal 11"
expect_line dump "pid $pid"
expect_line dump "program crash"
expect_line dump "command ./crash"

# Section SIZE: the size xofdump gives the section.
size_of() { awk -v n="$1" '$1 == n { print $2; exit }' dump; }
# Note size OWNER TYPE: the data size of the first such note, in decimal.
note_size() {
  llvm-readelf --notes "$core" | awk -v o="$1" -v t="$2" '$1 == o && $3 == t { print $2; exit }' |
    { read -r hex && printf '%d\n' "$hex"; }
}

# The registers of the one thread lie inside its status note.
[ "$(size_of .reg)" = 216 ] && pass || fail ".reg has $(size_of .reg) bytes"
[ "$(size_of .reg/$pid)" = 216 ] && pass || fail "no .reg/$pid of 216 bytes"
for pair in ".reg2 CORE NT_FPREGSET" ".auxv CORE NT_AUXV" ".reg-xstate LINUX NT_X86_XSTATE"; do
  set -- $pair
  want=$(note_size "$2" "$3")
  [ -n "$want" ] && [ "$(size_of "$1")" = "$want" ] && pass ||
    fail "$1 has $(size_of "$1") bytes, the $3 note $want"
done

# Every loaded segment became a section ("load1" on), the notes one "note0".
[ -n "$(size_of note0)" ] && pass || fail "no note0 section"
loads=$(llvm-readelf -l "$core" | grep -c '^  LOAD')
[ "$(grep -c '^load[0-9]' dump)" -ge "$loads" ] && pass || fail "fewer load sections than $loads"
finish
