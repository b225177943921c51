#!/bin/sh
# @FILE arguments: quoting, nesting, empty and missing files, self-inclusion.
. "$(dirname "$0")/lib.sh"

# -v through a nested response file, quoted words keep their blanks.
printf '%s\n' '-v "@inner file.rsp"' >outer.rsp
printf '%s\n' "-V" >"inner file.rsp"
run_kn @outer.rsp
expect_status 0
expect_stdout "  Supported emulations:"

# A whole link read from a response file: the arguments it gave live to the end.
printf '  .globl _start\n_start:\n  ret\n' | asm_obj start.o
printf '%s\n' 'start.o -o linked' >link.rsp
run_kn @link.rsp
expect_status 0
expect_empty "$WORK/stderr"
expect_file linked

# An empty file disappears; the rest still runs.
: >empty.rsp
run_kn @empty.rsp -v
expect_status 0
expect_stdout "MOX kn (MOX Marrowkit) 1.0.20261231"

# A missing file stays an ordinary argument: an input file named @missing.rsp.
run_kn -t @missing.rsp
expect_status 1
expect_stdout "kn: mode elf_x86_64"

# Words after a backslash-escaped blank are one option argument.
printf '%s\n' '--unresolved-symbols=ignore\ all' >escaped.rsp
run_kn @escaped.rsp
expect_status 1
expect_stderr "kn: bad --unresolved-symbols option: ignore all"

# A file that includes itself, directly or through another, ends with an error.
printf '%s\n' '-v @self.rsp' >self.rsp
run_kn @self.rsp
expect_status 1
expect_stderr "kn: response file self.rsp includes itself"

printf '%s\n' '@b.rsp' >a.rsp
printf '%s\n' '-t @a.rsp' >b.rsp
run_kn @a.rsp
expect_status 1
expect_stderr "kn: response file a.rsp includes itself"

finish
