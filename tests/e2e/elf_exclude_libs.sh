# --exclude-libs: the definitions a shared library takes from a named
# archive (or from every archive, with ALL) are not exported, whether the
# members were pulled in by the search or by --whole-archive, and whether the
# archive holds its members or is a thin one that only names their files. A
# library that is not named keeps exporting what it gave.
. "$(dirname "$0")/lib.sh"

asm_obj entry.o <<'EOF2'
  .text
  .globl entry
entry:
  call helper
  ret
EOF2
mkdir -p lib
asm_obj lib/helper.o <<'EOF2'
  .text
  .globl helper
helper:
  ret
EOF2
asm_obj lib/other.o <<'EOF2'
  .data
  .globl other_data
other_data:
  .long 1
EOF2
(cd lib && llvm-ar rcs libfat.a helper.o other.o && llvm-ar rcs --thin libthin.a helper.o other.o) ||
  { echo "cannot make the archives" >&2; exit 1; }

# libnest.a: a thin archive whose one member, helper.o, lies inside the
# ordinary libfat.a (a "/0:ORIGIN" name): a thin archive naming an archive.
python3 - <<'EOF2' || { echo "cannot make libnest.a" >&2; exit 1; }
import struct
fat = open("lib/libfat.a", "rb").read()
pos = 8
while fat[pos:pos + 16].split(b"/")[0] != b"helper.o":
    pos += 60 + int(fat[pos + 48:pos + 58])
    pos += pos % 2
size = int(fat[pos + 48:pos + 58])
def hdr(name, n):
    return b"%-16s%-12s%-6s%-6s%-8s%-10d`\n" % (name, b"0", b"0", b"0", b"644", n)
names = b"libfat.a/\n"
symbols = b"helper\0\0"
index = struct.pack(">II", 1, 8 + 60 + 8 + len(symbols) + 60 + len(names)) + symbols
out = b"!<thin>\n" + hdr(b"/", len(index)) + index + hdr(b"//", len(names)) + names
out += hdr(b"/0:%d" % pos, size)
open("lib/libnest.a", "wb").write(out)
EOF2


# case ARCHIVE WHOLE EXCLUDE EXPECTED [BEFORE]: link entry.o, then the object
# BEFORE if given, with ARCHIVE (WHOLE: yes for --whole-archive), --exclude-libs
# EXCLUDE, and compare the defined names of the dynamic symbol table, the
# linker's own markers left out.
check_case() {
  archive=$1 whole=$2 exclude=$3 expected=$4 before=${5:-}
  if [ "$whole" = yes ]; then
    set -- --whole-archive "lib/$archive" --no-whole-archive
  else
    set -- "lib/$archive"
  fi
  [ -n "$before" ] && set -- "lib/$before" "$@"
  rm -f out.so
  run_kn -shared entry.o "$@" --exclude-libs "$exclude" -o out.so
  expect_status 0
  got=$(llvm-nm -D --defined-only out.so | awk '{print $3}' |
        grep -v -x -e __bss_start -e _edata -e _end | sort | tr '\n' ' ')
  if [ "$got" = "$expected" ]; then pass; else
    fail "${before:+$before }$archive (whole: $whole) --exclude-libs $exclude: exported '$got', expected '$expected'"
  fi
}

#          archive    whole exclude           exported
check_case libfat.a   no    ALL               "entry "
check_case libfat.a   yes   ALL               "entry "
check_case libfat.a   no    libfat.a          "entry "
check_case libfat.a   no    libother          "entry helper "
check_case libthin.a  no    ALL               "entry "
check_case libthin.a  yes   ALL               "entry "
check_case libthin.a  no    libthin           "entry "
check_case libthin.a  yes   libthin.a         "entry "
check_case libthin.a  yes   libfat.a          "entry helper other_data "
check_case libnest.a  no    libnest           "entry "
check_case libnest.a  yes   ALL               "entry "
check_case libnest.a  no    libfat            "entry helper "
# A member's file also named on its own keeps exporting what it defines.
check_case libthin.a  no    ALL               "entry other_data "  other.o

finish
