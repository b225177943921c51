# Scripts that place the thread-local sections: when they follow one another
# the program gets one TLS segment and runs; when the script puts other
# sections between them the link stops with an error naming the sections
# and leaves no output. A relocatable link of the same shape is no program
# and keeps the script's order.
. "$(dirname "$0")/lib.sh"

cat >t.c <<'C'
int printf(const char *, ...);
void exit(int);
__thread int ta = 5;
__thread int tb;
int plain = 7;
int zero[64];
void _start(void) {
  tb += 3;
  zero[63] = 2;
  printf("%d %d %d %d\n", ta, tb, plain, zero[63]);
  exit(0);
}
C

# script NAME BODY: a script with the program's own and dynamic sections
# placed first, then BODY.
script() {
  cat >"$1.ld" <<L
SECTIONS {
  . = SIZEOF_HEADERS + 0x400000;
  .text : { *(.text .text.*) }
  .dynamic : { *(.dynamic) }
  .got : { *(.got) }
  .got.plt : { *(.got.plt) }
  . = ALIGN(0x1000);
  $2
}
L
}
script adjacent '.data : { *(.data) *(.tdata) } .tbss : { *(.tbss) } .bss : { *(.bss) *(COMMON) }'
script data_between '.tdata : { *(.tdata) } .data : { *(.data) } .tbss : { *(.tbss) } .bss : { *(.bss) *(COMMON) }'
script bss_between '.data : { *(.data) *(.tdata) } .bss : { *(.bss) *(COMMON) } .tbss : { *(.tbss) }'
script tbss_in_bss '.tdata : { *(.tdata) } .data : { *(.data) } .bss : { *(.tbss) *(.bss) *(COMMON) }'

# Each split script: the two thread-local sections the message names and
# the section between them.
split_cases='data_between .tdata .tbss .data
bss_between .data .tbss .bss
tbss_in_bss .tdata .bss .data'

# check_arch TAG KN-FLAGS LIBC LOADER LIBDIR CLANG-FLAGS
check_arch() {
  tag=$1 flags=$2 libc=$3 loader=$4 libdir=$5
  c_obj "t$tag.o" -O1 -fno-pic $6 <t.c
  link() {
    run_kn $flags -T "$1.ld" -o "$2" "t$tag.o" "$libc" --dynamic-linker "$loader" -rpath-link "$libdir"
  }

  link adjacent "adjacent$tag"
  expect_status 0
  if [ -x "adjacent$tag" ]; then
    got=$("./adjacent$tag")
    [ "$got" = "5 3 7 2" ] && pass || fail "adjacent$tag printed '$got'"
  else
    fail "adjacent$tag was not made"
  fi
  llvm-readelf -lW "adjacent$tag" | grep -A40 'Segment Sections' | grep -Eq '^ +[0-9]+ +\.data \.tbss $' &&
    pass || fail "adjacent$tag: the TLS segment is not .data and .tbss"

  while read -r name first second between; do
    link "$name" "$name$tag"
    expect_status 1
    expect_stderr "kn: $name$tag: TLS sections \`$first' and \`$second' are not adjacent: \`$between' lies between them"
    grep -q assertion "$WORK/stderr" && fail "$name$tag: assertion reported" || pass
    expect_no_file "$name$tag"
  done <<EOF
$split_cases
EOF

  run_kn $flags -r -T data_between.ld -o "r$tag.o" "t$tag.o"
  expect_status 0
  expect_empty "$WORK/stderr"
  order=$(llvm-readelf -SW "r$tag.o" | grep -oE '\.(tdata|data|tbss) ' | tr -d '\n')
  [ "$order" = ".tdata .data .tbss " ] && pass || fail "r$tag.o section order: $order"
}

check_arch 64 "" /lib/x86_64-linux-gnu/libc.so.6 /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu ""
if [ -f /usr/lib32/libc.so.6 ] && [ -e /lib/ld-linux.so.2 ]; then
  check_arch 32 "-m elf_i386" /usr/lib32/libc.so.6 /lib/ld-linux.so.2 /usr/lib32 --target=i386-linux-gnu
fi

finish
