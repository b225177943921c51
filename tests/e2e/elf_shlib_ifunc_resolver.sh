# A shared library exports an IFUNC that nothing in it reads through the GOT,
# and its resolver reads the library's own data through the GOT and calls an
# exported function through the PLT. The loader runs the resolver when it
# binds the PLT slot, after the GOT has its values; a GOT slot for the IFUNC
# itself would make the loader run the resolver earlier, while the slots it
# reads still hold link-time values, and the program would crash at start.
# The library takes the address of a protected IFUNC, pick_here, relative to
# its GOT (i386) or to the instruction (x86-64): neither loads it from the GOT.
. "$(dirname "$0")/lib.sh"

cat >lib.c <<'C'
int mode = 2;
__attribute__((noinline)) int helper(void) { return mode; }
static int low(void) { return 10; }
static int high(void) { return 20; }
static int (*resolve(void))(void) { return helper() + mode > 3 ? high : low; }
int pick(void) __attribute__((ifunc("resolve")));
__attribute__((visibility("protected"))) int pick_here(void) __attribute__((ifunc("resolve")));
int (*address_of_pick_here(void))(void) { return pick_here; }
int call_pick(void) { return pick() + 1; }
C
while read -r arch target emulation loader exit_asm; do
  [ -e "$loader" ] || continue
  c_obj "lib-$arch.o" --target="$target" -O1 -fPIC <lib.c
  echo "int call_pick(void); void _start(void) { __asm__ volatile($exit_asm); for (;;); }" |
    c_obj "main-$arch.o" --target="$target" -O1 -fPIE -fno-stack-protector
  run_kn -m "$emulation" -shared -o "libpick-$arch.so" "lib-$arch.o"
  expect_status 0
  llvm-readelf -r "libpick-$arch.so" | grep -q 'GLOB_DAT.* pick' &&
    fail "libpick-$arch.so has a GOT record for pick or pick_here" || pass
  run_kn -m "$emulation" -pie -o "main-$arch" "main-$arch.o" "libpick-$arch.so" --dynamic-linker "$loader"
  expect_status 0
  for bind in "" 1; do
    LD_BIND_NOW=$bind LD_LIBRARY_PATH=. "./main-$arch"
    code=$?
    [ "$code" -eq 21 ] && pass || fail "main-$arch (LD_BIND_NOW=$bind) exited with $code"
  done
done <<'T'
x86_64 x86_64-linux-gnu elf_x86_64 /lib64/ld-linux-x86-64.so.2 "syscall" :: "a"(60), "D"(call_pick())
i386 i386-linux-gnu elf_i386 /lib/ld-linux.so.2 "int $0x80" :: "a"(1), "b"(call_pick())
T

finish
