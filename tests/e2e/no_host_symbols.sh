#!/bin/sh
# kn runs its own getopt, fnmatch, obstack and demangler, never the C or C++ runtime's.
. "$(dirname "$0")/lib.sh"

llvm-nm -u "$KN" >undefined || fail "llvm-nm -u failed"
# A sanitizer runtime linked into a test build keeps weak references of its own (its
# symbolizer's use of __cxa_demangle); they resolve to nothing and are not ours.
sanitized=no
llvm-nm --defined-only "$KN" | grep -q ' __asan_init$' && sanitized=yes

for sym in getopt getopt_long getopt_long_only fnmatch _obstack_begin _obstack_newchunk \
  _obstack_free __cxa_demangle; do
  kinds=$(awk -v s="$sym" '$2 == s { print $1 }' undefined)
  case "$kinds" in
  "") pass ;;
  w) if [ $sanitized = yes ]; then pass; else fail "kn refers weakly to the host's $sym"; fi ;;
  *) fail "kn takes $sym from the host ($kinds)" ;;
  esac
done

# Our demangler is the one linked in.
if llvm-nm --defined-only "$KN" | grep -q ' _ZN5ostra14cplus_demangleEPKci$'; then pass; else
  fail "kn does not define ostra::cplus_demangle"
fi
finish
