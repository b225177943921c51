#!/bin/sh
# Option errors: unknown and ambiguous options, bad keywords and values.
. "$(dirname "$0")/lib.sh"

usage="kn: use the --help option for usage information"

run_kn --bogus
expect_status 1
expect_stderr "kn: unrecognized option '--bogus'"
expect_stderr "$usage"

# Ambiguous prefixes: verbose, version, version-script, version-exports-section.
run_kn --vers
expect_status 1
expect_stderr "kn: unrecognized option '--vers'"
expect_stderr "$usage"

# A unique prefix is the option.
run_kn --verb
expect_status 0
expect_stdout "  Supported emulations:"

# A missing argument fails both attempts and reads as unrecognized.
run_kn --output
expect_status 1
expect_stderr "kn: unrecognized option '--output'"

# With one dash, -output is -o with "utput": accepted, and there is no input.
run_kn -output
expect_status 1
expect_stderr "kn: no input files"

while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  run_kn $args
  expect_status 1
  expect_stderr "$message"
done <<'CASES'
-a bogus|kn: unrecognized -a option `bogus'
-assert bogus|kn: unrecognized -assert option `bogus'
-G 8x|kn: invalid number `8x'
--demangle=bogus|kn: unknown demangling style `bogus'
--sort-common=upwards|kn: invalid common section sorting option: upwards
--sort-section=size|kn: invalid section sorting option: size
--unresolved-symbols=some|kn: bad --unresolved-symbols option: some
--hash-style=fast|kn: invalid hash style `fast'
-z max-page-size=3000|kn: invalid maxium page size `3000'
-z max-page-size=0|kn: invalid maxium page size `0'
-z common-page-size=0x1000x|kn: invalid common page size `0x1000x'
--section-start .text|kn: invalid argument to option "--section-start"
--section-start=.text=|kn: missing argument(s) to option "--section-start"
--section-start==0x100|kn: missing argument(s) to option "--section-start"
-Ttext 0x10g|kn: invalid hex number `0x10g'
--section-start=.data=12z|kn: invalid hex number `12z'
-)|kn: group ended before it began (--help for usage)
-rpath,/lib|kn: bad -rpath option
-r -shared a.o|kn: -r and -shared may not be used together
CASES

# What follows "--" is file names, even those that begin with a dash or read
# as -l or -G, and those files are linked like any other input.
for name in -start.o -lstart.o -G; do
  printf '  .globl _start\n_start:\n  movl $60, %%eax\n  movl $7, %%edi\n  syscall\n' |
    asm_obj "./$name"
  rm -f dashed
  run_kn -o dashed -- "$name"
  expect_status 0
  ./dashed
  st=$?
  [ "$st" -eq 7 ] && pass || fail "the program linked from $name after -- exited with $st"
done
run_kn -o twice ./-start.o -- -start.o
expect_status 1
expect_stderr_has "multiple definition of \`_start'"
run_kn -o none --
expect_status 1
expect_stderr "kn: no input files"

# Accepted settings end at the missing input, not at the parser.
run_kn --oformat binary -z max-page-size=0x1000 -z foo --hash-style=both -Bgroup -z now -z lazy --build-id \
  -shared --sort-common --split-by-reloc -dc -Bstatic --no-undefined-v -Qy a.o
expect_status 1
expect_stderr "kn: cannot find a.o: No such file or directory"

finish
