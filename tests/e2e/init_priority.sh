#!/bin/sh
# Constructor and destructor priorities: the built-in script sorts the
# .init_array.N and .fini_array.N sections of constructor(N) and
# destructor(N) by their number, whether the compiler pads it (00200) or not
# (200), so that constructor(200) runs before constructor(1000) and the
# destructors run the other way round.
. "$(dirname "$0")/lib.sh"

libdir=/lib/x86_64-linux-gnu
libc=$libdir/libc.so.6
[ -e "$libc" ] || { echo "SKIP: no $libc"; exit 0; }
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link $libdir"

# The C library's start-up runs the tables around main.
libc_start_obj start.o

hooks='#include <unistd.h>
#define SAY(s) write(1, s " ", sizeof(s))
#define CTOR(n) __attribute__((constructor(n))) static void c##n(void) { SAY("c" #n); }
#define DTOR(n) __attribute__((destructor(n))) static void d##n(void) { SAY("d" #n); }
CTOR(1000) CTOR(200) CTOR(101) CTOR(30000)
DTOR(1000) DTOR(200) DTOR(101)
__attribute__((constructor)) static void cplain(void) { SAY("c"); }'
printf '%s\n' "$hooks" | c_obj hooks.o -O1 -fPIC
printf '#include <unistd.h>\nint main(void) { write(1, "main ", 5); return 0; }\n' |
  c_obj main.o -O1 -fPIC
expected='c101 c200 c1000 c30000 c main d1000 d200 d101 '

expect_prints() {
  out=$(LD_LIBRARY_PATH=. "./$1")
  if [ "$out" = "$2" ]; then pass; else fail "$1 printed '$out', expected '$2'"; fi
}

# A program and a position-independent one hold the tables; so does a
# library whose constructors the loader runs before the program's main.
run_kn -o prog $dyn start.o hooks.o main.o "$libc"
expect_status 0
expect_prints prog "$expected"
run_kn -pie -o prog_pie $dyn start.o hooks.o main.o "$libc"
expect_status 0
expect_prints prog_pie "$expected"
run_kn -shared -o libhooks.so hooks.o "$libc"
expect_status 0
run_kn -o prog_lib $dyn start.o main.o libhooks.so "$libc"
expect_status 0
expect_prints prog_lib "$expected"

# Names padded and not, in one link, and the tables a linked program walks
# itself: the entries come out in the order of the numbers.
asm_obj tables.o <<'EOF'
  .section .init_array.00200,"aw"
  .quad 200
  .section .init_array.101,"aw"
  .quad 101
  .section .init_array.1000,"aw"
  .quad 1000
  .section .init_array.0050,"aw"
  .quad 50
  .section .init_array,"aw"
  .quad 1
  .section .fini_array.65535,"aw"
  .quad 65535
  .section .fini_array.9,"aw"
  .quad 9
EOF
cat >walk.c <<'EOF'
#include <unistd.h>
extern const long __init_array_start[], __init_array_end[];
extern const long __fini_array_start[], __fini_array_end[];
static void say(const long *from, const long *to) {
  for (const long *p = from; p < to; p++) {
    char text[8];
    int n = 0;
    for (long v = *p; v > 0; v /= 10)
      text[n++] = '0' + v % 10;
    while (n > 0)
      write(1, &text[--n], 1);
    write(1, " ", 1);
  }
}
void _start(void) {
  say(__init_array_start, __init_array_end);
  say(__fini_array_start, __fini_array_end);
  _exit(0);
}
EOF
c_obj walk.o -O1 -fno-pic <walk.c
run_kn -o walk $dyn walk.o tables.o "$libc"
expect_status 0
expect_prints walk '50 101 200 1000 1 9 65535 '

# The same through a relocatable link, which keeps the numbered sections
# apart for the final link to sort.
run_kn -r -o tables_r.o tables.o
expect_status 0
run_kn -o walk_r $dyn walk.o tables_r.o "$libc"
expect_status 0
expect_prints walk_r '50 101 200 1000 1 9 65535 '

# The numbered .ctors and .dtors pieces sort by their numbers too; other
# names keep plain name order, digits or not.
asm_obj lists.o <<'EOF'
  .section .ctors.65434,"aw"
  .quad 65434
  .section .ctors.101,"aw"
  .quad 101
  .section .ctors.00200,"aw"
  .quad 200
  .section .dtors.9,"aw"
  .quad 9
  .section .dtors.00010,"aw"
  .quad 10
  .section .data.200,"aw"
  .quad 200
  .section .data.1000,"aw"
  .quad 1000
  .section .data.b,"aw"
  .quad 11
  .section .data.00300,"aw"
  .quad 300
  .text
  .globl _start
_start:
  ret
EOF
cat >lists.t <<'EOF'
SECTIONS {
  .text : { *(.text) }
  .ctors : { *(SORT(.ctors.*)) }
  .dtors : { *(SORT(.dtors.*)) }
  .data : { *(SORT_BY_NAME(.data.*)) }
}
EOF
section_words() {
  llvm-objcopy -O binary --only-section="$2" "$1" words.bin &&
    od -An -td8 -v words.bin | tr -s ' \n' '  ' | sed 's/^ //'
}
run_kn -T lists.t -o lists lists.o
expect_status 0
for row in '.ctors|101 200 65434 ' '.dtors|9 10 ' '.data|300 1000 200 11 '; do
  name=${row%%|*}
  want=${row#*|}
  got=$(section_words lists "$name")
  if [ "$got" = "$want" ]; then pass; else fail "$name holds '$got', expected '$want'"; fi
done

finish
