# PLT relocations that a linker script puts into one output section with the
# other dynamic relocations, named or as an orphan: DT_JMPREL and DT_PLTRELSZ
# name just them and DT_REL(A)/DT_REL(A)SZ the others, so that the program and
# a shared library it uses run with lazy binding and with -z now. Others on
# both sides of them fail the link with a message and leave no output.
. "$(dirname "$0")/lib.sh"

# Calls through the PLT, two of them to IFUNCs (on i386 a call of the C
# library takes the PLT entry between theirs, and a sort would put their
# records together), GOT entries for stdout and puts, and pointers in .data
# that need dynamic relocations of their own.
cat >prog.c <<'C'
int printf(const char *, ...);
int puts(const char *);
void exit(int);
extern void *stdout;
void *volatile keep[2];
void *table[] = {(void *)&keep, (void *)&puts};
static int one(void) { return 1; }
static void *pick_one(void) { return (void *)one; }
static int pick(void) __attribute__((ifunc("pick_one")));
int pick_again(void) __attribute__((ifunc("pick_one")));
int run(void) {
  keep[0] = stdout;
  keep[1] = (void *)&puts;
  puts("called");
  return printf("%d\n", keep[0] != 0 && table[1] == keep[1] && pick() == pick_again());
}
C
cat >start.c <<'C'
void exit(int);
int run(void);
void _start(void) { exit(run() == 2 ? 0 : 1); }
C

# The relocation sections named first, orphans placed into .rela.dyn, the PLT
# relocations last, and (for the failure) between the others.
cat >named.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.dyn : { *(.rela.*) } .text : { *(.text*) }
  . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
cat >orphans.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } }
L
cat >last.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.dyn : { *(.rela.got) *(.rela.data*) *(.rela.plt) }
  .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
cat >between.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.dyn : { *(.rela.got) *(.rela.plt) *(.rela.data*) }
  .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
# The PLT relocations first in the shared section; alone in the section the
# other dynamic relocations are sorted in, which must not sort them; and in a
# section of their own before the others, next to them or with code between.
cat >first.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.dyn : { *(.rela.plt) *(.rela.got) *(.rela.data*) }
  .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
cat >alone.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.dyn : { *(.rela.plt) } .rela.other : { *(.rela.got) *(.rela.data*) }
  .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
cat >ownfirst.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.plt : { *(.rela.plt) } .rela.dyn : { *(.rela.got) *(.rela.data*) }
  .text : { *(.text*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
cat >ownapart.ld <<'L'
SECTIONS { . = SIZEOF_HEADERS; .rela.plt : { *(.rela.plt) } .text : { *(.text*) }
  .rela.dyn : { *(.rela.got) *(.rela.data*) } . = ALIGN(0x1000); .data : { *(.data*) } .bss : { *(.bss*) } }
L
for s in named last between first alone ownfirst ownapart; do sed 's/\.rela/.rel/g' "$s.ld" >"${s}32.ld"; done
cp orphans.ld orphans32.ld

# expect_runs PROG: PROG prints what run() prints and exits with 0.
expect_runs() {
  if [ ! -x "$1" ]; then
    fail "$1 was not made"
    return
  fi
  got=$(LD_LIBRARY_PATH="$WORK" "./$1" 2>&1 | tr '\n' ' ')
  [ "$got" = "called 1 " ] && pass || fail "$1 printed '$got'"
}

# check_arch TAG KN-FLAGS LIBC LOADER LIBDIR CLANG-FLAGS
check_arch() {
  tag=$1 flags=$2 libc=$3 loader=$4 libdir=$5 cflags=$6
  libs="$libc --dynamic-linker $loader -rpath-link $libdir"
  c_obj "prog$tag.o" -O1 -fPIC $cflags <prog.c
  c_obj "start$tag.o" -O1 -fPIC $cflags <start.c
  for script in named orphans last first alone ownfirst ownapart; do
    for bind in lazy now; do
      out="$script$tag$bind"
      # The program itself.
      run_kn $flags -pie -z "$bind" -T "$script$tag.ld" -o "$out" "start$tag.o" "prog$tag.o" $libs
      expect_status 0
      expect_runs "$out"
      # A shared library linked under the script, used by a program.
      run_kn $flags -shared -z "$bind" -T "$script$tag.ld" -o "lib$out.so" "prog$tag.o" $libs
      expect_status 0
      run_kn $flags -pie -z "$bind" -o "use$out" "start$tag.o" "lib$out.so" $libs
      expect_status 0
      expect_runs "use$out"
    done
  done
  run_kn $flags -pie -T "between$tag.ld" -o "between$tag" "start$tag.o" "prog$tag.o" $libs
  expect_status 1
  rel=$([ "$tag" = 32 ] && echo .rel.dyn || echo .rela.dyn)
  expect_stderr_has "between$tag: the PLT relocations lie between other dynamic relocations in section \`$rel'"
  expect_no_file "between$tag"
}

check_arch "" "" /lib/x86_64-linux-gnu/libc.so.6 /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu ""
if [ -f /usr/lib32/libc.so.6 ] && [ -e /lib/ld-linux.so.2 ]; then
  check_arch 32 "-m elf_i386" /usr/lib32/libc.so.6 /lib/ld-linux.so.2 /usr/lib32 --target=i386-linux-gnu
fi

finish
