#!/bin/sh
# -m: the emulation names, the "mkn" prefix, and unknown names.
. "$(dirname "$0")/lib.sh"

run_kn -m bogus
expect_status 1
expect_stderr "kn: unrecognised emulation mode: bogus"
expect_stderr "Supported emulations: elf_x86_64 elf_i386 i386linux elf_l1om"

# Each ELF emulation is chosen and knows its own options; mknNAME is NAME.
for emulation in elf_x86_64 elf_i386 elf_l1om mknelf_i386; do
  run_kn -m "$emulation" -z now -v
  expect_status 0
  expect_stdout "MOX kn (MOX Marrowkit) 1.0.20261231"
done

# The a.out emulation has no -z option, also when named with "mkn".
for emulation in i386linux mkni386linux; do
  run_kn -m "$emulation" -z now
  expect_status 1
  expect_stderr "kn: unrecognized option '-z'"
done

finish
