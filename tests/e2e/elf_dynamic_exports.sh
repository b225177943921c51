# Which symbols of a kn-made executable a loaded plugin can see: none by
# default, all with --export-dynamic, the listed ones with --dynamic-list.
# And the section symbols and hash tables of a shared library with TLS,
# protected and weak symbols, which a kn-made PIE uses.
. "$(dirname "$0")/lib.sh"

main_start_obj start.o
c_obj plugin.o -fPIC <<'EOF'
extern int host_value;
int plugin(void) { return host_value + 1; }
EOF
c_obj host.o -fno-pic <<'EOF'
#include <dlfcn.h>
int host_value = 41;
int other_value = 1;
int main(int argc, char **argv) {
  void *l = dlopen(argv[1], RTLD_NOW);
  if (!l)
    return 2;
  int (*f)(void) = (int (*)(void))dlsym(l, "plugin");
  return f != 0 && f() == 42 ? 0 : 3;
}
EOF
libc="/lib/x86_64-linux-gnu/libc.so.6 --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link /lib/x86_64-linux-gnu"
run_kn -shared -o libplugin.so plugin.o
expect_status 0
echo '{ host_value; };' >list.txt

# Each case: the options (none for none), the plugin loader's status, whether other_value is exported.
while read -r opts want other; do
  [ "$opts" = none ] && opts=
  # shellcheck disable=SC2086
  run_kn $opts -o host start.o host.o $libc
  expect_status 0
  ./host ./libplugin.so
  rc=$?
  if [ $rc -eq "$want" ]; then pass; else fail "'$opts': the host ended with $rc, not $want"; fi
  if llvm-readelf --dyn-syms -W host | grep -q ' other_value$'; then got=yes; else got=no; fi
  if [ "$got" = "$other" ]; then pass; else fail "'$opts': other_value exported: $got"; fi
done <<'EOF'
none 2 no
--export-dynamic 0 yes
--dynamic-list=list.txt 0 no
EOF

c_obj tl.o -fPIC -O1 <<'EOF'
__thread int tv = 3;
int get_tv(void) { return tv; }
__attribute__((visibility("protected"))) int prot(void) { return 11; }
int callprot(void) { return prot(); }
extern int maybe(void) __attribute__((weak));
int has_maybe(void) { return maybe ? 1 : 0; }
EOF
c_obj use.o -fPIE -O1 <<'EOF'
int get_tv(void);
int callprot(void);
int has_maybe(void);
int main(void) { return get_tv() == 3 && callprot() == 11 && has_maybe() == 0 ? 0 : 1; }
EOF
for opt in "" -O1; do
  # shellcheck disable=SC2086
  run_kn $opt -shared -soname libtl.so --hash-style=both -o libtl.so tl.o
  expect_status 0
  run_kn -pie --hash-style=gnu -o use start.o use.o libtl.so $libc -rpath "$WORK"
  expect_status 0
  ./use
  rc=$?
  if [ $rc -eq 0 ]; then pass; else fail "'$opt': the PIE ended with $rc"; fi
done
# An x86-64 library has section symbols for its text index section and its TLS section only.
sections=$(llvm-readelf --dyn-syms -W libtl.so | awk '$4 == "SECTION" { print $8 }' | tr '\n' ' ')
if [ "$sections" = ".text .tdata " ]; then pass; else fail "section symbols: $sections"; fi
if llvm-readelf --dyn-syms -W libtl.so | grep -Eq 'WEAK +DEFAULT +UND maybe$'; then pass; else
  fail "no weak undefined maybe in .dynsym"
fi

finish
