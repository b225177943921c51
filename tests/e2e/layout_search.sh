#!/bin/sh
# The library search and its traces, with text scripts and raw-binary files
# as the candidates (the output is raw binary).
. "$(dirname "$0")/lib.sh"

# A candidate whose OUTPUT_FORMAT names another output is skipped with a
# warning and the search goes on; --verbose traces every attempt.
mkdir a b
echo 'OUTPUT_FORMAT(srec)' >a/libfoo.a
echo 'OUTPUT_FORMAT(binary)' >b/libfoo.a
run_kn --verbose --oformat binary -Bstatic -La -Lb -lfoo -o out.bin
expect_stdout "attempt to open a/libfoo.a succeeded"
expect_stderr "kn: skipping incompatible a/libfoo.a when searching for -lfoo"
expect_stdout "attempt to open b/libfoo.a succeeded"
expect_stdout "opened script file b/libfoo.a"

# --no-warn-search-mismatch skips silently; with no candidate left the
# library is not found and the output is removed.
run_kn --no-warn-search-mismatch --oformat binary -Bstatic -La -lfoo -o out.bin
expect_status 1
expect_stderr "kn: cannot find -lfoo"
if grep -q skipping "$WORK/stderr"; then fail "skipped with a warning"; else pass; fi
expect_no_file out.bin

# Every input is tried before the link stops; an absolute name is not
# searched for in the library directories.
run_kn --verbose --oformat binary -Bstatic -Lb nothere.o -lnothere /abs/x.o -o out.bin
expect_status 1
expect_stderr "kn: cannot find nothere.o: No such file or directory"
expect_stdout "attempt to open b/libnothere.a failed"
expect_stderr "kn: cannot find -lnothere"
expect_stderr "kn: cannot find /abs/x.o: No such file or directory"
expect_no_file out.bin

# -l:NAME looks for exactly NAME.
run_kn --verbose --oformat binary -Bstatic -La -l:libfoo.a -o out.bin
expect_stdout "attempt to open libfoo.a failed"
expect_stdout "attempt to open a/libfoo.a succeeded"

# A library named in a script or in a response file and found in a library
# directory: the link succeeds, with nothing left over at its end.
printf 'INPUT(-lfoo)\n' >needs-foo.t
printf '%s\n' '--oformat binary -e 0 -Bstatic -Lb -lfoo -o out.bin' >needs-foo.rsp
for args in "--oformat binary -e 0 -Bstatic -Lb needs-foo.t -o out.bin" "@needs-foo.rsp"; do
  # shellcheck disable=SC2086
  run_kn $args
  expect_status 0
  expect_empty "$WORK/stderr"
done

# The host's libc.so is a script: read in place, its GROUP members opened.
libc=/usr/lib/x86_64-linux-gnu/libc.so
if [ -f "$libc" ]; then
  run_kn --verbose --oformat binary $libc -o out.bin
  expect_stdout "attempt to open $libc succeeded"
  expect_stdout "opened script file $libc"
  expect_stdout "attempt to open /lib/x86_64-linux-gnu/libc.so.6 succeeded"
fi

finish
