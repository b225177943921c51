#!/bin/sh
# i386 Linux a.out links with the i386linux emulation: an ELF object linked
# into QMAGIC, NMAGIC and OMAGIC programs whose contents match the same link
# written as raw binary, -Ttext, and a.out objects linked finally and with -r.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }

# expect_words FILE OFFSET WORD...: the little-endian 32-bit words at OFFSET.
expect_words() {
  file=$1 off=$2
  shift 2
  got=$(python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
print(" ".join(hex(w) for w in struct.unpack_from("<%dI" % int(sys.argv[3]), d, int(sys.argv[2], 0))))' \
    "$file" "$off" $# 2>&1)
  want=$(for w in "$@"; do printf '0x%x ' "$w"; done)
  if [ "$got " = "$want" ]; then pass; else fail "$file at $off: expected $want, got $got"; fi
}

# same WHAT GOT WANT
same() {
  if [ "$2" = "$3" ]; then pass; else fail "$1: got '$2', want '$3'"; fi
}

cat >prog.s <<'EOF'
        .text
        .globl _start
_start: movl $msg, %eax
        call helper
        movl %eax, buf
        ret
helper: ret
        .data
msg:    .asciz "hello"
        .long _start
        .comm buf, 64, 4
EOF
llvm-mc -triple i386-linux-gnu -filetype=obj -relax-relocations=false prog.s -o prog.o || exit 1

# Demand paged (the default) is QMAGIC: the 32 header bytes are counted in the
# text, which starts at 0x1020 and fills its page; the data starts on the next
# page and the common buffer lies in the data page's padding.
run_kn -m i386linux prog.o -o prog
expect_status 0
expect_words prog 0 0x6400cc 0x1000 0x1000 0 0x6c 0x1020 0 0
# movl $msg with msg at 0x2000, the call reaching helper at 0x1030, buf at
# 0x2010 (a.out sections are 8-byte aligned on i386).
expect_words prog 32 0x2000b8 0x0006e800 0x10a30000 0xc3000020

# The program's contents are the link's: written as raw binary from the ELF
# object and from the a.out program taken as an input, they agree.
cat >bin.ld <<'EOF'
SECTIONS { .text 0x1020 : { *(.text) } .data 0x2000 : { *(.data) } .bss ALIGN(8) : { *(.bss) *(COMMON) } }
EOF
run_kn -m elf_i386 prog.o -T bin.ld --oformat binary -o want.bin
expect_status 0
run_kn -m elf_i386 prog -T bin.ld --oformat binary -o got.bin
expect_status 0
if cmp -s -n "$(wc -c <want.bin)" want.bin got.bin; then pass; else
  fail "the a.out program's contents differ from the raw binary link"
fi

# -n is NMAGIC and -N is OMAGIC: the text at address 0 and file offset 32,
# rounded to 8 bytes; the data on the next page for NMAGIC, right after the
# text for OMAGIC, grown up to the bss.
run_kn -m i386linux -n prog.o -o progn
expect_status 0
expect_words progn 0 0x640108 0x18 0x10 0x40 0x6c 0 0 0
expect_words progn 32 0x1000b8 0x0006e800 0x10a30000
run_kn -m i386linux -N prog.o -o progo
expect_status 0
expect_words progo 0 0x640107 0x18 0x10 0x40 0x6c 0 0 0
expect_words progo 32 0x18b8 0x0006e800 0x28a30000

# -Ttext names where the header goes: the text itself starts 32 bytes later.
run_kn -m i386linux -Ttext 0x1000 prog.o -o progt
expect_status 0
expect_words progt 20 0x1020

# a.out objects: main calls _foo (pc-relative, its field holding -(address + 4)
# as a.out keeps it) and takes the address of _bar; foo.o defines both.
cat >main.desc <<'EOF'
text e8 fb ff ff ff b8 00 00 00 00 c3 90
data 00 00 00 00
sym _start 5 0
sym _foo 1 0
sym _bar 1 0
trel 1 1 pcrel extern
trel 6 2 extern
drel 0 0 extern
EOF
cat >foo.desc <<'EOF'
text c3 90 90 90
data 2a 00 00 00
sym _foo 5 0
sym _bar 7 4
EOF
mkobj main.o <main.desc
mkobj foo.o <foo.desc
run_kn -m i386linux main.o foo.o -o m
expect_status 0
expect_words m 32 0x0007e8 0x2004b800 0x90c30000 0x909090c3
expect_words m 4096 0x1020 0x2a

# -r keeps the relocations, the inputs' areas one after the other; entries for
# symbols that are now defined become section entries with the address added.
run_kn -m i386linux -r main.o foo.o -o both.o
expect_status 0
expect_words both.o 0 0x640107 0x10 0x8 0 0x3c 0 0x10 0x8
# call _foo: a text entry (index 4), pc-relative, length 2, the field now
# -(1 + 4) + 0xc; movl $_bar: a data entry, the field 0x14 where foo's data went.
expect_words both.o 32 0x0007e8 0x0014b800 0x90c30000
expect_words both.o 56 1 0x05000004 6 0x04000006
# Linked on its own, the -r object gives the text and data of the direct link.
run_kn -m i386linux both.o -o m2
expect_status 0
if cmp -s -i 32 -n 8160 m m2; then pass; else fail "the link of the -r object differs from the direct link"; fi

# -Ur builds a constructor set in the data and writes the linker's own
# relocation for its element after the inputs' (none here): a text entry at
# data offset 8, the element's offset 2 in the field. Linked finally, the
# element holds its text address.
printf 'text c3 90 90 90\ndata 00 00 00 00\nsym _start 5 0\nsym ___CTOR_LIST__ 0x17 2\n' |
  mkobj ctor.o
run_kn -m i386linux -Ur ctor.o -o ctor.r
expect_status 0
expect_words ctor.r 0 0x640107 8 0x10 0 0x24 0 0 8
expect_words ctor.r 40 0 1 2 0 8 0x04000004
run_kn -m i386linux ctor.r -o ctor
expect_status 0
expect_words ctor 0x1000 0 1 0x1022 0

# Elements in the data, the bss and the text of two objects, and an absolute
# one: the -Ur object holds each field as an address of its own layout, so the
# program made from it holds the elements of the direct link, not addresses
# short by where its data and bss begin.
printf 'text c3 90 90 90\ndata 11 22 33 44\nbss 8\nsym _start 5 0
sym ___CTOR_LIST__ 0x17 2\nsym ___CTOR_LIST__ 0x19 6\nsym ___CTOR_LIST__ 0x1b 0xa
sym ___CTOR_LIST__ 0x15 0x1234\n' | mkobj sets1.o
printf 'text 90 90 c3 c3\ndata 55 66 77 88\nsym _f 5 0
sym ___CTOR_LIST__ 0x17 3\nsym ___CTOR_LIST__ 0x19 4\n' | mkobj sets2.o
run_kn -m i386linux sets1.o sets2.o -o sets
expect_status 0
expect_words sets 0x1000 0x44332211 0x88776655 6 0x1022 0x2002 0x202a 0x1234 0x1027 0x2004 0
run_kn -m i386linux -Ur sets1.o sets2.o -o sets.r
expect_status 0
run_kn -m i386linux sets.r -o sets2
expect_status 0
expect_words sets2 0x1000 0x44332211 0x88776655 6 0x1022 0x2002 0x202a 0x1234 0x1027 0x2004 0
# The same set built by -Ur into ELF: each element gets a relocation of its
# own in .rel.data, and the program linked from the object holds the elements
# of the direct link.
run_kn -m elf_i386 -Ur sets2.o -o sets_elf.r
expect_status 0
same "relocations" "$(llvm-readelf -rW sets_elf.r | awk '/R_386_32/ { print $1, $5 }' | tr '\n' ' ')" \
  "00000008 .text 0000000c .data "
run_kn -m elf_i386 -e 0 sets2.o -o sets_elf
expect_status 0
run_kn -m elf_i386 -e 0 sets_elf.r -o sets_elf2
expect_status 0
same ".data" "$(llvm-objdump -s -j .data sets_elf2 | tail -n +4)" "$(llvm-objdump -s -j .data sets_elf | tail -n +4)"
# An absolute element names no symbol: its relocation has symbol 0 and the
# value in the field, and the link says nothing of it.
run_kn -m elf_i386 -Ur sets1.o -o sets_abs.r
expect_status 0
expect_empty "$WORK/stderr"
same "absolute element" "$(llvm-readelf -rW sets_abs.r | awk '$1 == "00000014" { print $2, $3 }')" \
  "00000001 R_386_32"
run_kn -m elf_i386 -e 0 sets1.o -o sets_abs
expect_status 0
run_kn -m elf_i386 -e 0 sets_abs.r -o sets_abs2
expect_status 0
same ".data" "$(llvm-objdump -s -j .data sets_abs2 | tail -n +4)" "$(llvm-objdump -s -j .data sets_abs | tail -n +4)"

# An archive of a.out members with a BSD symbol index: the member defining the
# undefined _foo comes in, the one defining only _unused stays out.
cat >unused.desc <<'EOF'
text c3
sym _unused 5 0
EOF
mkobj unused.o <unused.desc
mkobj --archive libfoo.a foo.o unused.o
run_kn -m i386linux main.o -L. -lfoo -o ma -M
expect_status 0
if grep -q 'libfoo.a(foo.o)' "$WORK/stdout"; then pass; else fail "foo.o was not loaded"; fi
if grep -q 'libfoo.a(unused.o)' "$WORK/stdout"; then fail "unused.o was loaded"; else pass; fi
if cmp -s m ma; then pass; else fail "the archive link differs from the direct link"; fi

# A warning entry names its text and, in the next entry, the symbol it is
# for: a referenced symbol brings the warning. As the last entry it is ignored.
printf 'text e8 fb ff ff ff c3\nsym _start 5 0\nsym _old 1 0\ntrel 1 1 pcrel extern\n' | mkobj wm.o
printf 'text c3\nsym _old 5 0\nsym old_is_deprecated 0x1e 0\nsym _old 1 0\n' | mkobj wd.o
printf 'text c3\nsym _old 5 0\nsym last_warning 0x1e 0\n' | mkobj wl.o
run_kn -m i386linux wm.o wd.o -o warned
expect_status 0
expect_stderr_has "warning: old_is_deprecated"
run_kn -m i386linux wm.o wl.o -o unwarned
expect_status 0
expect_empty "$WORK/stderr"

finish
