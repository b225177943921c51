#!/bin/sh
# Groups nest as deep as the stack of saved statement lists and no deeper.
. "$(dirname "$0")/lib.sh"

open10='-( -( -( -( -( -( -( -( -( -('
close10='-) -) -) -) -) -) -) -) -) -)'

# Ten levels fit: the run goes on to find that no file was named.
# shellcheck disable=SC2086
run_kn $open10 $close10
expect_status 1
expect_stderr "kn: no input files"

# shellcheck disable=SC2086
run_kn $open10 -\( a.o
expect_status 1
expect_stderr_has "kn: internal error: aborting at knlang line "
expect_stderr_has " in push_stat_ptr"
expect_stderr "kn: please report this bug"

finish
