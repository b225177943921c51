# Symbols, relocations and groups read by the ELF code agree with llvm-readelf
# and llvm-readobj on clang and llvm-mc objects and on the host's libc.
. "$(dirname "$0")/lib.sh"
: "${XOFDUMP:?XOFDUMP must name the xofdump tool}"

# same WHAT MINE THEIRS: the two listings are equal and not empty.
same() {
  if [ ! -s "$3" ]; then
    fail "$1: llvm gave nothing"
  elif cmp -s "$2" "$3"; then
    pass
  else
    fail "$1: $(diff "$2" "$3" | head -5)"
  fi
}

# symbols FILE [--dyn-syms]: llvm-readelf's symbols of .symtab (or .dynsym)
# as xofdump prints them.
symbols() {
  table=.symtab
  [ "${2:-}" = --dyn-syms ] && table=.dynsym
  llvm-readelf -W ${2:-"-s"} "$1" |
    awk -v table="'$table'" '/^Symbol table / { on = ($3 == table); next }
      on && $1 ~ /^[0-9]+:$/ && $1 != "0:" { print $2, $3, $4, $5, $7, $8 }'
}

# relocs FILE: llvm-readobj's relocations without their types (the generic
# vectors read every type as UNKNOWN) and without symbol versions.
relocs() {
  llvm-readobj -r "$1" | awk '
    /^  Section \(/ { sec = $3; next }
    /^    0x/ { sym = $3; sub(/@.*/, "", sym); line = sec " " $1 " " sym
              if (NF > 3) line = line " " $4
              print line }'
}

check_object() {
  name=$1
  "$XOFDUMP" -s "$name" >"$name.s.mine" || fail "$name: xofdump -s failed"
  symbols "$name" >"$name.s.theirs"
  same "$name symbols" "$name.s.mine" "$name.s.theirs"
  "$XOFDUMP" -r "$name" >"$name.r.mine" || fail "$name: xofdump -r failed"
  relocs "$name" >"$name.r.theirs"
  same "$name relocations" "$name.r.mine" "$name.r.theirs"
}

cat >prog.c <<'EOF'
static int counter;
int shared_value = 3;
extern int external(int);
__thread int tls_value;
int common_value __attribute__((common));
__attribute__((weak)) int weak_fn(void) { return 1; }
int use(int x) { counter += x; tls_value++; return external(counter) + shared_value + weak_fn(); }
EOF
c_obj x86_64.o -fno-pic <prog.c
c_obj x86_64-pic.o -fPIC <prog.c
c_obj i386.o --target=i386-pc-linux-gnu -fPIC <prog.c
c_obj sparc.o --target=sparc-linux-gnu -fintegrated-as <prog.c
for o in x86_64.o x86_64-pic.o i386.o sparc.o; do check_object "$o"; done

# Comdat groups and SHF_LINK_ORDER sections.
asm_obj groups.o <<'EOF'
  .section .text.f,"axG",@progbits,f,comdat
  .globl f
f: call g
  .section .data.f,"awG",@progbits,f,comdat
  .quad f + 8
  .section .text.h,"axG",@progbits,h,comdat
  .weak h
h: ret
  .section .meta,"ao",@progbits,.text.h
  .quad h
  .comm c,24,8
EOF
check_object groups.o
"$XOFDUMP" -g groups.o >groups.mine || fail "xofdump -g failed"
llvm-readelf -g groups.o | awk '
  /group section/ { if (line != "") print line
                    sig = $0; sub(/.*\[/, "", sig); sub(/\].*/, "", sig)
                    line = ($1 == "COMDAT" ? "COMDAT " : "") "`" "[" sig "]"; next }
  /^   \[ *[0-9]+\]/ { line = line " " $NF }
  END { if (line != "") print line }' | sed 's/`/.group /' >groups.theirs
same "groups" groups.mine groups.theirs

# Linked images: absolute symbol values, dynamic symbols and relocations.
check_image() {
  name=$1
  "$XOFDUMP" -s "$name" >"$name.s.mine" || fail "$name: xofdump -s failed"
  symbols "$name" >"$name.s.theirs"
  same "$name symbols" "$name.s.mine" "$name.s.theirs"
  "$XOFDUMP" -D "$name" >"$name.D.mine" || fail "$name: xofdump -D failed"
  symbols "$name" --dyn-syms >"$name.D.theirs"
  same "$name dynamic symbols" "$name.D.mine" "$name.D.theirs"
  "$XOFDUMP" -R "$name" >"$name.R.mine" || fail "$name: xofdump -R failed"
  relocs "$name" | grep -E '^\.rela?\.(dyn|plt) ' >"$name.R.theirs"
  same "$name dynamic relocations" "$name.R.mine" "$name.R.theirs"
}
ld.lld -shared x86_64-pic.o -o libprog64.so || fail "cannot link libprog64.so"
ld.lld -shared -m elf_i386 i386.o -o libprog32.so || fail "cannot link libprog32.so"
for so in libprog64.so libprog32.so; do check_image "$so"; done

# The host's C library: dynamic symbols with versions, dynamic relocations.
libc=$(ls /lib/x86_64-linux-gnu/libc.so.6 /usr/lib/x86_64-linux-gnu/libc.so.6 2>/dev/null | head -1)
# A libc with SHT_RELR (19) is read too: the section is kept as it is.
if [ -n "$libc" ]; then
  "$XOFDUMP" -D "$libc" >libc.D.mine || fail "libc: xofdump -D failed"
  symbols "$libc" --dyn-syms >libc.D.theirs
  same "libc dynamic symbols" libc.D.mine libc.D.theirs
  "$XOFDUMP" -R "$libc" >libc.R.mine || fail "libc: xofdump -R failed"
  relocs "$libc" | grep -E '^\.rela?\.(dyn|plt) ' >libc.R.theirs
  same "libc dynamic relocations" libc.R.mine libc.R.theirs
fi

finish
