# Thread-local sections that a script does not name: each goes next to the
# output sections that already hold thread-local data, the other orphans go
# past them, and zero-filled ones that follow one another get storage of
# their own, so the program has one TLS segment and its variables keep their
# values. A relocatable link keeps them together too.
. "$(dirname "$0")/lib.sh"

# The program: an initialized and two zero-filled thread-local variables, with
# ordinary zero-filled data between them when each has a section of its own.
cat >t.c <<'C'
int printf(const char *, ...);
void exit(int);
__thread int ti = 5;
int za;
__thread int ta;
int zb[4];
__thread int tb;
static void bump(int *p, int by) { *p += by; }
void _start(void) {
  bump(&ta, 1);
  bump(&tb, 2);
  bump(&za, 3);
  bump(&zb[3], 4);
  printf("%d %d %d %d %d\n", ti, ta, tb, za, zb[3]);
  exit(0);
}
C

# The thread-local data goes into .data; .tbss is left to orphan placement,
# with or without a .bss statement for the other zero-filled data.
cat >with_bss.ld <<'L'
SECTIONS {
  . = SIZEOF_HEADERS + 0x400000;
  .text : { *(.text .text.*) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) *(.tdata .tdata.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
}
L
cat >no_bss.ld <<'L'
SECTIONS {
  . = SIZEOF_HEADERS + 0x400000;
  .text : { *(.text .text.*) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) *(.tdata .tdata.*) }
}
L

# Only .tbss is named: the initialized thread-local data goes before it.
cat >tbss_only.ld <<'L'
SECTIONS {
  . = SIZEOF_HEADERS + 0x400000;
  .text : { *(.text .text.*) }
  . = ALIGN(0x1000);
  .data : { *(.data .data.*) }
  .tbss : { *(.tbss .tbss.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
}
L

# The same with segments of the script's own: the initialized data goes into
# the TLS segment too.
cat >tbss_phdrs.ld <<'L'
PHDRS { hdr PT_PHDR PHDRS; interp PT_INTERP; text PT_LOAD FILEHDR PHDRS; data PT_LOAD;
        dyn PT_DYNAMIC; tls PT_TLS; }
SECTIONS {
  . = SIZEOF_HEADERS + 0x400000;
  .interp : { *(.interp) } :text :interp
  .text : { *(.text .text.*) } :text
  . = ALIGN(0x1000);
  .dynamic : { *(.dynamic) } :data :dyn
  .data : { *(.data .data.*) } :data
  .tbss : { *(.tbss .tbss.*) } :data :tls
  .bss : { *(.bss .bss.*) *(COMMON) } :data
}
L

# sections FILE: the allocated sections' names in header order, on one line.
sections() {
  llvm-readelf -SW "$1" | awk '/^ *\[ *[0-9]+\]/ && / W?AT? / { sub(/^ *\[ *[0-9]+\] */, ""); printf "%s ", $1 }'
}

# tls_segment FILE: the sections of the TLS segment.
tls_segment() {
  llvm-readelf -lW "$1" | awk '/Segment Sections/ { on = 1; next } on' | grep -E '\.tbss' |
    sed 's/^ *[0-9]* *//'
}

# Each case: script, section flag, the TLS segment's sections.
cases='with_bss -fno-data-sections .data .tbss
no_bss -fno-data-sections .data .tbss
with_bss -fdata-sections .data .tbss.ta .tbss.tb
no_bss -fdata-sections .data .tbss.ta .tbss.tb
tbss_only -fno-data-sections .tdata .tbss
tbss_only -fdata-sections .tdata.ti .tbss
tbss_phdrs -fno-data-sections .tdata .tbss'

# check_arch TAG KN-FLAGS LIBC LOADER LIBDIR CLANG-FLAGS
check_arch() {
  tag=$1 flags=$2 libc=$3 loader=$4 libdir=$5 cflags=$6
  while read -r script split tls; do
    prog="$script$split$tag"
    c_obj "$prog.o" -O0 -fno-pic -fno-common "$split" $cflags <t.c
    run_kn $flags -T "$script.ld" -o "$prog" "$prog.o" "$libc" --dynamic-linker "$loader" \
      -rpath-link "$libdir"
    expect_status 0
    expect_empty "$WORK/stderr"
    if [ -x "$prog" ]; then
      got=$("./$prog")
      [ "$got" = "5 1 2 3 4" ] && pass || fail "$prog printed '$got'"
    else
      fail "$prog was not made"
    fi
    got=$(tls_segment "$prog")
    [ "$got" = "$tls " ] && pass || fail "$prog: TLS segment '$got', expected '$tls '"

    # The relocatable link: the thread-local sections stay together, after
    # the .data that holds the initialized ones.
    run_kn $flags -r -T "$script.ld" -o "r$prog.o" "$prog.o"
    expect_status 0
    order=$(sections "r$prog.o" | grep -oE '(\.data )?(\.t(data|bss)[.a-z]* )+')
    [ "$order" = "$tls " ] && pass || fail "r$prog.o: sections $(sections "r$prog.o")"
  done <<EOF
$cases
EOF
}

check_arch 64 "" /lib/x86_64-linux-gnu/libc.so.6 /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu ""
if [ -f /usr/lib32/libc.so.6 ] && [ -e /lib/ld-linux.so.2 ]; then
  check_arch 32 "-m elf_i386" /usr/lib32/libc.so.6 /lib/ld-linux.so.2 /usr/lib32 --target=i386-linux-gnu
fi

# With memory regions, where the section before .tbss is in another one: the
# initialized data goes into .tbss's region, as if the script named it there.
cat >regions.ld <<'L'
MEMORY { rom (rx) : ORIGIN = 0x400000, LENGTH = 4M
         ram (rw) : ORIGIN = 0x800000, LENGTH = 4M }
SECTIONS {
  .text : { *(.text .text.*) } > rom
  TDATA
  .tbss : { *(.tbss .tbss.*) } > ram
  .data : { *(.data .data.*) } > ram
  .bss : { *(.bss .bss.*) *(COMMON) } > ram
}
L
sed 's/TDATA//' regions.ld >orphan_regions.ld
sed 's/TDATA/.tdata : { *(.tdata .tdata.*) } > ram/' regions.ld >named_regions.ld
c_obj regions.o -O0 -fno-pic -fno-common <t.c
for script in orphan_regions named_regions; do
  run_kn -T "$script.ld" -o "$script" regions.o /lib/x86_64-linux-gnu/libc.so.6 \
    --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link /lib/x86_64-linux-gnu
  expect_status 0
done
cmp -s orphan_regions named_regions && pass || fail "orphan_regions differs from named_regions"

finish
