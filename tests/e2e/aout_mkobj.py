#!/usr/bin/env python3
"""Writes a small i386 Linux a.out file from a description on standard input.

No assembler here emits a.out, so the a.out tests describe their objects line
by line (all numbers may be written in C notation):

  magic OMAGIC|NMAGIC|ZMAGIC|QMAGIC|0xNNN   (default OMAGIC)
  machine N                                 (default 100, M_386)
  entry N
  text HEXBYTES    data HEXBYTES    bss N
  sym NAME TYPE VALUE [DESC [OTHER]]        NAME "-" means no name (index 0)
  trel ADDR INDEX [pcrel] [len=N] [extern] [baserel] [jmptable] [relative]
  drel ...                                  (the same for the data)
  strx SYMNO N        forces the string index of symbol SYMNO
  strsize N           forces the size word of the string table
  truncate N          cuts the file after N bytes

Usage: aout_mkobj.py OUT < description
       aout_mkobj.py --archive OUT MEMBER...   an ar archive with a BSD symbol index
       aout_mkobj.py --syms FILE               the symbols: type, value, desc, name
"""
import struct
import sys

MAGICS = {"OMAGIC": 0x107, "NMAGIC": 0x108, "ZMAGIC": 0x10B, "QMAGIC": 0xCC}


def num(s):
    return int(s, 0)


def main():
    out = sys.argv[1]
    magic, machine, entry, bss = 0x107, 100, 0, 0
    text, data = b"", b""
    syms, trel, drel = [], [], []
    strx_force, strsize_force, truncate = {}, None, None
    for line in sys.stdin:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        key, args = words[0], words[1:]
        if key == "magic":
            magic = MAGICS.get(args[0]) or num(args[0])
        elif key == "machine":
            machine = num(args[0])
        elif key == "entry":
            entry = num(args[0])
        elif key == "text":
            text = bytes.fromhex("".join(args))
        elif key == "data":
            data = bytes.fromhex("".join(args))
        elif key == "bss":
            bss = num(args[0])
        elif key == "sym":
            desc = num(args[3]) if len(args) > 3 else 0
            other = num(args[4]) if len(args) > 4 else 0
            syms.append((args[0], num(args[1]), num(args[2]), desc, other))
        elif key in ("trel", "drel"):
            addr, index = num(args[0]), num(args[1])
            flags = set(a for a in args[2:] if "=" not in a)
            length = 2
            for a in args[2:]:
                if a.startswith("len="):
                    length = num(a[4:])
            bits = ((1 if "pcrel" in flags else 0) | (length << 1) |
                    (8 if "extern" in flags else 0) | (16 if "baserel" in flags else 0) |
                    (32 if "jmptable" in flags else 0) | (64 if "relative" in flags else 0))
            entry_bytes = struct.pack("<I", addr & 0xFFFFFFFF) + struct.pack(
                "<I", index)[:3] + bytes([bits])
            (trel if key == "trel" else drel).append(entry_bytes)
        elif key == "strx":
            strx_force[num(args[0])] = num(args[1])
        elif key == "strsize":
            strsize_force = num(args[0])
        elif key == "truncate":
            truncate = num(args[0])
        else:
            sys.exit("aout_mkobj: unknown line: " + line.strip())

    strings = b""
    symtab = b""
    for i, (name, typ, value, desc, other) in enumerate(syms):
        if name == "-":
            strx = 0
        else:
            strx = 4 + len(strings)
            strings += name.encode() + b"\0"
        strx = strx_force.get(i, strx)
        symtab += struct.pack("<IBBhI", strx, typ, other, desc, value & 0xFFFFFFFF)
    strsize = strsize_force if strsize_force is not None else 4 + len(strings)

    header_in_text = magic == 0xCC or (magic == 0x10B and (entry & 0xFFF) >= 32)
    a_text = len(text) + (32 if header_in_text else 0)
    trel_b, drel_b = b"".join(trel), b"".join(drel)
    header = struct.pack("<8I", magic | (machine << 16), a_text, len(data), bss, len(symtab),
                         entry, len(trel_b), len(drel_b))
    body = header
    if magic == 0x10B and not header_in_text:
        body += b"\0" * (1024 - len(body))
    body += text + data + trel_b + drel_b + symtab + struct.pack("<I", strsize) + strings
    if truncate is not None:
        body = body[:truncate]
    with open(out, "wb") as f:
        f.write(body)


def symbols(blob):
    """The symbol entries of an a.out file: (type, value, desc, name)."""
    info, a_text, a_data, _, a_syms, entry, a_trsize, a_drsize = struct.unpack("<8I", blob[:32])
    magic = info & 0xFFFF
    header_in_text = magic == 0xCC or (magic == 0x10B and (entry & 0xFFF) >= 32)
    text_off = 1024 if magic == 0x10B and not header_in_text else 32
    text_size = a_text - 32 if header_in_text else a_text
    symoff = text_off + text_size + a_data + a_trsize + a_drsize
    stroff = symoff + a_syms
    syms = []
    for i in range(a_syms // 12):
        strx, typ, _, desc, value = struct.unpack("<IBBhI", blob[symoff + 12 * i:symoff + 12 * i + 12])
        end = blob.index(b"\0", stroff + strx) if strx else stroff
        syms.append((typ, value, desc, blob[stroff + strx:end] if strx else b""))
    return syms


def defined_names(blob):
    """The names an a.out member defines, for the archive's symbol index."""
    return [name for typ, value, _, name in symbols(blob)
            if not (typ & 0xE0 or not typ & 1 or (typ & 0x1E == 0 and value == 0))]


def ar_member(name, body):
    hdr = b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (name, 0, 0, 0, 0o644, len(body))
    return hdr + body + (b"\n" if len(body) % 2 else b"")


def archive(out, members):
    blobs = [(m.split("/")[-1].encode(), open(m, "rb").read()) for m in members]
    defs = [defined_names(b) for _, b in blobs]
    nsyms = sum(len(d) for d in defs)
    strings = b"".join(n + b"\0" for d in defs for n in d)
    map_size = 4 + 8 * nsyms + 4 + len(strings)
    offset = 8 + 60 + map_size + (map_size % 2)
    ranlib, strx = b"", 0
    for (name, body), names in zip(blobs, defs):
        for n in names:
            ranlib += struct.pack("<II", strx, offset)
            strx += len(n) + 1
        offset += 60 + len(body) + (len(body) % 2)
    symdef = struct.pack("<I", len(ranlib)) + ranlib + struct.pack("<I", len(strings)) + strings
    data = b"!<arch>\n" + ar_member(b"__.SYMDEF", symdef)
    for name, body in blobs:
        data += ar_member(name, body)
    with open(out, "wb") as f:
        f.write(data)


if sys.argv[1] == "--archive":
    archive(sys.argv[2], sys.argv[3:])
elif sys.argv[1] == "--syms":
    for typ, value, desc, name in symbols(open(sys.argv[2], "rb").read()):
        print("0x%02x 0x%x %d %s" % (typ, value, desc, name.decode()))
else:
    main()
