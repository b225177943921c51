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


# case ARCHIVE WHOLE EXCLUDE EXPECTED: link entry.o with ARCHIVE (WHOLE: yes
# for --whole-archive), --exclude-libs EXCLUDE, and compare the defined names
# of the dynamic symbol table, the linker's own markers left out.
check_case() {
  archive=$1 whole=$2 exclude=$3 expected=$4
  if [ "$whole" = yes ]; then
    set -- --whole-archive "lib/$archive" --no-whole-archive
  else
    set -- "lib/$archive"
  fi
  rm -f out.so
  run_kn -shared entry.o "$@" --exclude-libs "$exclude" -o out.so
  expect_status 0
  got=$(llvm-nm -D --defined-only out.so | awk '{print $3}' |
        grep -v -x -e __bss_start -e _edata -e _end | sort | tr '\n' ' ')
  if [ "$got" = "$expected" ]; then pass; else
    fail "$archive (whole: $whole) --exclude-libs $exclude: exported '$got', expected '$expected'"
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

finish
