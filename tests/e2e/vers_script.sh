#!/bin/sh
# Version scripts on shared libraries made by kn: which symbols a script
# exports and hides, the version definitions it makes, .symver aliases a
# program binds to, C++ patterns matched on demangled names, and the errors.
. "$(dirname "$0")/lib.sh"

dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"

# A global list with a glob and a catch-all local.
c_obj g.o -O1 -fPIC <<'C'
int foo(void) { return 1; }
int bar2(void) { return 2; }
int baz(void) { return 3; }
C
cat >v.map <<'MAP'
VERS_1 { global: foo; bar*; local: *; };
MAP
run_kn -shared -soname libg.so --version-script v.map -o libg.so g.o
expect_status 0
llvm-readelf --dyn-syms -V -W libg.so >g.txt
for s in foo@@VERS_1 bar2@@VERS_1; do
  grep -Eq " $s\$" g.txt && pass || fail "$s is not exported: $(cat g.txt)"
done
grep -Eq ' baz(@|$)' g.txt && fail "baz is exported" || pass
grep -Fq "Flags: none  Index: 2  Cnt: 1  Name: VERS_1" g.txt && pass || fail "no VERS_1 node"

# A name written twice in one node, plainly and quoted, is kept once; the
# copy the tables drop is still the link's to the end, so the link is clean.
cat >twice.map <<'MAP'
VERS_1 { global: foo; "foo"; bar2; bar2; local: *; };
MAP
run_kn -shared -soname libg.so --version-script twice.map -o libtwice.so g.o
expect_status 0
grep -q Sanitizer "$WORK/stderr" && fail "sanitizer report: $(head -c 300 "$WORK/stderr")" || pass
llvm-readelf --dyn-syms -W libtwice.so >twice.txt
for s in foo@@VERS_1 bar2@@VERS_1; do
  grep -Eq " $s\$" twice.txt && pass || fail "$s is not exported: $(cat twice.txt)"
done

# Two versions of one function: V2 inherits V1; a program binds to the default.
c_obj s.o -O1 -fPIC <<'C'
int foo_v1(void) { return 11; }
int foo_v2(void) { return 22; }
__asm__(".symver foo_v1, foo@V1");
__asm__(".symver foo_v2, foo@@V2");
C
cat >s.map <<'MAP'
V1 { global: foo; local: *; };
V2 { global: foo; } V1;
MAP
run_kn -shared -soname libs.so --version-script s.map -o libs.so s.o
expect_status 0
llvm-readelf --dyn-syms -V -W libs.so >s.txt
for v in "Flags: BASE  Index: 1  Cnt: 1  Name: libs.so" "Flags: none  Index: 2  Cnt: 1  Name: V1" \
  "Flags: none  Index: 3  Cnt: 2  Name: V2" "Parent 1: V1"; do
  grep -Fq "$v" s.txt && pass || fail "no '$v' in: $(cat s.txt)"
done
for s in foo@V1 foo@@V2; do
  grep -Eq " $s\$" s.txt && pass || fail "$s is not exported"
done
grep -Eq ' foo_v[12](@|$)' s.txt && fail "an implementation name is exported" || pass
c_obj m.o -O1 -fno-pic -fno-stack-protector <<'C'
int foo(void);
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) { out(foo()); }
C
run_kn -o m $dyn m.o libs.so
expect_status 0
LD_LIBRARY_PATH=. ./m
code=$?
[ "$code" -eq 22 ] && pass || fail "the program called the wrong foo: status $code"
llvm-readelf -V m | grep -Fq "Name: V2" && pass || fail "the program does not need V2"

# Two libraries define dup, each under a default version of its own. The
# bare name binds to the first library given; a reference naming the second
# one's version binds there, whichever order the inputs come in.
for l in A B; do
  asm_obj dup$l.o <<ASM
  .text
  .globl dup
  .type dup, @function
dup:
  movl \$$([ $l = A ] && echo 1 || echo 2), %eax
  ret
ASM
  echo "V$l { global: dup; };" >dup$l.map
  run_kn -shared -soname libdup$l.so --version-script dup$l.map -o libdup$l.so dup$l.o
  expect_status 0
done
asm_obj dupm.o <<'ASM'
  .text
  .globl _start
_start:
  call dup_b@PLT
  mov %eax, %ebx
  call dup@PLT
  lea (%rax,%rbx,4), %edi
  mov $60, %eax
  syscall
  .symver dup_b, dup@VB
ASM
asm_obj dupb.o <<'ASM'
  .text
  .globl _start
_start:
  call dup_b@PLT
  mov %eax, %edi
  mov $60, %eax
  syscall
  .symver dup_b, dup@VB
ASM
# inputs|status: the bare dup's value + 4 x dup@VB's value
while IFS='|' read -r inputs want; do
  rm -f dupp
  # shellcheck disable=SC2086
  run_kn -o dupp $dyn $inputs
  expect_status 0
  LD_LIBRARY_PATH=. ./dupp
  code=$?
  [ "$code" -eq "$want" ] && pass || fail "'$inputs': the program exited with $code, not $want"
done <<'CASES'
dupm.o libdupA.so libdupB.so|9
libdupA.so libdupB.so dupm.o|9
dupm.o libdupB.so libdupA.so|10
dupb.o libdupA.so libdupB.so|2
CASES
llvm-readelf --dyn-syms -W dupp | grep -Eq ' dup@VB$' && pass || fail "dup@VB not needed: $(llvm-readelf --dyn-syms -W dupp)"

# An object of the output defines dup itself, so that every dup, dup@VB
# included, is its own. The aliases leave no entries of their own behind:
# past the null symbol and the section symbols, .dynsym holds globals only.
asm_obj dupown.o <<'ASM'
  .text
  .globl dup
  .type dup, @function
dup:
  movl $7, %eax
  ret
ASM
asm_obj dupcall.o <<'ASM'
  .text
  .globl call_dup_b
  .type call_dup_b, @function
call_dup_b:
  jmp dup_b@PLT
  .symver dup_b, dup@VB
ASM
# output|options and inputs|status of the program (- for a library)
while IFS='|' read -r out args want; do
  rm -f "$out"
  # shellcheck disable=SC2086
  run_kn -o "$out" $args
  expect_status 0
  if [ "$want" != - ]; then
    LD_LIBRARY_PATH=. "./$out"
    code=$?
    [ "$code" -eq "$want" ] && pass || fail "'$args': the program exited with $code, not $want"
  fi
  junk=$(llvm-readelf --dyn-syms -W "$out" | awk 'NR > 4 && $5 == "LOCAL" && $4 != "SECTION"')
  [ -z "$junk" ] && pass || fail "'$args': local entries among the globals of .dynsym: $junk"
done <<CASES
dupown|$dyn dupb.o dupown.o libdupA.so libdupB.so|7
dupown|$dyn libdupA.so libdupB.so dupown.o dupm.o|35
libdupown.so|-shared dupcall.o dupown.o libdupA.so libdupB.so|-
CASES

# C++ patterns: a quoted name matches exactly, a glob matches a namespace.
cat >x.cc <<'CC'
struct A { static int f(int); static int f(long); };
int A::f(int x) { return x; }
int A::f(long x) { return (int)x + 1; }
namespace ns { int g(void) { return 5; } int h(int y) { return y; } }
int other(void) { return 7; }
CC
clang -c -x c++ -O1 -fPIC -Wa,-mrelax-relocations=no -o x.o x.cc || { echo "cannot compile x.o" >&2; exit 1; }
cat >x.map <<'MAP'
CXX_1 { global: extern "C++" { "A::f(int)"; ns::*; }; local: *; };
MAP
run_kn -shared -soname libx.so --version-script x.map -o libx.so x.o
expect_status 0
llvm-readelf --dyn-syms -W libx.so | awk '{ print $8 }' | llvm-cxxfilt >x.txt
for s in "A::f(int)@@CXX_1" "ns::g()@@CXX_1" "ns::h(int)@@CXX_1"; do
  grep -Fxq "$s" x.txt && pass || fail "$s is not exported: $(cat x.txt)"
done
for s in "A::f(long)" other; do
  grep -Fq "$s" x.txt && fail "$s is exported" || pass
done

# Quoted names as the demangler prints function types, collapsed references and packs.
cat >t.cc <<'CC'
template <class F> struct Fn {};
int take(Fn<int(int)>) { return 1; }
int konst(Fn<void() const>) { return 2; }
template <class T> void fwd(T &&) {}
template void fwd<int &>(int &);
template <class... T> void pack(T...) {}
template void pack<int, char>(int, char);
int hidden(Fn<int(long)>) { return 3; }
CC
clang -c -x c++ -O1 -fPIC -Wa,-mrelax-relocations=no -o t.o t.cc || { echo "cannot compile t.o" >&2; exit 1; }
cat >t.map <<'MAP'
T_1 { global: extern "C++" { "take(Fn<int (int)>)"; "konst(Fn<void () const>)";
  "void fwd<int&>(int&)"; "void pack<int, char>(int, char)"; }; local: *; };
MAP
run_kn -shared -soname libt.so --version-script t.map -o libt.so t.o
expect_status 0
llvm-readelf --dyn-syms -W libt.so | awk '{ print $8 }' >t.txt
for s in _Z4take2FnIFiiEE@@T_1 _Z5konst2FnIKFvvEE@@T_1 _Z3fwdIRiEvOT_@@T_1 \
  _Z4packIJicEEvDpT_@@T_1; do
  grep -Fxq "$s" t.txt && pass || fail "$s is not exported: $(cat t.txt)"
done
grep -Fq hidden t.txt && fail "hidden is exported" || pass

# Errors: each names what is wrong and fails the link.
cat >e1.map <<'MAP'
V1 { global: foo; };
V1 { global: bar2; };
MAP
cat >e2.map <<'MAP'
V1 { global: foo; };
V2 { global: bar2; } NOPE;
MAP
cat >e3.map <<'MAP'
{ global: foo; };
V1 { global: bar2; };
MAP
cat >e4.map <<'MAP'
V1 { global: extern "Klingon" { foo; }; };
MAP
cat >e5.map <<'MAP'
V1 { global: foo; };
V2 { local: foo; };
MAP
while IFS='|' read -r map message; do
  rm -f le.so
  run_kn -shared --version-script "$map" -o le.so g.o
  expect_status 1
  expect_stderr_has "$message"
  expect_no_file le.so
  grep -q Sanitizer "$WORK/stderr" && fail "$map: sanitizer report: $(head -c 300 "$WORK/stderr")" || pass
done <<'CASES'
e1.map|duplicate version tag `V1'
e2.map|unable to find version dependency `NOPE'
e3.map|anonymous version tag cannot be combined with other version tags
e4.map|unknown language `Klingon' in version information
e5.map|duplicate expression `foo' in version information
CASES

# A .symver to a version no script defines.
asm_obj nf.o <<'ASM'
  .text
  .globl impl
  .symver impl, foo@@NOSUCH
impl:
  ret
ASM
rm -f nf.so
run_kn -shared --version-script v.map -o nf.so nf.o
expect_status 1
expect_stderr_has "version node not found for symbol foo@@NOSUCH"
expect_no_file nf.so

finish
