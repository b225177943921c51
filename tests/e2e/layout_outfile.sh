#!/bin/sh
# The output file and the map file are never written over an input, and a
# map that cannot be written fails the link.
. "$(dirname "$0")/lib.sh"

printf 'keep me' >main.o
for opt in "-o main.o" "-Map main.o" "-o ./main.o" "-Map $WORK/main.o"; do
  # shellcheck disable=SC2086
  run_kn --oformat binary -b binary $opt main.o
  expect_status 1
  expect_stderr_has ": it is the input file main.o"
  if [ "$(cat main.o)" = "keep me" ]; then pass; else fail "$opt changed main.o"; fi
done
expect_stderr "kn: cannot create map file $WORK/main.o: it is the input file main.o"

# Nor over a script the link has read: with -T, through INCLUDE or a library
# directory, as a version script.
printf 'SECTIONS { .data : { *(.data) } }\n' >keep.t
printf 'INCLUDE keep.t\n' >outer.t
printf '{ global: *; };\n' >keep.ver
mkdir -p scripts
printf 'SECTIONS { .data : { *(.data) } }\n' >scripts/found.t
while IFS='|' read -r opts target script; do
  for out in "-o $target" "-Map $target"; do
    # shellcheck disable=SC2086
    run_kn --oformat binary -b binary main.o $opts $out
    expect_status 1
    expect_stderr_has ": it is the script file $script"
  done
done <<'CASES'
-T keep.t|keep.t|keep.t
-T outer.t|./keep.t|keep.t
-Lscripts -T found.t|scripts/found.t|found.t
--version-script keep.ver|keep.ver|keep.ver
CASES
if [ "$(cat keep.t)" = "SECTIONS { .data : { *(.data) } }" ]; then pass; else fail "keep.t changed"; fi

# An input found only by the search is checked when it is opened.
run_kn --oformat binary -b binary -L. -l:out.bin -o out.bin
expect_status 1
expect_stderr "kn: input file out.bin is the output file out.bin"

# Nor over a library that the search would open: it is refused before anything
# is written, and stays as it was. A library found elsewhere first is no clash.
mkdir -p libs
printf 'keep lib' >libkeep.a
printf 'keep lib' >libs/libkeep.so
while IFS='|' read -r opts message; do
  # shellcheck disable=SC2086
  run_kn --oformat binary -b binary main.o $opts
  expect_status 1
  expect_stderr "kn: $message"
done <<'CASES'
-L. -lkeep -o libkeep.a|cannot create output file libkeep.a: it is the input file ./libkeep.a (-lkeep)
-L. -lkeep -Map ./libkeep.a|cannot create map file ./libkeep.a: it is the input file ./libkeep.a (-lkeep)
-Llibs -lkeep -o libs/libkeep.so|cannot create output file libs/libkeep.so: it is the input file libs/libkeep.so (-lkeep)
-L. -Bstatic -l:libkeep.a -o libkeep.a|cannot create output file libkeep.a: it is the input file libkeep.a
CASES
for lib in libkeep.a libs/libkeep.so; do
  if [ "$(cat "$lib")" = "keep lib" ]; then pass; else fail "$lib changed"; fi
done
run_kn --oformat binary -b binary main.o -Llibs -L. -lkeep -o libkeep.a
expect_status 0
if [ "$(cat libkeep.a)" = "keep mekeep lib" ]; then pass; else fail "libkeep.a: $(cat libkeep.a)"; fi

# An output in a directory that does not exist.
run_kn --oformat binary -b binary main.o -o nodir/out.bin
expect_status 1
expect_stderr "kn: cannot open output file nodir/out.bin: No such file or directory"

# A map that cannot be written whole: the link fails and leaves no output.
run_kn --oformat binary -b binary main.o -o out.bin -Map /dev/full
expect_status 1
expect_stderr "kn: cannot write map file /dev/full: No space left on device"
expect_no_file out.bin
PATH="$KN_DIR:$PATH" kn --oformat binary -b binary main.o -o out.bin -M >/dev/full 2>"$WORK/stderr"
status=$?
expect_status 1
expect_stderr "kn: cannot write map file to standard output: No space left on device"
expect_no_file out.bin
PATH="$KN_DIR:$PATH" kn --oformat binary -b binary main.o -o out.bin --cref >/dev/full 2>"$WORK/stderr"
status=$?
expect_status 1
expect_stderr "kn: cannot write cross reference table to standard output: No space left on device"
expect_no_file out.bin

# With standard output or standard error closed, the output file must not take
# their place: the map or the messages would be written into it. A map that has
# nowhere to go fails the link; the messages are lost, and the image is whole.
printf '  .globl _start\n_start:\n  call helper\n  ret\n' | asm_obj warned.o
printf '  .globl helper\nhelper:\n  ret\n  .section .gnu.warning.helper,"",@progbits\n  .asciz "helper warns"\n' |
  asm_obj helper.o
run_kn --oformat binary -o plain.bin warned.o helper.o
expect_stderr_has "warning: helper warns"
rm -f out.bin
PATH="$KN_DIR:$PATH" kn --oformat binary -o out.bin -M warned.o helper.o >&- 2>"$WORK/stderr"
status=$?
expect_status 1
expect_stderr "kn: cannot write map file to standard output: Bad file descriptor"
expect_no_file out.bin
PATH="$KN_DIR:$PATH" kn --oformat binary -o out.bin warned.o helper.o 2>&-
status=$?
expect_status 0
cmp -s plain.bin out.bin && pass || fail "with standard error closed the image changed: $(od -c out.bin | head -3)"
rm -f out.bin

# The map is never the output file: not by the same name, another path to it,
# a link to it, or a link that the map would make into it. An existing file stays
# as it was.
printf 'old output' >prev.bin
ln prev.bin prev.hard
ln -s prev.bin prev.lnk
ln -s made.bin made.lnk
while read -r out map; do
  run_kn --oformat binary -b binary main.o -o "$out" -Map "$map"
  expect_status 1
  expect_stderr "kn: cannot create map file $map: it is the output file $out"
done <<CASES
out.bin out.bin
./out.bin $WORK/out.bin
prev.bin prev.hard
prev.bin prev.lnk
made.bin made.lnk
CASES
expect_no_file out.bin
if [ "$(cat prev.bin)" = "old output" ]; then pass; else fail "the map changed prev.bin"; fi
# Devices take both.
run_kn --oformat binary -b binary main.o -o /dev/null -Map /dev/null
expect_status 0

# A link to a file the process has open, as /dev/stdout is with standard output
# sent to a file, is neither replaced nor removed: the output goes to that file.
ln -s /proc/self/fd/1 to-stdout
printf 'old log\n' >sent.log
PATH="$KN_DIR:$PATH" kn --oformat binary -b binary main.o -o to-stdout >>sent.log 2>"$WORK/stderr"
status=$?
expect_status 0
if [ -L to-stdout ] && [ "$(cat sent.log)" = "keep me" ]; then pass; else
  fail "the output through to-stdout: $(ls -l to-stdout), sent.log '$(cat sent.log)'"
fi
printf '  .globl _start\n_start:\n  call nowhere\n' | asm_obj undef.o
PATH="$KN_DIR:$PATH" kn undef.o -o to-stdout >sent.log 2>"$WORK/stderr"
status=$?
expect_status 1
if [ -L to-stdout ]; then pass; else fail "a failed link removed to-stdout"; fi

# An output the file size limit cuts short fails its final close: the message names
# it and the output is removed.
printf '  .globl _start\n_start: ret\n  .data\n  .zero 65536\n' | asm_obj big.o
(
  trap '' XFSZ
  ulimit -f 16
  PATH="$KN_DIR:$PATH" exec kn big.o -o big.out
) >"$WORK/stdout" 2>"$WORK/stderr"
status=$?
expect_status 1
expect_stderr "big.out: final close failed: File too large"
expect_no_file big.out

finish
