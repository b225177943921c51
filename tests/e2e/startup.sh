#!/bin/sh
# kn without inputs says so and fails.
. "$(dirname "$0")/lib.sh"

run_kn
expect_status 1
expect_stderr "kn: no input files"

finish
