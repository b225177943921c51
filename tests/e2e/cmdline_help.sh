#!/bin/sh
# --help: the usage line, the option rows in the help layout (text in column
# 30, a wide form on its own line), the emulation options and the lists.
. "$(dirname "$0")/lib.sh"

run_kn --help
expect_status 0
expect_stdout "Usage: kn [options] file..."
expect_stdout "Options:"
# 29 characters of forms: one blank, then the text.
expect_stdout "  -e ADDRESS, --entry ADDRESS Set start address"
# 30 characters or more: the text on the next line, in column 30.
expect_stdout "  -A ARCH, --architecture ARCH"
expect_stdout "                              Set architecture"
expect_stdout "  -d, -dc, -dp                Force common symbols to be defined"
expect_stdout "  -r, -i, --relocatable       Generate relocatable output"
expect_stdout "  --default-script FILE, -dT  Read default linker script"
expect_stdout "  --unique [=SECTION]         Don't merge input [SECTION | orphan] sections"
expect_stdout "  -Bstatic, -dn, -non_shared, -static"
expect_stdout "  -N, --omagic                Do not page align data, do not make text readonly"
expect_stdout "  -nostdlib                   Only use library directories specified on"
expect_stdout "                                the command line"
expect_stdout "  @FILE                       Read options from FILE"
expect_stdout "kn: supported emulations: elf_x86_64 elf_i386 i386linux elf_l1om"
expect_stdout "kn: emulation specific options:"
expect_stdout "elf_x86_64: "
expect_stdout "  -P AUDITLIB, --depaudit=AUDITLIB"
expect_stdout "  -z KEYWORD                  Ignored for Solaris compatibility"
expect_stdout "Report bugs to <kn-bugs@marrowkit.mox>"

# Rows that are accepted but never listed.
for hidden in add-needed noinhibit_exec sort_common dll-verbose; do
  if grep -q -- "-$hidden" "$WORK/stdout"; then fail "--help lists $hidden"; else pass; fi
done

# The order of the table: -a first, --wrap last of the linker's own rows.
first=$(grep -n '^  -a KEYWORD' "$WORK/stdout" | cut -d: -f1)
last=$(grep -n '^  --wrap SYMBOL' "$WORK/stdout" | cut -d: -f1)
file=$(grep -n '^  @FILE' "$WORK/stdout" | cut -d: -f1)
if [ "$first" = 3 ] && [ "$((last + 1))" = "$file" ]; then pass; else
  fail "rows out of order: -a at $first, --wrap at $last, @FILE at $file"
fi

# Every emulation with options is listed, i386linux has none.
count=$(grep -c '^  --build-id\[=STYLE\]          Generate build ID note$' "$WORK/stdout")
[ "$count" = 3 ] && pass || fail "expected 3 ELF option lists, got $count"
if grep -q '^i386linux: ' "$WORK/stdout"; then fail "i386linux lists options"; else pass; fi

# --target-help prints only the emulation options.
run_kn --target-help
expect_status 0
expect_stdout "elf_l1om: "
expect_stdout "  -z now                      Mark object non-lazy runtime binding"
if grep -q '^Usage:' "$WORK/stdout"; then fail "--target-help printed the usage"; else pass; fi

finish
