# A C++ exception thrown in one object and caught in another, linked with
# --eh-frame-hdr against the host's libstdc++: the unwinder finds the FDEs
# through PT_GNU_EH_FRAME and the sorted search table. Both objects carry the
# same inline std::vector members (comdat copies whose FDEs go with them)
# and the same two CIEs, which are kept once. The thrower also goes into a
# shared library, from which the exception reaches the program.
. "$(dirname "$0")/lib.sh"

libdir=/lib/x86_64-linux-gnu
cxxlib=/usr/lib/x86_64-linux-gnu/libstdc++.so.6
for f in "$cxxlib" "$libdir/libgcc_s.so.1" "$libdir/libc.so.6"; do
  [ -e "$f" ] || { echo "SKIP: no $f"; exit 0; }
done

cxx_obj() {
  out=$1
  shift
  clang++ -c -x c++ -O0 -Wa,-mrelax-relocations=no "$@" -o "$out" - ||
    { echo "cannot compile $out" >&2; exit 1; }
}

a_source=$(cat <<'EOF'
#include <stdexcept>
#include <vector>
int twice(int x) { return 2 * x; }
int deep(int n) {
  std::vector<int> v(n, 1);
  if (n > 2)
    throw std::runtime_error("deep");
  return static_cast<int>(v.size());
}
EOF
)
printf '%s\n' "$a_source" | cxx_obj a.o
printf '%s\n' "$a_source" | cxx_obj a_pic.o -fPIC
cxx_obj b.o <<'EOF'
#include <stdexcept>
#include <vector>
int deep(int n);
int thrice(int x) { return 3 * x; }
int main() {
  std::vector<int> w(3, 2);
  try {
    deep(static_cast<int>(w.size()));
  } catch (const std::exception &) {
    return 0;
  }
  return 1;
}
EOF
asm_obj start.o <<'EOF'
  .text
  .globl _start
_start:
  xorl %ebp, %ebp
  andq $-16, %rsp
  call main
  movl %eax, %edi
  call exit@PLT
  hlt
EOF

run_kn --eh-frame-hdr -o t start.o a.o b.o "$cxxlib" "$libdir/libgcc_s.so.1" "$libdir/libc.so.6" \
  --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link "$libdir"
expect_status 0
if [ -x t ]; then
  ./t
  rc=$?
  if [ "$rc" -eq 0 ]; then pass; else fail "the program ended with status $rc"; fi
else
  fail "no program t"
fi

llvm-readelf -lW t >phdrs.txt 2>&1
if grep -q '^ *GNU_EH_FRAME ' phdrs.txt; then pass; else fail "no PT_GNU_EH_FRAME: $(cat phdrs.txt)"; fi

llvm-readelf -u t >unwind.txt 2>&1
grep -q '^ *version: 1$' unwind.txt && pass || fail "header version: $(head -20 unwind.txt)"
count=$(sed -n 's/^ *fde_count: //p' unwind.txt)
fdes=$(grep -c 'FDE length=' unwind.txt)
if [ -n "$count" ] && [ "$count" = "$fdes" ] && [ "$fdes" -gt 10 ]; then pass; else
  fail "fde_count '$count' for $fdes FDEs"
fi
# The table lists the FDEs by ascending code address.
sed -n 's/^ *initial_location: \(0x[0-9a-f]*\)$/\1/p' unwind.txt | head -n "${count:-0}" |
  while read -r a; do echo "$((a))"; done >locs.txt
if [ -s locs.txt ] && sort -c -n -u locs.txt; then pass; else
  fail "table not ascending: $(tr '\n' ' ' <locs.txt)"
fi
# One "zR" and one "zPLR" CIE for both objects.
cies=$(grep -A2 'CIE length=[1-9]' unwind.txt | sed -n 's/^ *augmentation: //p' | sort | tr '\n' ' ')
if [ "$cies" = "zPLR zR " ]; then pass; else fail "CIEs: '$cies'"; fi

# The same exception thrown from a shared library made by kn.
run_kn -shared --eh-frame-hdr -o liba.so a_pic.o "$cxxlib" "$libdir/libgcc_s.so.1" \
  "$libdir/libc.so.6"
expect_status 0
run_kn --eh-frame-hdr -o t_shared start.o b.o liba.so "$cxxlib" "$libdir/libgcc_s.so.1" \
  "$libdir/libc.so.6" --dynamic-linker /lib64/ld-linux-x86-64.so.2 -rpath-link "$libdir" \
  -rpath "$WORK"
expect_status 0
if [ -x t_shared ] && ./t_shared; then pass; else fail "t_shared did not catch its exception"; fi

finish
