# The .dynamic entries of kn's shared libraries and executables come in their
# fixed order; -rpath with --enable-new-dtags names one string twice; and a
# .preinit_array is refused in a shared library.
. "$(dirname "$0")/lib.sh"

asm_obj lib.o <<'EOF'
  .text
  .globl init, fini, func
  .type init,@function
init:
  ret
  .type fini,@function
fini:
  ret
  .type func,@function
func:
  ret
  .section .init_array,"aw",@init_array
  .quad init
  .section .fini_array,"aw",@fini_array
  .quad fini
EOF

# The entries kn appends before and after the back end's, in order.
order() {
  # llvm-readelf names no DT_AUDIT or DT_DEPAUDIT.
  llvm-readelf -d "$1" | sed -e 's/(<unknown:>0x6ffffefc)/(AUDIT)/' \
    -e 's/(<unknown:>0x6ffffefb)/(DEPAUDIT)/' | sed -n 's/^ *0x[0-9a-f]* (\([A-Z_0-9]*\)).*/\1/p' |
    grep -Ex 'NEEDED|SONAME|SYMBOLIC|RPATH|RUNPATH|FILTER|AUXILIARY|AUDIT|DEPAUDIT|INIT|FINI|PREINIT_ARRAY|PREINIT_ARRAYSZ|INIT_ARRAY|INIT_ARRAYSZ|FINI_ARRAY|FINI_ARRAYSZ|HASH|GNU_HASH|STRTAB|SYMTAB|STRSZ|SYMENT|FLAGS|FLAGS_1|VERSYM|NULL' |
    uniq | tr '\n' ' '
}

run_kn -shared -soname libo.so -Bsymbolic -rpath /opt/o --enable-new-dtags -f libaux.so \
  --audit libaud.so --depaudit libdep.so -init init -fini fini --hash-style=both -z nodelete -o libo.so lib.o
expect_status 0
got=$(order libo.so)
want="SONAME SYMBOLIC RPATH RUNPATH AUXILIARY AUDIT DEPAUDIT INIT FINI INIT_ARRAY INIT_ARRAYSZ FINI_ARRAY FINI_ARRAYSZ HASH GNU_HASH STRTAB SYMTAB STRSZ SYMENT FLAGS FLAGS_1 NULL "
if [ "$got" = "$want" ]; then pass; else fail "shared order: $got"; fi
rpath=$(llvm-readelf -d libo.so | sed -n 's/.*(RPATH).*\[\(.*\)\]/\1/p')
runpath=$(llvm-readelf -d libo.so | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
if [ "$rpath" = /opt/o ] && [ "$runpath" = /opt/o ]; then pass; else
  fail "rpath '$rpath' runpath '$runpath'"
fi

asm_obj pre.o <<'EOF'
  .section .preinit_array,"aw",@preinit_array
  .quad 0
EOF
run_kn -shared -o libpre.so lib.o pre.o
expect_status 1
expect_stderr_has "pre.o: .preinit_array section is not allowed in DSO"

finish
