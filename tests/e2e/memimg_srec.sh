#!/bin/sh
# S-records and symbolsrec: a link written with --oformat srec is checked by a
# small decoder (checksums, counts, the record type chosen by the highest
# address, the header, the end record) against the binary image of the same
# link; symbolsrec adds the symbol block; read back, both give the same image
# and symbols; damaged records are refused with their line and no output, and
# so are contents at 4 GB or more.
. "$(dirname "$0")/lib.sh"

asm_obj prog.o <<'END'
.text
.globl _start
_start:
  movl $msg, %eax
  ret
.data
.globl msg
msg: .ascii "0123456789abcdefghijklmnopqrstuvwxyzABCD"
END

# decode FILE.srec IMAGE: checks every record and that the data records
# rebuild IMAGE from their lowest address; prints the data record types, the
# end record type and address, and the data lengths.
cat >decode.py <<'END'
import os, sys
path, image = sys.argv[1], sys.argv[2]
alen = {'0': 2, '1': 2, '2': 3, '3': 4, '5': 2, '7': 4, '8': 3, '9': 2}
text = open(path, 'rb').read().decode('ascii')
lines = text.split('\r\n')
assert lines[-1] == '', 'file does not end with CR LF'
if lines[0].startswith('$$ '):
    end = lines.index('$$ ', 1)
    print('symbols ' + ' '.join(l.strip() for l in lines[1:end]))
    lines = lines[end + 1:]
mem, data_types, lengths, tail = {}, set(), [], None
for n, line in enumerate(lines[:-1]):
    assert line[0] == 'S', line
    t, b = line[1], bytes.fromhex(line[2:])
    assert b[0] == len(b) - 1, 'count of ' + line
    assert (sum(b[:-1]) + b[-1]) & 0xff == 0xff, 'checksum of ' + line
    a = alen[t]
    addr, data = int.from_bytes(b[1:1 + a], 'big'), b[1 + a:-1]
    if n == 0:
        assert t == '0' and addr == 0, 'no header first'
        assert data == os.path.basename(path)[:40].encode(), 'header ' + repr(data)
    elif t in '123':
        data_types.add('S' + t)
        lengths.append(str(len(data)))
        for i, x in enumerate(data):
            mem[addr + i] = x
    else:
        assert n == len(lines) - 2 and not data, 'end record ' + line
        tail = 'S%s %x' % (t, addr)
lo, hi = min(mem), max(mem) + 1
assert bytes(mem.get(a, 0) for a in range(lo, hi)) == open(image, 'rb').read(), 'image'
print(' '.join(sorted(data_types)), tail, ','.join(lengths))
END

# The highest address picks the data record type and its end record; the
# 40 data bytes go out as records of 16, 16 and 8.
while IFS='|' read -r base want; do
  echo "SECTIONS { .text $base : { *(.text) } .data $base + 0x100 : { *(.data) } }" >s.ld
  run_kn prog.o -T s.ld --oformat binary -o img.bin
  expect_status 0
  run_kn prog.o -T s.ld --oformat srec -o img.srec
  expect_status 0
  got=$(python3 decode.py img.srec img.bin 2>&1)
  if [ "$got" = "$want" ]; then pass; else fail "base $base: got '$got', expected '$want'"; fi
done <<'CASES'
0x1000|S1 S9 1000 6,16,16,8
0xff00|S2 S8 ff00 6,16,16,8
0x10000|S2 S8 10000 6,16,16,8
0xffff00|S3 S7 ffff00 6,16,16,8
0x1000000|S3 S7 1000000 6,16,16,8
CASES

# The end record holds the start address whole: code run at a high address
# from a low load address, or an entry set above the data, raises the type.
while IFS='|' read -r entry want; do
  echo 'SECTIONS { .text 0x80000 : AT(0x1000) { *(.text) } .data 0x80100 : AT(0x1100) { *(.data) } }' >s.ld
  # shellcheck disable=SC2086
  run_kn prog.o -T s.ld $entry --oformat binary -o img.bin
  expect_status 0
  # shellcheck disable=SC2086
  run_kn prog.o -T s.ld $entry --oformat srec -o img.srec
  expect_status 0
  got=$(python3 decode.py img.srec img.bin 2>&1)
  if [ "$got" = "$want" ]; then pass; else fail "entry '$entry': got '$got', expected '$want'"; fi
done <<'CASES'
|S2 S8 80000 6,16,16,8
-e 0xffffff|S2 S8 ffffff 6,16,16,8
-e 0x1000000|S3 S7 1000000 6,16,16,8
-e 0xffffffff|S3 S7 ffffffff 6,16,16,8
-e 0xffff|S1 S9 ffff 6,16,16,8
CASES
for format in srec symbolsrec; do
  run_kn prog.o -T s.ld -e 0x100000000 --oformat $format -o far.out
  expect_status 1
  expect_stderr "kn: far.out: start address 0x0000000100000000 out of range for S-record file"
  expect_no_file far.out
done

# symbolsrec: the symbols in a block before the records.
echo 'SECTIONS { .text 0x10000 : { *(.text) } .data 0x10100 : { *(.data) } }' >s.ld
run_kn prog.o -T s.ld --oformat binary -o img.bin
run_kn prog.o -T s.ld --oformat srec -o img.srec
expect_status 0
run_kn prog.o -T s.ld --oformat symbolsrec -o img.ssrec
expect_status 0
got=$(python3 decode.py img.ssrec img.bin 2>&1)
want='symbols msg $10100 _start $10000
S2 S8 10000 6,16,16,8'
if [ "$got" = "$want" ]; then pass; else fail "symbolsrec: got '$got'"; fi
if head -n 1 img.ssrec | grep -q '^\$\$ img.ssrec'; then pass; else fail "no module line"; fi

# A header longer than 40 characters is cut.
long=abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz.srec
run_kn prog.o -T s.ld --oformat srec -o "$long"
expect_status 0
got=$(python3 decode.py "$long" img.bin 2>&1)
if [ "$got" = "S2 S8 10000 6,16,16,8" ]; then pass; else fail "long name: $got"; fi

# Round trip: both formats are recognised and read back into the same image;
# the symbols of a symbolsrec file serve references of another input.
echo 'SECTIONS { .one 0x10000 : { *(.sec1) } .two 0x10100 : { *(.sec2) } }' >back.ld
for f in img.srec img.ssrec; do
  run_kn --accept-unknown-input-arch -e 0 "$f" -T back.ld --oformat binary -o back.bin
  expect_status 0
  if cmp -s back.bin img.bin; then pass; else fail "round trip of $f differs"; fi
done
asm_obj ref.o <<'END'
.data
.quad msg
.quad _start
END
echo 'SECTIONS { .data 0 : { ref.o(.data) } /DISCARD/ : { *(*) } }' >ref.ld
run_kn --accept-unknown-input-arch -e 0 img.ssrec ref.o -T ref.ld --oformat binary -o ref.bin
expect_status 0
if [ "$(od -An -tx8 ref.bin | tr -s ' ')" = " 0000000000010100 0000000000010000" ]; then pass; else
  fail "symbol values: $(od -An -tx8 ref.bin)"
fi

# Records the reader passes over (S4, S6) do not end a section: its bytes
# behind them are read too. An S5 count record ends it.
echo 'SECTIONS { .x 0x1000 : { *(.sec1) } /DISCARD/ : { *(*) } }' >pass.ld
while IFS='|' read -r records want; do
  printf "$records" >pass.srec
  run_kn --accept-unknown-input-arch -e 0 pass.srec -T pass.ld --oformat binary -o pass.bin
  expect_status 0
  expect_empty "$WORK/stderr"
  if [ "$(cat pass.bin)" = "$want" ]; then pass; else fail "$records: $(od -An -c pass.bin)"; fi
done <<'CASES'
S1051000414267\r\nS6030000FC\r\nS1051002434461\r\n|ABCD
S1051000414267\r\nS4030000FC\r\nS6030000FC\r\nS1051002434461\r\n|ABCD
S1051000414267\r\nS5030001FB\r\nS1051002434461\r\n|AB
CASES

# Damaged files: the message, status 1, no output.
while IFS='|' read -r records message; do
  printf "$records" >bad.srec
  run_kn --accept-unknown-input-arch -e 0 bad.srec --oformat binary -o bad.out
  expect_status 1
  expect_stderr "$message"
  expect_no_file bad.out
done <<'CASES'
S00600004844521B\r\nS1051000414200\r\n|kn: bad.srec:2: Bad checksum in S-record file
S00600004844521B\r\nS1051000414267\r\nS9031000ED\r\n|kn: bad.srec:3: Bad checksum in S-record file
S00600004844521B\r\nX\r\n|kn: bad.srec:2: Unexpected character `X' in S-record file
S00600004844521B\r\nS1\0015\r\n|kn: bad.srec:2: Unexpected character `\001' in S-record file
S00600004844521B\r\nS10510004142|bad.srec: file not recognized: File truncated
S00600004844521B\r\nS9021000\r\n|kn: bad.srec:2: Bad record length in S-record file
$$ m\r\n  sym $1g\r\n|kn: bad.srec:2: Unexpected character `g' in S-record file
$$ m\r\n  sym $12|bad.srec: file not recognized: File truncated
CASES

# The widest record holds a 4-byte address: contents that reach 4 GB or more
# are refused, naming the first address that does not fit, not written at
# their address cut to 32 bits.
printf 'far' >far.bin
while IFS='|' read -r format base message; do
  echo "SECTIONS { .data $base : { *(.data) } }" >far.ld
  run_kn -b binary far.bin -T far.ld --oformat "$format" -o far.out
  if [ -z "$message" ]; then
    expect_status 0
    if grep -q '^S308FFFFFFFD666172C4' far.out; then pass; else fail "$format $base: $(cat far.out)"; fi
    continue
  fi
  expect_status 1
  expect_stderr "$message"
  expect_no_file far.out
done <<'CASES'
srec|0xfffffffd|
srec|0xfffffffe|kn: far.out: address 0x0000000100000000 out of range for S-record file
srec|0x123456789|kn: far.out: address 0x0000000123456789 out of range for S-record file
symbolsrec|0x100000000|kn: far.out: address 0x0000000100000000 out of range for S-record file
CASES

finish
