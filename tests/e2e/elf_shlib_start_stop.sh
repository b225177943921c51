# A shared library that walks an orphan section of its own between
# __start_ and __stop_, read through the GOT, used by a program: the loader
# adds the library's load address to both symbols, so the walk finds the
# entries, the second object's too. x86-64 and i386, with and without -z
# now; a position-dependent program keeps its symbols absolute.
. "$(dirname "$0")/lib.sh"

cat >lib.c <<'C'
struct entry { int value; };
__attribute__((used, section("entries"))) static struct entry first = {5};
__attribute__((used, section("entries"))) static struct entry second = {7};
extern struct entry __start_entries[], __stop_entries[];
int sum_entries(void) {
  int sum = 0;
  for (struct entry *e = __start_entries; e < __stop_entries; e++)
    sum += e->value;
  return sum;
}
C
cat >more.c <<'C'
__attribute__((used, section("entries"))) static struct { int value; } third = {30};
C
cat >main.c <<'C'
void exit(int);
int sum_entries(void);
void _start(void) { exit(sum_entries()); }
C

# expect_exit PROG N: PROG runs and exits with N.
expect_exit() {
  if [ ! -x "$1" ]; then
    fail "$1 was not made"
    return
  fi
  LD_LIBRARY_PATH="$WORK" "./$1" >/dev/null 2>&1
  got=$?
  [ "$got" -eq "$2" ] && pass || fail "$1 exited $got, expected $2"
}

# check_arch TAG KN-FLAGS LIBC LOADER LIBDIR CLANG-FLAGS
check_arch() {
  tag=$1 flags=$2 libc=$3 loader=$4 libdir=$5 cflags=$6
  libs="$libc --dynamic-linker $loader -rpath-link $libdir"
  c_obj "lib$tag.o" -O1 -fPIC $cflags <lib.c
  c_obj "more$tag.o" -O1 -fPIC $cflags <more.c
  c_obj "main$tag.o" -O1 -fPIC $cflags <main.c
  for bind in lazy now; do
    run_kn $flags -shared -z "$bind" -o "libentries$tag$bind.so" "lib$tag.o" "more$tag.o" $libs
    expect_status 0
    run_kn $flags -pie -z "$bind" -o "use$tag$bind" "main$tag.o" "libentries$tag$bind.so" $libs
    expect_status 0
    expect_exit "use$tag$bind" 42
  done
  # In a program linked at a fixed address the symbols stay absolute.
  run_kn $flags -o "fixed$tag" "main$tag.o" "lib$tag.o" "more$tag.o" $libs
  expect_status 0
  expect_exit "fixed$tag" 42
  if llvm-readelf -s "fixed$tag" | grep -q ' ABS __start_entries$'; then pass; else
    fail "__start_entries of fixed$tag is not absolute"
  fi
}

check_arch "" "" /lib/x86_64-linux-gnu/libc.so.6 /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu ""
if [ -f /usr/lib32/libc.so.6 ] && [ -e /lib/ld-linux.so.2 ]; then
  check_arch 32 "-m elf_i386" /usr/lib32/libc.so.6 /lib/ld-linux.so.2 /usr/lib32 --target=i386-linux-gnu
fi

finish
