# The ELF emulation's -z keywords and long options reach the output: dynamic
# flags and tags, program headers, page sizes and hash tables.
. "$(dirname "$0")/lib.sh"

asm_obj lib.o <<'EOF2'
  .text
  .globl libfunc
  .type libfunc,@function
libfunc:
  ret
EOF2
asm_obj main.o <<'EOF2'
  .text
  .globl _start
_start:
  call libfunc@PLT
  movl $60, %eax
  xorl %edi, %edi
  syscall
  .section .note.GNU-stack,"",@progbits
EOF2
# A file without a stack note, read for its symbols only.
asm_obj syms.o <<'EOF2'
  .globl from_syms
  from_syms = 0x1234
  .text
  ret
EOF2
# A file that holds no sections at all, only an absolute symbol.
asm_obj abs.o <<'EOF2'
  .globl abs_only
  abs_only = 0x1234
EOF2
llvm-objcopy -R .text abs.o nosec.o || { echo "cannot make nosec.o" >&2; exit 1; }
ld.lld -shared -soname libx.so lib.o -o libx.so || { echo "cannot make libx.so" >&2; exit 1; }
dyn="--dynamic-linker /lib64/ld-linux-x86-64.so.2"

# expect_link_error TEXT: the last link failed with TEXT.
expect_link_error() {
  expect_status 1
  expect_stderr_has "$1"
}

# Each case: the kind of output (exe: a program using libx.so, so: a shared
# library), the options (comma-separated), the llvm-readelf view, and a text
# the view must show; "!" before the text: must not show.
while IFS='|' read -r kind opts view want; do
  if [ "$kind" = so ]; then
    # shellcheck disable=SC2046
    run_kn -shared -o t lib.o $(echo "$opts" | tr , ' ')
  else
    # shellcheck disable=SC2086,SC2046
    run_kn -o t $dyn main.o libx.so $(echo "$opts" | tr , ' ')
  fi
  expect_status 0
  llvm-readelf $view t >view.txt 2>&1
  case $want in
  !*) if grep -Fq -- "${want#!}" view.txt; then fail "$opts: $view shows '${want#!}'"; else pass; fi ;;
  *) if grep -Fq -- "$want" view.txt; then pass; else fail "$opts: $view lacks '$want'"; fi ;;
  esac
done <<'EOF2'
exe|-z,now|-d|BIND_NOW
exe|-z,now|-d|NOW
exe|-z,now,-z,lazy|-d|!BIND_NOW
exe|-z,origin|-d|ORIGIN
so|-z,nodelete|-d|NODELETE
so|-z,initfirst|-d|INITFIRST
so|-z,nodlopen|-d|NOOPEN
so|-z,interpose|-d|INTERPOSE
so|-z,loadfltr|-d|LOADFLTR
so|-z,nodefaultlib|-d|NODEFLIB
so|-z,nodump|-d|NODUMP
exe|-Bgroup|-d|GROUP
exe|-z,execstack|-lW|GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 RWE
exe|-z,noexecstack|-lW|GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 RW  0x8
exe|-R,syms.o|-lW|GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 RW  0x8
exe|nosec.o|-lW|GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 RW  0x8
exe|-z,relro,-z,max-page-size=0x1000|-lW|GNU_RELRO
exe|-z,norelro,-z,max-page-size=0x1000|-lW|!GNU_RELRO
exe|-z,max-page-size=0x1000|-lW|R E 0x1000
exe|--hash-style=gnu|-SW|.gnu.hash
exe|--hash-style=gnu|-SW|! .hash
exe|--hash-style=sysv|-SW|!.gnu.hash
exe|--hash-style=both|-SW|.gnu.hash
exe|--hash-style=both|-SW| .hash
exe|--audit=a.so,--audit=b.so,--audit=a.so|-d|0x000000006ffffefc
exe|--audit=a.so,--audit=b.so,--audit=a.so|-p .dynstr|a.so:b.so
exe|-P,dep.so|-d|0x000000006ffffefb
exe|-rpath,/opt/x,--enable-new-dtags|-d|RUNPATH
exe|-rpath,/opt/x,--disable-new-dtags|-d|(RPATH)
exe|--build-id|-n|Build ID:
EOF2

# -z defs: a shared library's undefined symbols are errors.
asm_obj und.o <<'EOF2'
  .text
  .globl f
f:
  call missing@PLT
  ret
EOF2
run_kn -shared -o u.so und.o
expect_status 0
run_kn -shared -o u.so -z defs und.o
expect_link_error "undefined reference to \`missing'"

# -z muldefs: the first of several definitions wins.
asm_obj dup.o <<'EOF2'
  .text
  .globl _start
_start:
  ret
EOF2
run_kn -o t $dyn main.o dup.o libx.so
expect_link_error "multiple definition of \`_start'"
run_kn -o t $dyn -z muldefs main.o dup.o libx.so
expect_status 0

# --emit-relocs with -s keeps the symbol table its relocations refer to,
# with the local symbols among them (a thread-local one keeps its name in
# the relocation), and no others.
asm_obj er.o <<'EOF2'
  .text
  .globl _start
_start:
  call f
  movl $60, %eax
  movl val(%rip), %edi
  syscall
  .globl f
f:
  ret
  .globl g
g:
  movl %fs:tlocal@tpoff, %eax
  ret
unnamed_in_relocs:
  ret
  .data
val:
  .long 7
  .section .tdata,"awT",@progbits
tlocal:
  .long 3
EOF2
run_kn -o er --emit-relocs -s er.o
expect_status 0
llvm-readelf -r er >er.txt 2>&1
if grep -q warning er.txt; then fail "--emit-relocs -s: $(grep -m1 warning er.txt)"; else pass; fi
grep -q 'R_X86_64_PLT32 .* f - 4' er.txt && pass || fail "--emit-relocs -s: no relocation against f"
grep -q 'R_X86_64_TPOFF32 .* tlocal + 0' er.txt && pass ||
  fail "--emit-relocs -s: no relocation against tlocal"
llvm-nm er >er-syms.txt 2>&1
grep -Eq ' (g|unnamed_in_relocs)$' er-syms.txt && fail "--emit-relocs -s kept: $(tr '\n' ' ' <er-syms.txt)" || pass
if [ -x er ]; then ./er; got=$?; [ "$got" -eq 7 ] && pass || fail "er exited $got, expected 7"
else fail "er was not made"; fi

# --emit-relocs in a program that calls the C library: the relocations kept
# are those of the inputs; the PLT's own relocation section made by the
# linker gets no relocation section of empty records.
asm_obj erc.o <<'EOF2'
  .text
  .globl _start
_start:
  leaq msg(%rip), %rdi
  call puts@PLT
  xorl %edi, %edi
  call exit@PLT
  .section .rodata,"a"
msg:
  .asciz "emitted"
EOF2
libdir=/lib/x86_64-linux-gnu
run_kn -o erc --emit-relocs $dyn -rpath-link $libdir erc.o $libdir/libc.so.6
expect_status 0
llvm-readelf -S -r erc >erc.txt 2>&1
grep -q 'R_X86_64_PLT32 .* puts@@GLIBC' erc.txt && pass || fail "--emit-relocs: no relocation against puts"
if grep -Eq '\.rela\.rela\.|R_X86_64_NONE' erc.txt; then
  fail "--emit-relocs: $(grep -E -m1 '\.rela\.rela\.|R_X86_64_NONE' erc.txt)"
else pass; fi
[ "$(./erc)" = emitted ] && pass || fail "erc did not print its message"

finish
