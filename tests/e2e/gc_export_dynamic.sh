#!/bin/sh
# --gc-sections in a program that exports its definitions, with
# --export-dynamic or a dynamic list: what it exports is a root, since a
# plugin it loads may call it, so the plugin finds the function rather than
# an entry at 0; a function the list leaves out, or a version script makes
# local, still goes.
. "$(dirname "$0")/lib.sh"

main_start_obj start.o
c_obj plugin.o -fPIC <<'EOF'
extern int host_fn(int);
int plugin(void) { return host_fn(41); }
EOF
c_obj host.o -fPIE -O1 -ffunction-sections <<'EOF'
#include <dlfcn.h>
int host_fn(int x) { return x + 1; }
int unlisted_fn(int x) { return x * 3; }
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
echo '{ host_fn; };' >list.txt
echo '{ host_fn; unlisted_fn; };' >both.txt
echo '{ global: host_fn; local: *; };' >vers.txt

# Each case: a name, whether unlisted_fn stays, then the options.
while read -r name unlisted opts; do
  # shellcheck disable=SC2086
  run_kn --gc-sections --print-gc-sections -o "$name" $opts start.o host.o $libc
  expect_status 0
  if grep -q "'.text.host_fn'" "$WORK/stderr"; then fail "$name: host_fn was removed"; else pass; fi
  if grep -q "'.text.unlisted_fn'" "$WORK/stderr"; then got=no; else got=yes; fi
  [ "$got" = "$unlisted" ] && pass || fail "$name: unlisted_fn kept: $got"
  "./$name" ./libplugin.so
  rc=$?
  [ $rc -eq 0 ] && pass || fail "$name: the host ended with $rc"
done <<'EOF'
exec yes --export-dynamic
pie yes -pie --export-dynamic
listed no --dynamic-list=list.txt
listed_pie no -pie --dynamic-list=list.txt
vers no --export-dynamic --version-script=vers.txt
vers_pie no -pie --export-dynamic --version-script=vers.txt
vers_listed_pie no -pie --dynamic-list=both.txt --version-script=vers.txt
EOF

finish
