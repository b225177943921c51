"""Damages a copy of a 64-bit little-endian ELF object for the link tests.

  elf_damage.py IN OUT EDIT...   where each EDIT is one of
    section NAME FIELD VALUE     a section header field
    symbol NAME FIELD VALUE      a .symtab entry field
    member GROUP INDEX SECTION   entry INDEX of the group section GROUP names SECTION
Names are section names (the first of that name) or symbol names; a value is
a number in any base Python reads, or a section name for that section's index.
The edits apply in order.
"""
import struct
import sys

SECTION_FIELDS = {'type': (4, 'I'), 'flags': (8, 'Q'), 'offset': (24, 'Q'),
                  'size': (32, 'Q'), 'link': (40, 'I'), 'info': (44, 'I'),
                  'align': (48, 'Q'), 'entsize': (56, 'Q')}
SYMBOL_FIELDS = {'info': (4, 'B'), 'shndx': (6, 'H'), 'value': (8, 'Q'), 'size': (16, 'Q')}


def headers(data):
    shoff, = struct.unpack_from('<Q', data, 40)
    shnum, shstrndx = struct.unpack_from('<HH', data, 60)
    heads = [struct.unpack_from('<IIQQQQIIQQ', data, shoff + 64 * i) for i in range(shnum)]
    names = heads[shstrndx][4]
    return [(shoff + 64 * i, cstring(data, names + h[0]), h) for i, h in enumerate(heads)]


def cstring(data, at):
    return data[at:data.index(b'\0', at)].decode()


def section_index(data, name):
    for i, (_, n, _) in enumerate(headers(data)):
        if n == name:
            return i
    sys.exit('no section ' + name)


def symbol_entry(data, name):
    heads = headers(data)
    symtab = heads[section_index(data, '.symtab')][2]
    strtab = heads[symtab[6]][2][4]
    for at in range(symtab[4], symtab[4] + symtab[5], 24):
        if cstring(data, strtab + struct.unpack_from('<I', data, at)[0]) == name:
            return at
    sys.exit('no symbol ' + name)


def number(data, value):
    return section_index(data, value) if value.startswith('.') else int(value, 0)


def edit(data, kind, name, field, value):
    value = number(data, value) if kind != 'member' else section_index(data, value)
    if kind == 'section':
        offset, form = SECTION_FIELDS[field]
        struct.pack_into('<' + form, data, headers(data)[section_index(data, name)][0] + offset,
                         value)
    elif kind == 'symbol':
        offset, form = SYMBOL_FIELDS[field]
        struct.pack_into('<' + form, data, symbol_entry(data, name) + offset, value)
    else:
        table = headers(data)[section_index(data, name)][2][4]
        struct.pack_into('<I', data, table + 4 * int(field), value)


def main():
    src, dst, edits = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = bytearray(open(src, 'rb').read())
    for at in range(0, len(edits), 4):
        edit(data, *edits[at:at + 4])
    open(dst, 'wb').write(data)


main()
