# The address of an IFUNC that a position-independent program defines is the
# same wherever the program takes it: from code (a PC-relative lea or a GOT
# load) and from data, with the IFUNC visible or hidden, kept inside the
# program or exported to a library that takes it too. Each program exits with
# the bits of the comparisons that held: 1 data and code, 2 code and another
# file's GOT load, 4 the call through the data, 8 the library's view.
. "$(dirname "$0")/lib.sh"

LOADER=/lib64/ld-linux-x86-64.so.2
[ -e "$LOADER" ] || { echo "no $LOADER: skipped"; finish; }

cat >def.c <<'C'
static int impl(void) { return 7; }
static int (*resolve(void))(void) { return impl; }
#ifdef HIDDEN
__attribute__((visibility("hidden")))
#endif
int pick(void) __attribute__((ifunc("resolve")));
int (*data_ptr)(void) = pick;
void *code_addr(void) { return (void *)pick; }
C
cat >main.c <<'C'
int pick(void);
extern int (*data_ptr)(void);
void *code_addr(void);
void *lib_addr(void);
void *lib_addr(void) __attribute__((weak));
static void out(int code) { __asm__ volatile("syscall" : : "a"(60), "D"(code) : "rcx", "r11", "memory"); }
void _start(void) {
  void *code = code_addr();
  out((data_ptr == (int (*)(void))code) | ((void *)pick == code) << 1 | (data_ptr() == 7) << 2 |
      (lib_addr && lib_addr() == code) << 3);
}
C
echo 'int pick(void); void *lib_addr(void) { return (void *)pick; }' | c_obj lib.o -O1 -fPIC
run_kn -shared -o libaddr.so lib.o
expect_status 0

while read -r name vis pic flags expected; do
  c_obj "def-$name.o" -O1 "$pic" $vis <def.c
  c_obj "main-$name.o" -O1 -fPIC -fno-stack-protector <main.c
  case $flags in -) flags= ;; *) flags="$flags libaddr.so" ;; esac
  run_kn -pie -o "$name" "main-$name.o" "def-$name.o" --dynamic-linker "$LOADER" $flags
  expect_status 0
  LD_LIBRARY_PATH=. "./$name"
  code=$?
  [ "$code" -eq "$expected" ] && pass || fail "$name exited with $code, expected $expected"
  llvm-readelf -r "$name" | grep -q '_NONE' && fail "$name has an unused record" || pass
done <<'T'
pie-default -UHIDDEN -fPIE - 7
pie-hidden -DHIDDEN -fPIE - 7
pic-default -UHIDDEN -fPIC - 7
pie-exported -UHIDDEN -fPIE --export-dynamic 15
pic-exported -UHIDDEN -fPIC --export-dynamic 15
T

# A local IFUNC, loaded through the GOT once or twice and stored in data: each
# of 1 GOT and code, 2 data and code, 4 the call through the data must hold.
# In the last row the GOT loads are in code a script discards: the slot is
# still filled before the dynamic relocations are sorted, so that its record
# does not take the data pointer's place (and the GOT bit cannot be set).
cat >discard.ld <<'S'
SECTIONS {
  . = SIZEOF_HEADERS;
  .text : { *(.text) }
  /DISCARD/ : { *(.text.dropped) }
  . = ALIGN(0x1000);
  .data : { *(.data) }
}
S
# name | GOT loads | section of the loads | kn options | exit status
while IFS='|' read -r name loads section options expected; do
  {
    cat <<'S'
  .text
impl: movl $7, %eax
  ret
resolve: leaq impl(%rip), %rax
  ret
  .type local_pick, @gnu_indirect_function
  .set local_pick, resolve
  .globl _start
_start:
  xorl %ebx, %ebx
  xorl %eax, %eax
  leaq local_pick(%rip), %r12
S
    echo "  .pushsection $section,\"ax\",@progbits"
    i=0
    while [ "$i" -lt "$loads" ]; do echo '  movq local_pick@GOTPCREL(%rip), %rax'; i=$((i + 1)); done
    echo '  .popsection'
    cat <<'S'
  cmpq %rax, %r12
  jne 1f
  orl $1, %ebx
1: movq local_ptr(%rip), %rax
  cmpq %rax, %r12
  jne 2f
  orl $2, %ebx
2: testq %rax, %rax
  je 3f
  call *%rax
  cmpl $7, %eax
  jne 3f
  orl $4, %ebx
3: movl $60, %eax
  movl %ebx, %edi
  syscall
  .data
local_ptr: .quad local_pick
other_ptr: .quad other_ptr
S
  } | asm_obj "$name.o"
  # shellcheck disable=SC2086
  run_kn -pie $options -o "$name" "$name.o" --dynamic-linker "$LOADER"
  expect_status 0
  "./$name"
  code=$?
  [ "$code" -eq "$expected" ] && pass || fail "$name exited with $code, expected $expected"
  llvm-readelf -r "$name" | grep -q '_NONE' && fail "$name has an unused record" || pass
done <<'ROWS'
local-1|1|.text||7
local-2|2|.text||7
local-dropped|2|.text.dropped|-e _start -T discard.ld|6
ROWS

finish
