# x86-64 GOT, PLT and copy relocations end to end: a static program through
# the GOT, a program calling and copying from a kn-made library, text
# relocations with -z nocopyreloc, TLS descriptors bound lazily and at load
# time, and a zero-size dynamic variable that fails the link.
. "$(dirname "$0")/lib.sh"

LOADER=/lib64/ld-linux-x86-64.so.2

# runs PROGRAM STATUS: the program exits with STATUS.
runs() {
  "./$1" >/dev/null 2>&1
  got=$?
  if [ "$got" -eq "$2" ]; then pass; else fail "$1 exited $got, expected $2"; fi
}

# has_tag FILE TAG / no_tag FILE TAG: llvm-readelf -d shows (or not) the tag.
has_tag() {
  if llvm-readelf -d "$1" | grep -q "($2)"; then pass; else fail "$1 should have $2"; fi
}
no_tag() {
  if llvm-readelf -d "$1" | grep -q "($2)"; then fail "$1 should not have $2"; else pass; fi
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
  movl $3, %eax
  ret
EOF
asm_obj f.o <<'EOF'
  .text
  .globl f
f:
  movl $4, %eax
  ret
  .data
  .globl val
val:
  .long 35
EOF
run_kn -o t s.o f.o
expect_status 0
runs t 42
run_kn -pie --dynamic-linker $LOADER -o tpie s.o f.o
expect_status 0
runs tpie 42

# A library with a function and data; the program calls one and reads the other from .text.
asm_obj lib.o <<'EOF'
  .text
  .globl get
  .type get, @function
get:
  movq counter@GOTPCREL(%rip), %rax
  movl (%rax), %eax
  ret
  .data
  .globl counter
  .type counter, @object
  .size counter, 4
counter:
  .long 30
  .globl zero
  .type zero, @object
zero:
  .long 1
EOF
run_kn -shared -soname libt.so -o libt.so lib.o
expect_status 0
asm_obj main.o <<'EOF'
  .text
  .globl _start
_start:
  addl $12, counter(%rip)
  call get@PLT
  movl %eax, %edi
  movl $60, %eax
  syscall
EOF
run_kn --dynamic-linker $LOADER -rpath "$WORK" -o prog main.o libt.so
expect_status 0
runs prog 42
# The data is copied into the program, which the library's GOT entry then finds.
if llvm-readelf -r prog | grep -q 'R_X86_64_COPY .* counter'; then pass; else
  fail "prog should copy counter"
fi
# The first PLT entry follows the reserved one and uses .got.plt slot 3.
gotplt=$(llvm-readelf -S prog | awk '$2 == ".got.plt" { print $4 } $3 == ".got.plt" { print $5 }')
slot=$(llvm-readelf -r prog | awk '/R_X86_64_JUMP_SLOT .* get/ { print $1 }')
if [ -n "$gotplt" ] && [ -n "$slot" ] && [ $((0x$slot)) -eq $((0x$gotplt + 0x18)) ]; then
  pass
else
  fail "get's slot $slot should be .got.plt ($gotplt) + 0x18"
fi
no_tag prog TEXTREL

# Without copies the reference stays a dynamic relocation in .text.
run_kn -z nocopyreloc --dynamic-linker $LOADER -rpath "$WORK" -o prognc main.o libt.so
expect_status 0
has_tag prognc TEXTREL
if llvm-readelf -r prognc | grep -q 'R_X86_64_COPY'; then fail "prognc has a copy"; else pass; fi

# A variable of unknown size cannot be copied.
asm_obj zmain.o <<'EOF'
  .text
  .globl _start
_start:
  movl zero(%rip), %edi
  movl $60, %eax
  syscall
EOF
run_kn --dynamic-linker $LOADER -o zprog zmain.o libt.so
expect_status 1
expect_stderr "kn: dynamic variable \`zero' is zero size"
expect_no_file zprog

# TLS descriptors are resolved lazily through a trampoline unless -z now.
asm_obj desc.o <<'EOF'
  .section .tbss,"awT",@nobits
  .globl x
x:
  .zero 4
  .text
  .globl getx
getx:
  leaq x@tlsdesc(%rip), %rax
  call *x@tlscall(%rax)
  ret
EOF
run_kn -shared -o libd.so desc.o
expect_status 0
has_tag libd.so TLSDESC_PLT
has_tag libd.so TLSDESC_GOT
run_kn -shared -z now -o libdnow.so desc.o
expect_status 0
no_tag libdnow.so TLSDESC_PLT

# Descriptors of a library's own, hidden and another library's variables
# reach the values, bound lazily or at load time; with -z now there is no
# trampoline, and the loader still finds the records through DT_JMPREL.
asm_obj descs.o <<'EOF'
  .text
  .globl sum
sum:
  leaq ext@tlsdesc(%rip), %rax
  call *ext@tlscall(%rax)
  movl %fs:(%rax), %ecx
  leaq own@tlsdesc(%rip), %rax
  call *own@tlscall(%rax)
  addl %fs:(%rax), %ecx
  leaq hid@tlsdesc(%rip), %rax
  call *hid@tlscall(%rax)
  addl %fs:(%rax), %ecx
  movl %ecx, %eax
  ret
  .section .tdata,"awT",@progbits
  .globl own
own:
  .long 11
  .globl hid
  .hidden hid
hid:
  .long 12
EOF
asm_obj ext.o <<'EOF'
  .section .tdata,"awT",@progbits
  .globl ext
  .type ext, @object
  .size ext, 4
ext:
  .long 10
EOF
asm_obj summain.o <<'EOF'
  .text
  .globl _start
_start:
  call sum@PLT
  movl %eax, %edi
  movl $60, %eax
  syscall
EOF
run_kn -shared -soname libext.so -o libext.so ext.o
expect_status 0
for now in "" "-z now"; do
  # shellcheck disable=SC2086
  run_kn -shared $now -soname libdescs.so -o libdescs.so descs.o libext.so
  expect_status 0
  run_kn -pie --dynamic-linker $LOADER -rpath "$WORK" -o descprog summain.o libdescs.so libext.so
  expect_status 0
  runs descprog 33
  LD_BIND_NOW=1 "./descprog" >/dev/null 2>&1
  got=$?
  if [ "$got" -eq 33 ]; then pass; else fail "descprog ($now) bound now exited $got"; fi
done
has_tag libdescs.so JMPREL

# Names of one library object, strong, weak or of another size, share one
# copy as large as the largest: the library writes through obj and the
# program reads the other names, directly or through the GOT.
asm_obj names.o <<'EOF'
  .data
  .globl obj, obj_alias, obj_big
  .weak obj_weak
  .type obj, @object
  .type obj_alias, @object
  .type obj_weak, @object
  .type obj_big, @object
  .size obj, 4
  .size obj_alias, 4
  .size obj_weak, 4
  .size obj_big, 8
  .p2align 3
obj:
obj_alias:
obj_weak:
obj_big:
  .long 5
  .long 7
  .text
  .globl set_obj
set_obj:
  movq obj@GOTPCREL(%rip), %rax
  movl %edi, (%rax)
  ret
EOF
run_kn -shared -soname libnames.so -o libnames.so names.o
expect_status 0
# The program adds a word for each name: NAME read directly, got:NAME
# through the GOT, high:NAME the second word through the GOT.
while IFS='|' read -r names want; do
  {
    printf '  .text\n  .globl _start\n_start:\n  movl $14, %%edi\n  call set_obj@PLT\n'
    printf '  xorl %%edi, %%edi\n'
    for n in $names; do
      case $n in
      got:*) printf '  movq %s@GOTPCREL(%%rip), %%rax\n  addl (%%rax), %%edi\n' "${n#got:}" ;;
      high:*) printf '  movq %s@GOTPCREL(%%rip), %%rax\n  addl 4(%%rax), %%edi\n' "${n#high:}" ;;
      *) printf '  addl %s(%%rip), %%edi\n' "$n" ;;
      esac
    done
    printf '  movl $60, %%eax\n  syscall\n'
  } >namesmain.s
  asm_obj namesmain.o <namesmain.s
  run_kn --dynamic-linker $LOADER -rpath "$WORK" -o namesprog namesmain.o libnames.so
  expect_status 0
  "./namesprog" >/dev/null 2>&1
  got=$?
  if [ "$got" -eq "$want" ]; then pass; else fail "$names: exited $got, expected $want"; fi
  copies=$(llvm-readelf -r namesprog | grep -c R_X86_64_COPY)
  if [ "$copies" -eq 1 ]; then pass; else fail "$names: $copies copies, expected 1"; fi
done <<'EOF'
obj obj_alias obj_weak|42
obj obj_big|28
obj_big obj obj_weak|42
got:obj_alias obj|28
obj got:obj_alias|28
obj got:obj_big high:obj_big|35
obj_weak got:obj high:obj_big|35
EOF

finish
