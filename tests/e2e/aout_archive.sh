#!/bin/sh
# Which members of an a.out archive a link loads: a definition of a common
# symbol stays out, a common in a member makes an undefined symbol common (the
# largest size wins) without loading it, and only weak definitions are loaded
# for an undefined symbol but not for a common one.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }

# expect_word FILE OFFSET WORD: the little-endian 32-bit word at OFFSET.
expect_word() {
  got=$(python3 -c 'import struct, sys
print(hex(struct.unpack_from("<I", open(sys.argv[1], "rb").read(), int(sys.argv[2]))[0]))' "$1" "$2")
  if [ "$got" = "$3" ]; then pass; else fail "$1 at $2: $got, not $3"; fi
}

# main.o: _u and _u2 undefined, _c common of 8 bytes.
printf 'text c3 90 90 90\nsym _start 5 0\nsym _u 1 0\nsym _u2 1 0\nsym _c 1 8\n' | mkobj main.o
printf 'data 01 00 00 00\nsym _c 7 0\n' | mkobj defc.o
printf 'data 01 00 00 00\nsym _c 0x10 0\n' | mkobj weakc.o
printf 'sym _u2 1 16\n' | mkobj comu.o
printf 'sym _u2 1 32\n' | mkobj comu2.o
printf 'text c3 90 90 90\nsym _u 0x0f 0\n' | mkobj weaku.o
mkobj --archive lib.a defc.o weakc.o comu.o comu2.o weaku.o
run_kn -m i386linux main.o lib.a -o prog -M
expect_status 0
for member in defc.o weakc.o comu.o comu2.o weaku.o; do
  loaded=no
  grep -q "^lib\.a($member)" "$WORK/stdout" && loaded=yes
  want=no
  [ $member = weaku.o ] && want=yes
  if [ $loaded = $want ]; then pass; else fail "$member loaded: $loaded, expected $want"; fi
done
# The commons: _u2 at 32 bytes, then _c; both in the bss (a_bss 0x28).
python3 "$HERE/aout_mkobj.py" --syms prog >syms
expect_line syms "0x09 0x2000 0 _u2"
expect_line syms "0x09 0x2020 0 _c"
expect_line syms "0x0f 0x1024 0 _u"
expect_word prog 12 0x28

# For a name only given with -u, a member's common is reason to load it.
printf 'sym _v 1 4\n' | mkobj comv.o
mkobj --archive libv.a comv.o
run_kn -m i386linux -u _v main.o lib.a libv.a -o prog3 -M
expect_status 0
if grep -q '^libv\.a(comv\.o)' "$WORK/stdout"; then pass; else fail "comv.o was not loaded for -u _v"; fi

# An ELF object in an a.out archive is not read as a.out: it is loaded for
# what it defines, by the ELF linker into ELF outputs. Rows: how the output's
# symbols are listed, the options.
printf 'data 01 00 00 00\nsym _aoutdata 7 0\n' | mkobj aoutfirst.o
llvm-mc -filetype=obj -triple i386-pc-linux-gnu -relax-relocations=false -o edef.o - <<'END'
  .data
  .globl edef
edef:
  .long 5
END
llvm-mc -filetype=obj -triple i386-pc-linux-gnu -relax-relocations=false -o usedef.o - <<'END'
  .text
  .globl _start
_start:
  movl edef, %eax
  ret
END
llvm-ar rcs libmixed.a aoutfirst.o edef.o
while read -r lister opts; do
  out="mixed$(echo "$opts" | tr -d ' ')"
  # shellcheck disable=SC2086
  run_kn $opts -e _start usedef.o libmixed.a -o "$out" -M
  expect_status 0
  expect_empty "$WORK/stderr"
  if grep -q '^libmixed\.a(edef\.o) *usedef\.o (edef)' "$WORK/stdout"; then pass; else
    fail "$opts: edef.o was not loaded for edef"; fi
  if [ "$lister" = nm ]; then
    llvm-nm "$out" >"$out.syms"
    pattern='^[0-9a-f]+ D edef$'
  else
    python3 "$HERE/aout_mkobj.py" --syms "$out" >"$out.syms"
    pattern='^0x07 0x[0-9a-f]+ 0 edef$'
  fi
  if grep -Eq "$pattern" "$out.syms"; then pass; else fail "$opts: edef not defined: $(cat "$out.syms")"; fi
done <<'END'
nm -m elf_i386
nm -m elf_i386 -pie
nm -m elf_i386 -r
nm -m i386linux --oformat elf32-i386
aout -m i386linux
END

# An a.out object in an archive whose first member is an import member is
# added as an a.out object to an a.out output: its symbol is written once.
printf '\000\000\377\377\000\000\114\001\000\000\000\000\017\000\000\000\003\000\004\000_foo\000mylib.dll\000' >foo32.ilf
printf 'text c3 90 90 90\nsym _start 5 0\nsym _aoutdata 1 0\n' | mkobj useaout.o
# llvm-ar leaves a.out symbols out of the index, so the archive is made here.
python3 - foo32.ilf aoutfirst.o <<'END'
import struct, sys
def member(name, body):
    hdr = b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (name, 0, 0, 0, 0o644, len(body))
    return hdr + body + (b"\n" if len(body) % 2 else b"")
ilf, aout = (open(f, "rb").read() for f in sys.argv[1:3])
names = [b"__imp__foo", b"_foo", b"_aoutdata"]
strings = b"".join(n + b"\0" for n in names)
size = 4 + 4 * len(names) + len(strings)
at_ilf = 8 + 60 + size + size % 2
at_aout = at_ilf + 60 + len(ilf) + len(ilf) % 2
index = struct.pack(">4I", len(names), at_ilf, at_ilf, at_aout) + strings
with open("libimpaout.a", "wb") as f:
    f.write(b"!<arch>\n" + member(b"/", index) + member(b"foo32.ilf/", ilf) +
            member(b"aoutfirst.o/", aout))
END
run_kn -m i386linux -e _start useaout.o libimpaout.a -o impaout
expect_status 0
expect_empty "$WORK/stderr"
python3 "$HERE/aout_mkobj.py" --syms impaout >impaout.syms
count=$(grep -c ' _aoutdata$' impaout.syms)
if [ "$count" = 1 ]; then pass; else fail "_aoutdata listed $count times: $(cat impaout.syms)"; fi

finish
