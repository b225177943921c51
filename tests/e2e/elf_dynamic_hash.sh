# A shared library made by kn with 50 exported functions and one datum: the
# system's dynamic loader finds every export through dlsym under each hash
# style, and the hidden symbol not at all. The loading program is linked by
# ld.lld so that only the library is kn's.
. "$(dirname "$0")/lib.sh"

{
  echo '  .text'
  i=0
  while [ $i -lt 50 ]; do
    printf '  .globl f%d\n  .type f%d,@function\nf%d:\n  movl $%d, %%eax\n  ret\n  .size f%d, .-f%d\n' \
      $i $i $i $i $i $i
    i=$((i + 1))
  done
  printf '  .globl hidden_one\n  .hidden hidden_one\n  .type hidden_one,@function\nhidden_one:\n  ret\n'
  printf '  .data\n  .globl data_value\n  .type data_value,@object\n  .size data_value,4\n'
  printf 'data_value:\n  .long 42\n'
} | asm_obj lib.o

main_start_obj start.o
c_obj prog.o <<'EOF'
#include <dlfcn.h>
#include <stdio.h>
int main(int argc, char **argv) {
  if (argc < 2)
    return 120;
  void *lib = dlopen(argv[1], RTLD_NOW);
  if (lib == NULL)
    return 110;
  for (int i = 0; i < 50; i++) {
    char name[16];
    snprintf(name, sizeof name, "f%d", i);
    int (*f)(void) = (int (*)(void))dlsym(lib, name);
    if (f == NULL || f() != i)
      return 1 + i;
  }
  int *d = (int *)dlsym(lib, "data_value");
  if (d == NULL || *d != 42)
    return 100;
  if (dlsym(lib, "hidden_one") != NULL || dlsym(lib, "nothing") != NULL)
    return 101;
  return 0;
}
EOF
ld.lld -o prog start.o prog.o /lib/x86_64-linux-gnu/libc.so.6 \
  --dynamic-linker /lib64/ld-linux-x86-64.so.2 || { echo "cannot link the loader" >&2; exit 1; }

# Each style: the hash sections it must have and must not have (comma-separated, - none).
while read -r style has hasnot; do
  run_kn -shared -soname libt.so --hash-style="$style" -o "libt-$style.so" lib.o
  expect_status 0
  [ -f "libt-$style.so" ] || continue
  ./prog "./libt-$style.so"
  rc=$?
  if [ $rc -eq 0 ]; then pass; else fail "$style: the loader program ended with $rc"; fi
  sections=$(llvm-readelf -S -W "libt-$style.so")
  dyn=$(llvm-readelf -d "libt-$style.so")
  for s in $(echo "$has" | tr , ' '); do
    if echo "$sections" | grep -q " \\$s "; then pass; else fail "$style: no $s section"; fi
  done
  for s in $(echo "$hasnot" | tr , ' '); do
    [ "$s" = - ] && continue
    if echo "$sections" | grep -q " \\$s "; then fail "$style: unexpected $s section"; else pass; fi
  done
  case $style in
  sysv) tags="(HASH)" ;;
  gnu) tags="(GNU_HASH)" ;;
  both) tags="(HASH) (GNU_HASH)" ;;
  esac
  for t in $tags; do
    if echo "$dyn" | grep -Fq "$t"; then pass; else fail "$style: no $t entry"; fi
  done
  # Every export is in .dynsym; the hidden symbol is not.
  dynsyms=$(llvm-readelf --dyn-syms -W "libt-$style.so")
  n=$(echo "$dynsyms" | grep -Ec ' GLOBAL +DEFAULT +[0-9]+ f[0-9]+$')
  if [ "$n" -eq 50 ]; then pass; else fail "$style: $n of 50 functions in .dynsym"; fi
  if echo "$dynsyms" | grep -q hidden_one; then fail "$style: hidden_one in .dynsym"; else pass; fi
done <<'EOF'
sysv .hash .gnu.hash
gnu .gnu.hash .hash
both .hash,.gnu.hash -
EOF

# 40000 symbols take the largest bucket count, 32771 (0x8003), in both tables.
awk 'BEGIN { print "  .text"; for (i = 0; i < 40000; i++) printf "  .globl g%d\ng%d:\n  ret\n", i, i }' |
  asm_obj big.o
run_kn -shared --hash-style=both -o big.so big.o
expect_status 0
for s in .hash .gnu.hash; do
  first=$(llvm-readelf -x "$s" big.so | awk '/^ *0x/ { print $2; exit }')
  if [ "$first" = 03800000 ]; then pass; else fail "$s starts with $first"; fi
done

finish
