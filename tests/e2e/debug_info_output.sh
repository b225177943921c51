#!/bin/sh
# Debugging information in a linked program: a range list keeps the functions
# that follow one garbage collection swept, and a thread-local variable's
# location is its offset in the TLS block, as a debugger reads it.
. "$(dirname "$0")/lib.sh"

cat > prog.c <<'SRC'
int swept(int v) { return v * 7; }
__thread int tls_first = 1;
__thread int tls_second = 2;
int kept(int v) {
  return v + tls_first + tls_second;
}
SRC
cat > start.c <<'SRC'
int kept(int);
void _start(void) { kept(1); }
SRC

# compile OUT.o SOURCE [clang flags...]: compiled from the file, so that the
# debugging information names it.
compile() {
  out=$1 src=$2
  shift 2
  clang -c -Wa,-mrelax-relocations=no "$@" -o "$out" "$src" ||
    { echo "cannot compile $out" >&2; exit 1; }
}

# symbol_value OUT NAME: the symbol's value as a number ("none" without one).
symbol_value() {
  v=$(llvm-nm "$1" | awk -v n="$2" '$3 == n { print $1 }')
  if [ -n "$v" ]; then printf '%d' "0x$v"; else echo none; fi
}

# tls_location OUT NAME: the offset the variable's DWARF location names
# ("missing" without one).
tls_location() {
  v=$(llvm-dwarfdump --name="$2" "$1" |
    sed -n 's/.*DW_AT_location.*(DW_OP_const[48]u \(0x[0-9a-f]*\),.*/\1/p')
  if [ -n "$v" ]; then printf '%d' "$v"; else echo missing; fi
}

# Cases: clang flags, kn flags, whether the objects go through -r first.
while IFS='|' read -r cflags kflags partial; do
  label="$cflags $kflags $partial"
  # shellcheck disable=SC2086
  compile prog.o prog.c $cflags -ffunction-sections -fdata-sections
  # shellcheck disable=SC2086
  compile start.o start.c $cflags
  inputs="start.o prog.o"
  if [ "$partial" = r ]; then
    # shellcheck disable=SC2086
    run_kn $kflags -r -o joined.o prog.o
    expect_status 0
    inputs="start.o joined.o"
  fi
  # shellcheck disable=SC2086
  run_kn $kflags --gc-sections -o prog $inputs
  expect_status 0

  # The compile unit's ranges still hold kept() after the swept function.
  at=0x$(llvm-nm prog | awk '$3 == "kept" { print $1 }')
  where=$(llvm-symbolizer --obj=prog "$at" | sed -n 2p)
  case $where in
  */prog.c:4:*) pass ;;
  *) fail "$label: kept at $at reads as '$where'" ;;
  esac

  for var in tls_first tls_second; do
    want=$(symbol_value prog $var)
    got=$(tls_location prog $var)
    if [ "$got" = "$want" ]; then pass; else
      fail "$label: $var is at $got in the debugging information, at $want in the TLS block"
    fi
  done
done <<'CASES'
-gdwarf-4 -fno-pic||
-gdwarf-2 -fno-pic||
-gdwarf-4 -fno-pic||r
-gdwarf-4 -m32 -fno-pic|-m elf_i386|
-gdwarf-2 -m32 -fno-pic|-m elf_i386|r
CASES

# A library's debugging information names the same offsets.
compile lib.o prog.c -gdwarf-4 -fPIC
run_kn -shared -o lib.so lib.o
expect_status 0
for var in tls_first tls_second; do
  want=$(symbol_value lib.so $var)
  got=$(tls_location lib.so $var)
  if [ "$got" = "$want" ]; then pass; else
    fail "-shared: $var is at $got in the debugging information, at $want in the TLS block"
  fi
done

finish
