# A program defines a function and a variable that a shared library with
# versioned names also defines and uses itself. A protected or default
# definition in the program is exported, so that the library's own calls and
# reads reach the program's copy; a hidden or internal one is the program's
# alone. Another object of the program that calls the function and reads the
# variable reaches the program's definitions. The order of the library and
# the objects on the command line, and whether the program is a PIE, must not
# matter.
. "$(dirname "$0")/lib.sh"

main_start_obj start.o
c_obj lib.o -fPIC <<'EOF'
int f(void) { return 1; }
int callf(void) { return f(); }
int wv = 10;
int getwv(void) { return wv; }
EOF
c_obj use.o -fPIE <<'EOF'
int f(void);
extern int wv;
int use(void) { return f() + wv; }
EOF
echo 'V1 { global: f; wv; callf; getwv; local: *; };' >v.map
run_kn -shared --version-script v.map -o libv.so lib.o
expect_status 0
libc="/lib/x86_64-linux-gnu/libc.so.6 --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link /lib/x86_64-linux-gnu"

# Each case: the visibility of the program's definitions, then what the program
# prints: f() as the program and as the library see it, wv likewise, and
# what the other object sees.
while read -r vis want; do
  c_obj "main_$vis.o" -fPIE <<EOF
#include <stdio.h>
__attribute__((visibility("$vis"))) int f(void) { return 2; }
__attribute__((visibility("$vis"))) int wv = 20;
int callf(void);
int getwv(void);
int use(void);
int main(void) { printf("%d %d %d %d %d\n", f(), callf(), wv, getwv(), use()); return 0; }
EOF
  for order in "main_$vis.o libv.so use.o" "libv.so main_$vis.o use.o" \
    "libv.so use.o main_$vis.o" "use.o libv.so main_$vis.o"; do
    for pie in "" -pie; do
      # shellcheck disable=SC2086
      run_kn $pie -o prog start.o $order $libc
      expect_status 0
      got=$(LD_LIBRARY_PATH=. ./prog)
      if [ "$got" = "$want" ]; then pass; else
        fail "$vis '$order' $pie: the program printed '$got', not '$want'"
      fi
    done
  done
done <<'EOF'
default 2 2 20 20 22
protected 2 2 20 20 22
hidden 2 1 20 10 22
internal 2 1 20 10 22
EOF

finish
