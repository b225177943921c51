#!/bin/sh
# The ABI demangler against llvm-cxxfilt on every dynamic symbol of the host's libstdc++.
# A difference fails the test unless it belongs to one of the known classes below, each a
# place where our grammar or printer is designed to differ.
. "$(dirname "$0")/lib.sh"

: "${KN_DEMANGLE:?KN_DEMANGLE must name the kn-demangle tool}"
lib=/usr/lib/x86_64-linux-gnu/libstdc++.so.6
[ -r "$lib" ] || { fail "no $lib to compare with"; finish; exit; }

llvm-nm -D --defined-only "$lib" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u >names
"$KN_DEMANGLE" <names >ours || fail "kn-demangle failed"
llvm-cxxfilt <names >theirs || fail "llvm-cxxfilt failed"
[ "$(wc -l <names)" -gt 1000 ] && [ "$(wc -l <ours)" -eq "$(wc -l <names)" ] ||
  fail "expected one line per name, got $(wc -l <ours) for $(wc -l <names)"

# Known differences, one class a line. A "raw" class is a mangling outside our grammar: we
# leave the name raw; the mangled name must match the first extended regular expression and
# llvm-cxxfilt's text the second. A "spacing" class is a printer choice: ours must equal
# llvm-cxxfilt's text after the class's sed rewrite.
cat >known <<'KNOWN'
raw	D[oOwx]	noexcept|throw	noexcept and throw() clauses of function types stay raw
spacing	s/std::nullptr_t/decltype(nullptr)/g	-	the type of nullptr prints as the compilers spell it
spacing	s/operator(<<?)</operator\1 </g	-	a template after an operator ending in "<" gets a blank
spacing	s/([A-Za-z_0-9]+)(\[abi:[^]]*\])::(~?)\(/\1\2::\3\1(/g	-	llvm-cxxfilt leaves a tagged class's constructor unnamed
KNOWN

paste names ours theirs | awk -F '\t' '$2 != $3' >differences
total=$(wc -l <differences)
unexplained=0
while IFS="$(printf '\t')" read -r name mine cxxfilt; do
  explained=no
  while IFS="$(printf '\t')" read -r kind pattern text reason; do
    case $kind in
    raw)
      if [ "$mine" = "$name" ] && printf '%s\n' "$name" | grep -Eq -- "$pattern" &&
        printf '%s\n' "$cxxfilt" | grep -Eq -- "$text"; then
        explained=yes
      fi
      ;;
    spacing)
      if [ "$(printf '%s\n' "$cxxfilt" | sed -E "$pattern")" = "$mine" ]; then
        explained=yes
      fi
      ;;
    esac
    [ $explained = yes ] && break
  done <known
  if [ $explained = no ]; then
    unexplained=$((unexplained + 1))
    [ $unexplained -le 20 ] && fail "$name: ours '$mine', llvm-cxxfilt '$cxxfilt'"
  fi
done <differences
[ $unexplained -eq 0 ] && pass
echo "$(wc -l <names) names, $total known differences checked, $unexplained unexplained"
finish
