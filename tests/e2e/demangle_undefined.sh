#!/bin/sh
# An undefined reference from C++ code is named demangled unless demangling is
# turned off, by option or by COLLECT_NO_DEMANGLE; --demangle wins over the variable.
. "$(dirname "$0")/lib.sh"

cat > u.cc <<'EOF'
namespace ns { int missing(int, const char *); }
extern "C" void _start() { ns::missing(1, "x"); }
EOF
clang++ -c -O1 -Wa,-mrelax-relocations=no u.cc -o u.o || exit 1

demangled="undefined reference to \`ns::missing(int, char const*)'"
mangled="undefined reference to \`_ZN2ns7missingEiPKc'"
while IFS='|' read -r env opts want; do
  rm -f out
  # shellcheck disable=SC2086
  if [ -n "$env" ]; then
    export "${env?}"
    run_kn $opts -o out u.o
    unset "${env%%=*}"
  else
    run_kn $opts -o out u.o
  fi
  expect_status 1
  expect_stderr_has "u.o: In function \`_start':"
  if [ "$want" = demangled ]; then expect_stderr_has "$demangled"; else expect_stderr_has "$mangled"; fi
  expect_no_file out
done <<'EOF'
||demangled
|--demangle|demangled
|--demangle=mox-v3|demangled
|--no-demangle|mangled
COLLECT_NO_DEMANGLE=1||mangled
COLLECT_NO_DEMANGLE=1|--demangle|demangled
EOF
finish
