# x86-64 links that run: a static program through the GOT and a call to
# another object, the same as a position-independent executable, and a shared
# library called through the lazy PLT. The refusals of relocations a shared
# object cannot hold, and of relocation types the table does not have.
. "$(dirname "$0")/lib.sh"

LOADER=/lib64/ld-linux-x86-64.so.2

# expect_run FILE STATUS: the program runs and exits with STATUS.
expect_run() {
  if [ ! -x "$1" ]; then fail "$1 was not made (stderr: $(head -c 400 "$WORK/stderr"))"; return; fi
  "./$1"
  got=$?
  if [ "$got" -eq "$2" ]; then pass; else fail "$1 exited $got, expected $2"; fi
}

asm_obj s.o <<'EOF'
  .text
  .globl _start
_start:
  movq val@GOTPCREL(%rip), %rax
  movl (%rax), %edi
  call loc
  addl %eax, %edi
  call f
  addl %eax, %edi
  movl $60, %eax
  syscall
loc:
  movl $2, %eax
  ret
  .data
  .globl val
val: .long 30
EOF
asm_obj f.o <<'EOF'
  .text
  .globl f
f:
  movl $10, %eax
  ret
EOF

run_kn -o static s.o f.o
expect_status 0
expect_run static 42

run_kn -pie --dynamic-linker "$LOADER" -o pie s.o f.o
expect_status 0
expect_run pie 42
if llvm-readelf -h pie | grep -q 'Type: *DYN'; then pass; else fail "pie is not ET_DYN"; fi

# Thread-local variables in a static program: the thread pointer is set to
# a block of our own. b.o is -fPIC, so its accesses are general and local
# dynamic; a.o reaches tv through initial exec. All become local exec.
asm_obj tstart.o <<'EOF'
  .text
  .globl _start
_start:
  leaq tcb(%rip), %rsi
  movq %rsi, (%rsi)
  movl $0x1002, %edi
  movl $158, %eax
  syscall
  call run
  movl %eax, %edi
  movl $60, %eax
  syscall
  .bss
  .balign 64
  .space 4096
tcb: .space 64
EOF
c_obj a.o -O1 -fno-pic <<'EOF'
extern __thread int tv;
void set(int v) { tv = v; }
EOF
c_obj b.o -O0 -fPIC <<'EOF'
__thread int tv;
static __thread int mine;
void set(int);
int run(void) { set(30); mine = 12; return tv + mine; }
EOF
run_kn -o tls tstart.o a.o b.o
expect_status 0
expect_run tls 42
llvm-objdump -d tls >tls.txt 2>&1
if grep -q '__tls_get_addr' tls.txt; then fail "a call of __tls_get_addr remains: $(grep __tls_get_addr tls.txt)"; else pass; fi
# The general-dynamic sequence of b.o became movq %fs:0, %rax; leaq x@tpoff(%rax), %rax.
if grep -Eq '64 48 8b 04 25 00 00 00 00[[:space:]]+movq[[:space:]]+%fs:(0x)?0, %rax' tls.txt &&
  grep -Eq '48 8d 80 .. .. .. ..[[:space:]]+leaq[[:space:]]+-?(0x)?[0-9a-f]+\(%rax\), %rax' tls.txt; then pass; else
  fail "no local-exec sequence: $(cat tls.txt)"
fi
# The local-dynamic one became three prefixes and movq %fs:0, %rax.
if grep -Eq '66 66 66 64 48 8b 04 25 00 00 00 00' tls.txt; then pass; else
  fail "no rewritten local-dynamic sequence: $(cat tls.txt)"
fi

# An indirect function in a static program: its PLT slot gets an
# R_X86_64_IRELATIVE record, which _start applies as a C library would.
asm_obj ifunc.o <<'EOF'
  .text
  .globl _start
_start:
  leaq __rela_iplt_start(%rip), %rbx
  leaq __rela_iplt_end(%rip), %r12
1:
  cmpq %r12, %rbx
  jae 2f
  movq (%rbx), %r13
  call *16(%rbx)
  movq %rax, (%r13)
  addq $24, %rbx
  jmp 1b
2:
  call sel@PLT
  movl %eax, %edi
  movl $60, %eax
  syscall
  .type impl, @function
impl:
  movl $42, %eax
  ret
  .type sel, @gnu_indirect_function
  .globl sel
sel:
  leaq impl(%rip), %rax
  ret
EOF
run_kn -o ifunc ifunc.o
expect_status 0
if llvm-readelf -r ifunc | grep -q 'R_X86_64_IRELATIVE'; then pass; else fail "no IRELATIVE: $(llvm-readelf -r ifunc)"; fi
expect_run ifunc 42

# A program, static unless a row says -pie, that defines a global IFUNC.
# Unused ("none"), in a program that refers to no global symbol at all, or
# named only by a relocation that writes nothing ("reloc-none", as is a local
# IFUNC there), the IFUNC takes no PLT entry and no record, and _start exits
# with 3. Called ("call"), _start first applies the IFUNC relocation records,
# as a C library would, and exits with what the IFUNC returns. Called only from
# code --gc-sections sweeps ("swept-call"), the IFUNC goes with that code, and
# _start, applying no record, exits with 3. The local IFUNC, called from kept
# code ("local-call") or only from swept code ("swept-local-call"), goes alike.
static_ifunc_source() {
  machine=$1
  use=$2
  printf '  .text\n  .globl _start\n_start:\n'
  if [ "$machine" = x86_64 ]; then
    case $use in *reloc-none) printf '  .reloc ., R_X86_64_NONE, %s\n' ifn local_ifn ;; esac
    case $use in *call*)
      cat <<'S'
  leaq __rela_iplt_start(%rip), %rbx
  leaq __rela_iplt_end(%rip), %r12
1: cmpq %r12, %rbx
  jae 2f
  movq (%rbx), %r13
  call *16(%rbx)
  movq %rax, (%r13)
  addq $24, %rbx
  jmp 1b
2:
S
      ;;
    esac
    if [ "${use%-reloc-none}" = call ]; then
      printf '  call ifn@PLT\n  movl %%eax, %%edi\n'
    elif [ "$use" = local-call ]; then
      printf '  call local_ifn\n  movl %%eax, %%edi\n'
    else
      echo '  movl $3, %edi'
    fi
    cat <<'S'
  movl $60, %eax
  syscall
impl: movl $42, %eax
  ret
S
  else
    case $use in *reloc-none) printf '  .reloc ., R_386_NONE, %s\n' ifn local_ifn ;; esac
    case $use in *call*)
      cat <<'S'
  movl $__rel_iplt_start, %esi
  movl $__rel_iplt_end, %edi
1: cmpl %edi, %esi
  jae 2f
  movl (%esi), %ebp
  call *(%ebp)
  movl %eax, (%ebp)
  addl $8, %esi
  jmp 1b
2:
S
      ;;
    esac
    if [ "${use%-reloc-none}" = call ]; then
      printf '  call ifn\n  movl %%eax, %%ebx\n'
    elif [ "$use" = local-call ]; then
      printf '  call local_ifn\n  movl %%eax, %%ebx\n'
    else
      echo '  movl $3, %ebx'
    fi
    cat <<'S'
  movl $1, %eax
  int $0x80
impl: movl $42, %eax
  ret
S
  fi
  cat <<'S'
  .section .text.ifn,"ax",@progbits
  .type local_ifn, @gnu_indirect_function
local_ifn:
  .type ifn, @gnu_indirect_function
  .globl ifn
ifn:
S
  if [ "$machine" = x86_64 ]; then echo '  leaq impl(%rip), %rax'; else echo '  movl $impl, %eax'; fi
  echo '  ret'
  case $use in
  swept-call) printf '  .section .text.unused,"ax",@progbits\n  call ifn\n' ;;
  swept-local-call) printf '  .section .text.unused,"ax",@progbits\n  call local_ifn\n' ;;
  esac
  return 0
}
# machine | emulation | IFUNC use | kn options | exit status | IRELATIVE records
while IFS='|' read -r machine emulation use options expected records; do
  name="static-ifunc-$machine-$use${options:+-}$(echo "${options%% *}" | tr -d ' -')"
  triple=x86_64-pc-linux-gnu
  [ "$machine" = i386 ] && triple=i386-pc-linux-gnu
  static_ifunc_source "$machine" "$use" | asm_obj_for "$triple" "$name.o"
  # shellcheck disable=SC2086
  run_kn -m "$emulation" $options -o "$name" "$name.o"
  expect_status 0
  expect_run "$name" "$expected"
  got=$(llvm-readelf -r "$name" 2>/dev/null | grep -c '_IRELATIVE')
  [ "$got" -eq "$records" ] && pass || fail "$name has $got IRELATIVE records, expected $records"
done <<'ROWS'
x86_64|elf_x86_64|none||3|0
x86_64|elf_x86_64|none|--gc-sections|3|0
x86_64|elf_x86_64|none|--export-dynamic|3|0
x86_64|elf_x86_64|call||42|1
x86_64|elf_x86_64|call|--gc-sections|42|1
x86_64|elf_x86_64|swept-call|--gc-sections|3|0
x86_64|elf_x86_64|local-call|--gc-sections|42|1
x86_64|elf_x86_64|swept-local-call|--gc-sections|3|0
x86_64|elf_x86_64|swept-local-call|-pie --gc-sections --dynamic-linker /lib64/ld-linux-x86-64.so.2|3|0
x86_64|elf_x86_64|reloc-none||3|0
x86_64|elf_x86_64|reloc-none|--gc-sections|3|0
x86_64|elf_x86_64|reloc-none|-pie --dynamic-linker /lib64/ld-linux-x86-64.so.2|3|0
x86_64|elf_x86_64|call-reloc-none||42|1
i386|elf_i386|none||3|0
i386|elf_i386|none|--gc-sections|3|0
i386|elf_i386|none|--export-dynamic|3|0
i386|elf_i386|call||42|1
i386|elf_i386|call|--gc-sections|42|1
i386|elf_i386|swept-call|--gc-sections|3|0
i386|elf_i386|local-call|--gc-sections|42|1
i386|elf_i386|swept-local-call|--gc-sections|3|0
i386|elf_i386|swept-local-call|-pie --gc-sections --dynamic-linker /lib/ld-linux.so.2|3|0
i386|elf_i386|reloc-none||3|0
i386|elf_i386|reloc-none|--gc-sections|3|0
i386|elf_i386|reloc-none|-pie --dynamic-linker /lib/ld-linux.so.2|3|0
i386|elf_i386|call-reloc-none||42|1
ROWS

# A shared library with a local data pointer, an exported pointer to a
# preemptible global, and functions called from an executable through the PLT.
asm_obj lib.o <<'EOF'
  .text
  .globl answer, twice
answer:
  movq ptr(%rip), %rax
  movl (%rax), %eax
  movq counter@GOTPCREL(%rip), %rcx
  addl (%rcx), %eax
  ret
twice:
  leal (%rdi,%rdi), %eax
  ret
  .data
  .globl counter, gptr
counter: .long 2
local: .long 19
ptr: .quad local
gptr: .quad counter
EOF
run_kn -shared -o libt.so lib.o
expect_status 0
llvm-readelf -r libt.so >lib.rel 2>&1
if grep -q 'R_X86_64_RELATIVE' lib.rel; then pass; else fail "no RELATIVE in libt.so: $(cat lib.rel)"; fi
if grep -Eq 'R_X86_64_(64|GLOB_DAT) +[0-9a-f]+ counter' lib.rel; then pass; else
  fail "no symbol relocation against counter: $(cat lib.rel)"
fi

asm_obj main.o <<'EOF'
  .text
  .globl _start
_start:
  call answer@PLT
  movl %eax, %edi
  call twice@PLT
  movl %eax, %edi
  movl $60, %eax
  syscall
EOF
run_kn --dynamic-linker "$LOADER" -o dyn main.o libt.so -rpath "$WORK"
expect_status 0
expect_run dyn 42

# The lazy PLT byte for byte, and .got.plt word 0 holding .dynamic's address.
llvm-objdump -d -j .plt dyn >plt.txt 2>&1
if grep -Eq '^ +[0-9a-f]+: ff 35 .. .. .. ..[[:space:]]+pushq' plt.txt &&
  grep -Eq '^ +[0-9a-f]+: ff 25 .. .. .. ..[[:space:]]+jmpq' plt.txt &&
  grep -Eq '^ +[0-9a-f]+: 0f 1f 40 00[[:space:]]+nopl' plt.txt; then pass; else fail "PLT entry 0: $(head -20 plt.txt)"; fi
if grep -Eq '^ +[0-9a-f]+: 68 00 00 00 00[[:space:]]+pushq[[:space:]]+\$(0x)?0$' plt.txt &&
  grep -Eq '^ +[0-9a-f]+: 68 01 00 00 00[[:space:]]+pushq[[:space:]]+\$(0x)?1$' plt.txt; then pass; else
  fail "PLT entries push their index: $(cat plt.txt)"
fi
# Entry 1 jumps back to entry 0: e9 e0 ff ff ff from 16 bytes in.
if grep -Eq '^ +[0-9a-f]+: e9 e0 ff ff ff' plt.txt; then pass; else fail "entry 1's jump: $(cat plt.txt)"; fi
# shdr FILE SECTION N: the Nth column after the name in SECTION's header line
# (1 type, 2 address, 3 offset).
shdr() {
  llvm-readelf -S -W "$1" | awk -v s="$2" -v n="$3" '{ for (i = 1; i <= NF; i++) if ($i == s) print $(i + n) }'
}
# word0 FILE SECTION: the first 64-bit word of SECTION (little-endian, as od reads it here).
word0() {
  od -An -t x8 -j "$((0x$(shdr "$1" "$2" 3)))" -N 8 "$1" | tr -d ' '
}
dynamic=$(shdr dyn .dynamic 2)
if [ -n "$dynamic" ] && [ "$((0x$dynamic))" -eq "$((0x$(word0 dyn .got.plt)))" ]; then pass; else
  fail ".got.plt word 0 is not .dynamic ($dynamic): $(word0 dyn .got.plt)"
fi

# Library data read pc-relatively from an executable's text is copied.
asm_obj cl.o <<'EOF'
  .data
  .globl counter
  .type counter, @object
  .size counter, 4
counter: .long 2
EOF
asm_obj cp.o <<'EOF'
  .text
  .globl _start
_start:
  movl counter(%rip), %edi
  addl $40, %edi
  movl $60, %eax
  syscall
EOF
run_kn -shared -o libcl.so cl.o
expect_status 0
run_kn --dynamic-linker "$LOADER" -o copy cp.o libcl.so -rpath "$WORK"
expect_status 0
if llvm-readelf -r copy | grep -Eq 'R_X86_64_COPY +[0-9a-f]+ counter'; then pass; else
  fail "no COPY for counter: $(llvm-readelf -r copy)"
fi
expect_run copy 42

# Thread-local variables of a shared library: its general and local dynamic
# accesses stay and get their module and offset relocations; the executable
# reaches the library's variable through initial exec.
c_obj tl.o -O0 -fPIC <<'EOF'
__thread int lib_tv = 5;
static __thread int lib_local = 7;
int lib_get(void) { return lib_tv + lib_local; }
EOF
run_kn -shared -o libtl.so tl.o "$LOADER"
expect_status 0
llvm-readelf -r libtl.so >tl.rel 2>&1
for want in 'R_X86_64_DTPMOD64 +0$' 'R_X86_64_DTPMOD64 +[0-9a-f]+ lib_tv' 'R_X86_64_DTPOFF64 +[0-9a-f]+ lib_tv'; do
  if grep -Eq "$want" tl.rel; then pass; else fail "no '$want' in libtl.so: $(cat tl.rel)"; fi
done
asm_obj tm.o <<'EOF'
  .text
  .globl _start
_start:
  movq lib_tv@GOTTPOFF(%rip), %rax
  movl %fs:(%rax), %ebx
  call lib_get@PLT
  leal (%rax,%rbx), %edi
  movl $60, %eax
  syscall
EOF
run_kn --dynamic-linker "$LOADER" -o tm tm.o libtl.so /lib/x86_64-linux-gnu/libc.so.6 -rpath "$WORK" \
  -rpath-link /lib/x86_64-linux-gnu
expect_status 0
if llvm-readelf -r tm | grep -Eq 'R_X86_64_TPOFF64 +[0-9a-f]+ lib_tv'; then pass; else
  fail "no TPOFF64 for lib_tv: $(llvm-readelf -r tm)"
fi
expect_run tm 17

# The same library through TLS descriptors, resolved lazily by the trampoline.
asm_obj td.o <<'EOF'
  .text
  .globl lib_get
lib_get:
  pushq %rbx
  leaq lib_tv@TLSDESC(%rip), %rax
  call *lib_tv@TLSCALL(%rax)
  movl %fs:(%rax), %ebx
  leaq lib_local@TLSDESC(%rip), %rax
  call *lib_local@TLSCALL(%rax)
  addl %fs:(%rax), %ebx
  movl %ebx, %eax
  popq %rbx
  ret
  .section .tdata,"awT",@progbits
  .globl lib_tv
lib_tv: .long 5
lib_local: .long 7
EOF
run_kn -shared -o libtd.so td.o
expect_status 0
llvm-readelf -r -d libtd.so >td.txt 2>&1
for want in 'R_X86_64_TLSDESC +[0-9a-f]+ lib_tv' 'R_X86_64_TLSDESC +4$' '(TLSDESC_PLT)' '(TLSDESC_GOT)'; do
  if grep -Eq "$want" td.txt; then pass; else fail "no '$want' in libtd.so: $(cat td.txt)"; fi
done
run_kn --dynamic-linker "$LOADER" -o tdm tm.o libtd.so /lib/x86_64-linux-gnu/libc.so.6 -rpath "$WORK" \
  -rpath-link /lib/x86_64-linux-gnu
expect_status 0
expect_run tdm 17

# Absolute 32-bit references a shared object cannot carry.
asm_obj abs32.o <<'EOF'
  .text
  .globl foo
foo:
  movl $foo, %eax
  ret
EOF
run_kn -shared -o abs32.so abs32.o
expect_status 1
expect_stderr_has "relocation R_X86_64_32 against \`foo' can not be used when making a shared object; recompile with -fPIC"
expect_no_file abs32.so

asm_obj s32.o <<'EOF'
  .data
  .globl bar
bar:
  .reloc ., R_X86_64_32S, bar
  .long 0
EOF
run_kn -shared -o s32.so s32.o
expect_status 1
expect_stderr_has "relocation R_X86_64_32S against \`bar' can not be used when making a shared object; recompile with -fPIC"
expect_no_file s32.so

# Types 41 and 42 are newer than the table, and types 32 and 33 (symbol
# sizes) have empty rows that would leave the field as it is.
for case in R_X86_64_GOTPCRELX:0x29 R_X86_64_REX_GOTPCRELX:0x2a R_X86_64_SIZE32:0x20 \
  R_X86_64_SIZE64:0x21; do
  type=${case%:*}
  asm_obj new.o <<EOF
  .text
  .globl _start
_start:
  .reloc ., $type, val
  .quad 0
  .data
  .globl val
  .size val, 4
val: .long 0
EOF
  run_kn -o new new.o
  expect_status 1
  expect_stderr "kn: new.o: unrecognized relocation (${case#*:}) in section \`.text'"
  expect_no_file new
  # A memory image is a final link too, relocated without the ELF back end.
  case $type in
  R_X86_64_SIZE*)
    run_kn --oformat binary -o new.bin new.o
    expect_status 1
    expect_stderr "kn: new.o: unrecognized relocation (${case#*:}) in section \`.text'"
    expect_no_file new.bin
    ;;
  *)
    run_kn --oformat binary -o new.bin new.o
    expect_status 1
    expect_stderr "kn: new.o: invalid relocation type $((${case#*:}))"
    expect_no_file new.bin
    ;;
  esac
done

finish
