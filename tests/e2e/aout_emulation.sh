#!/bin/sh
# The i386linux emulation: -l finds the shared-library stub lib<name>.sa before
# the static archive, -r neither sizes nor checks the dynamic sections, the
# default script follows the output kind, and a .text start is raised by 32.
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib.sh"

mkobj() { python3 "$HERE/aout_mkobj.py" "$@" || { echo "cannot make $1" >&2; exit 1; }; }

printf 'text e8 fb ff ff ff c3\nsym _start 5 0\nsym _foo 1 0\ntrel 1 1 pcrel extern\n' |
  mkobj main.o
printf 'text c3\nsym _foo 5 0\n' | mkobj foo.o
mkdir -p lib
cp foo.o lib/libc.sa
mkobj --archive lib/libc.a foo.o
run_kn -m i386linux main.o -L lib -lc -o prog -t
expect_status 0
expect_stdout "-lc (lib/libc.sa)"
if grep -q 'libc\.a' "$WORK/stdout"; then fail "the archive was opened"; else pass; fi

# Without the stub the archive serves.
rm lib/libc.sa
run_kn -m i386linux main.o -L lib -lc -o prog2 -t
expect_status 0
expect_stdout "(lib/libc.a)foo.o"

# A library that the output would need is reported only by a final link.
printf 'text c3\nsym _start 5 0\nsym __NEEDS_SHRLIB_libm_5 1 0\n' | mkobj needs.o
run_kn -m i386linux -r needs.o -o needs.r
expect_status 0
run_kn -m i386linux needs.o -o needs
expect_status 1
expect_stderr_has "Output file requires shared library \`libm.so.5'"
expect_no_file needs
printf 'text c3\nsym _start 5 0\nsym __NEEDS_SHRLIB_libdl 1 0\n' | mkobj needs1.o
run_kn -m i386linux needs1.o -o needs1
expect_status 1
expect_stderr_has "Output file requires shared library \`libdl'"

# The default script follows the kind of output asked for.
for row in "-Ur:xu" "-r:xr" "-N:xbn" "-n:xn" ":x"; do
  opt=${row%%:*} script=${row#*:}
  run_kn -m i386linux $opt main.o foo.o -o script.out --verbose
  expect_status 0
  if grep -q "^opened script file .*/knscripts/i386linux\.$script\$" "$WORK/stdout"; then pass; else
    fail "'$opt' did not read i386linux.$script: $(grep 'script file' "$WORK/stdout")"
  fi
done

# --section-start for .text names where the header goes, as -Ttext does: the
# entry point, at the start of the text, is 32 bytes further.
run_kn -m i386linux --section-start .text=0x3000 main.o foo.o -o sstart
expect_status 0
got=$(python3 -c 'import struct, sys; print(hex(struct.unpack_from("<I", open(sys.argv[1], "rb").read(), 20)[0]))' sstart)
if [ "$got" = 0x3020 ]; then pass; else fail "entry point is $got, not 0x3020"; fi

finish
