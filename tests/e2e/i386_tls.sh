# i386 thread-local storage that runs: general- and local-dynamic code in a
# kn-made library, the same code in a program rewritten to initial and
# local exec, initial-exec and local-exec code, and one symbol reached
# through both initial-exec slot forms.
. "$(dirname "$0")/lib.sh"

LIBC=/usr/lib32/libc.so.6
LOADER=/lib/ld-linux.so.2
{ [ -f "$LIBC" ] && [ -e "$LOADER" ]; } || { echo "no 32-bit C library: skipped"; finish; }

i386_obj() {
  out=$1
  shift
  c_obj "$out" --target=i386-linux-gnu -O1 "$@"
}
link_prog() {
  out=$1
  shift
  run_kn -m elf_i386 -o "$out" "$@" "$LIBC" --dynamic-linker "$LOADER" -rpath-link /usr/lib32 -rpath .
  expect_status 0
}
expect_output() {
  if [ ! -x "$1" ]; then fail "$1 was not made"; return; fi
  got=$("./$1")
  [ "$got" = "$2" ] && pass || fail "$1 printed '$got', expected '$2'"
}

i386_obj tl.o -fPIC <<'C'
__thread int tv = 5;
static __thread int lv = 9;
__attribute__((noinline)) int get_tv(void) { return tv; }
__attribute__((noinline)) int get_lv(void) { return lv++; }
C
run_kn -m elf_i386 -shared -o libtl.so tl.o
expect_status 0
llvm-readelf -r libtl.so >rel.txt
grep -q 'R_386_TLS_DTPMOD32 .* tv' rel.txt && pass || fail "no DTPMOD32 for tv"
grep -q 'R_386_TLS_DTPOFF32 .* tv' rel.txt && pass || fail "no DTPOFF32 for tv"

cat >tm.c <<'C'
int printf(const char *, ...);
void exit(int);
extern __thread int tv;
__thread int mine = 30;
static __thread int mylocal = 4;
int get_tv(void);
int get_lv(void);
__attribute__((noinline)) int *mine_addr(void) { return &mine; }
void _start(void) {
  tv += 1;
  int a = get_tv();
  int b = get_lv();
  int c = get_lv();
  int d = *mine_addr() + mylocal;
  mylocal += 1;
  d += mylocal;
  printf("%d %d %d %d\n", a, b, c, d);
  exit(0);
}
C
# Rows of compile flag:link flag. In a PIE the program's LD code becomes LE
# as in any executable, and so does the offset after it.
for row in -fno-pic: -fPIC: -fPIC:-pie; do
  pic=${row%%:*}
  pie=${row#*:}
  i386_obj "tm$pic.o" "$pic" <tm.c
  link_prog "t$pic$pie" "tm$pic.o" libtl.so $pie
  expect_output "t$pic$pie" "6 9 10 39"
done
# Non-PIC initial-exec code in a PIE: a field that keeps its slot's absolute
# address is relocated as the program loads; one rewritten to local exec
# needs no record.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o ieabs.o - <<'S' || exit 1
  .text
  .globl get_ie_lib
get_ie_lib:
  movl tv@INDNTPOFF, %eax
  movl %gs:(%eax), %eax
  ret
  .globl get_ie_own
get_ie_own:
  movl %gs:0, %eax
  addl own_tv@INDNTPOFF, %eax
  movl (%eax), %eax
  ret
S
i386_obj iem.o -fPIC <<'C'
int printf(const char *, ...);
void exit(int);
__thread int own_tv = 8;
int get_ie_lib(void);
int get_ie_own(void);
void _start(void) { printf("%d %d\n", get_ie_lib(), get_ie_own()); exit(0); }
C
link_prog tie iem.o ieabs.o libtl.so -pie
expect_output tie "5 8"
llvm-readelf -r tie | grep -q R_386_NONE && fail "tie has empty dynamic records" || pass

# In the program, GD of its own symbol became LE, GD of the library's
# symbol IE through the GOT, and LD became LE.
llvm-objdump -d t-fPIC >dis.txt
grep -Eq '81 e8 [0-9a-f ]+[[:space:]]+subl[[:space:]]+\$' dis.txt && pass || fail "no GD to LE"
grep -Eq '2b 83 [0-9a-f ]+[[:space:]]+subl[[:space:]]+-?[0-9]*\(%ebx\), %eax' dis.txt && pass ||
  fail "no GD to IE"
grep -A1 -E '[[:space:]]90[[:space:]]+nop' dis.txt | grep -Eq '8d 74 26 00[[:space:]]+leal' && pass ||
  fail "no LD to LE"
llvm-readelf -r t-fPIC | grep -q 'R_386_TLS_TPOFF32 .* tv' && pass || fail "no TPOFF32 for tv"

# Both initial-exec forms of one symbol: two GOT words, two records.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o both.o - <<'S' || exit 1
  .text
  .globl get_both
  .type get_both,@function
get_both:
  pushl %ebx
  call 1f
1: popl %ebx
  addl $_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
  movl tv2@GOTNTPOFF(%ebx), %eax
  movl %gs:(%eax), %eax
  movl tv2@GOTTPOFF(%ebx), %ecx
  movl %gs:0, %edx
  subl %ecx, %edx
  addl (%edx), %eax
  popl %ebx
  ret
  .section .tdata,"awT",@progbits
  .globl tv2
  .type tv2,@object
  .size tv2,4
tv2: .long 21
S
run_kn -m elf_i386 -shared -o libboth.so both.o
expect_status 0
i386_obj bm.o -fno-pic <<'C'
int printf(const char *, ...);
void exit(int);
int get_both(void);
void _start(void) { printf("%d\n", get_both()); exit(0); }
C
link_prog tb bm.o libboth.so
expect_output tb 42
llvm-readelf -r libboth.so >both.txt
grep -q 'R_386_TLS_TPOFF32 .* tv2' both.txt && pass || fail "no TPOFF32 slot"
grep -q 'R_386_TLS_TPOFF .* tv2' both.txt && pass || fail "no TPOFF slot"
llvm-readelf -S libboth.so | grep -Eq ' \.got +PROGBITS +[0-9a-f]+ [0-9a-f]+ 000008 ' && pass ||
  fail ".got is not two words"
llvm-readelf -d libboth.so | grep -q STATIC_TLS && pass || fail "no DF_STATIC_TLS"

# TLS descriptors: kept in a library (R_386_TLS_DESC in .rel.plt, whose
# tags must be there although the library has no PLT entries), rewritten to
# initial exec with negl in a program.
desc_fn() {
  cat <<S
  .text
  .globl $1
  .type $1,@function
$1:
  pushl %ebx
  call 1f
1: popl %ebx
  addl \$_GLOBAL_OFFSET_TABLE_+(.-1b), %ebx
  leal dv@TLSDESC(%ebx), %eax
  call *dv@TLSCALL(%eax)
  movl %gs:(%eax), %eax
  popl %ebx
  ret
S
}
{ desc_fn get_desc; printf '  .section .tdata,"awT",@progbits\n  .globl dv\n  .type dv,@object\n  .size dv,4\ndv: .long 17\n'; } >desc.s
desc_fn get_main >descm.s
for f in desc descm; do
  llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o $f.o $f.s || exit 1
done
run_kn -m elf_i386 -shared -o libdesc.so desc.o
expect_status 0
i386_obj dm.o -fno-pic <<'C'
int printf(const char *, ...);
void exit(int);
int get_desc(void);
int get_main(void);
void _start(void) { printf("%d %d\n", get_desc(), get_main()); exit(0); }
C
link_prog tdm dm.o descm.o libdesc.so
expect_output tdm "17 17"
llvm-readelf -r libdesc.so | grep -q 'R_386_TLS_DESC .* dv' && pass || fail "no TLS_DESC for dv"
llvm-readelf -d libdesc.so | grep -q '(JMPREL)' && pass || fail "no DT_JMPREL in libdesc.so"
llvm-objdump -d tdm | grep -A8 '<get_main>:' | grep -Eq 'f7 d8[[:space:]]+negl' && pass ||
  fail "descriptor call not rewritten to negl"

# The register form of GD without the nop after the call cannot be rewritten.
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o badgd.o - <<'S' || exit 1
  .text
  .globl _start
_start:
  leal gv@TLSGD(%ebx), %eax
  call ___tls_get_addr@PLT
  ret
  .section .tdata,"awT",@progbits
gv: .long 1
S
run_kn -m elf_i386 -o tbad badgd.o
expect_status 1
expect_stderr_has "TLS transition from R_386_TLS_GD to R_386_TLS_LE_32 against \`gv'"
expect_no_file tbad

# Local-exec code in a library is accepted: static TLS, and records for the
# loader (symbol 0 for a local variable, the symbol for a global one).
llvm-mc -filetype=obj -triple=i386-pc-linux-gnu -relax-relocations=false -o le.o - <<'S' || exit 1
  .text
  .globl get_le
  .type get_le,@function
get_le:
  movl %gs:0, %eax
  subl $lv2@TPOFF, %eax
  movl (%eax), %eax
  movl %gs:gv2@NTPOFF, %ecx
  addl %ecx, %eax
  ret
  .section .tdata,"awT",@progbits
lv2: .long 40
  .globl gv2
gv2: .long 2
S
run_kn -m elf_i386 -shared -o lible.so le.o
expect_status 0
llvm-readelf -r lible.so >le.txt
grep -Eq 'R_386_TLS_TPOFF32 *$' le.txt && pass || fail "no TPOFF32 record for lv2"
grep -q 'R_386_TLS_TPOFF .* gv2' le.txt && pass || fail "no TPOFF record for gv2"
llvm-readelf -d lible.so | grep -q STATIC_TLS && pass || fail "lible.so: no DF_STATIC_TLS"
i386_obj lem.o -fno-pic <<'C'
int printf(const char *, ...);
void exit(int);
int get_le(void);
void _start(void) { printf("%d\n", get_le()); exit(0); }
C
link_prog tle lem.o lible.so
expect_output tle 42

finish
