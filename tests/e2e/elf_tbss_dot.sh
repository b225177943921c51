# Dot after zero-filled thread-local output sections: one that would share
# storage with the one before starts past it, while dot stays where it would
# have started; one that the script's address or a move of dot puts elsewhere
# starts a run of its own. The sections after them go where the script said.
. "$(dirname "$0")/lib.sh"

asm_obj t.o <<'S'
.globl _start
.text
_start:
  ret
.section .tbss,"awT",@nobits
.zero 16
.section .tbss2,"awT",@nobits
.zero 16
.data
.quad 1
S

# Each case: name|what goes between .tbss and .tbss2|the address given to
# .tbss2|the addresses .tbss2 and .data get (.tbss is at 0x401000).
cases='adjacent|||0x401010 0x401000
moved|. = . + 0x2000;||0x403000 0x403000
inside|. = . + 8;||0x401010 0x401008
address||0x405000|0x405000 0x405000'

# addr FILE SECTION: the section's address.
addr() {
  llvm-readelf -SW "$1" | sed 's/^ *\[ *[0-9]*\] *//' |
    awk -v s="$2" '$1 == s { sub(/^0*/, "", $3); print "0x" $3 }'
}

while IFS='|' read -r name between address want; do
  cat >"$name.ld" <<L
SECTIONS {
  . = 0x400000 + SIZEOF_HEADERS;
  .text : { *(.text) }
  . = ALIGN(0x1000);
  .tbss : { *(.tbss) }
  $between
  .tbss2 $address : { *(.tbss2) }
  .data : { *(.data) }
}
L
  run_kn -T "$name.ld" -o "$name" t.o
  expect_status 0
  got="$(addr "$name" .tbss2) $(addr "$name" .data)"
  [ "$got" = "$want" ] && pass || fail "$name: .tbss2 and .data at $got, expected $want"
done <<EOF
$cases
EOF

finish
