"""Damages a copy of a little-endian ELF object for the link tests.

  elf_damage.py IN OUT EDIT...   where each EDIT is one of
    section NAME FIELD VALUE     a section header field
    symbol NAME FIELD VALUE      a .symtab entry field
    member GROUP INDEX SECTION   entry INDEX of the group section GROUP names SECTION
    reltype NAME INDEX VALUE     the type of relocation INDEX of section NAME
Names are section names (the first of that name) or symbol names; a value is
a number in any base Python reads, or a section name for that section's index.
The edits apply in order.
"""
import struct
import sys

# Per class: section header form, field places, symbol entry size and fields,
# relocation entry size and the place and width of the type in r_info.
LAYOUT = {
    1: ('<IIIIIIIIII', {'type': (4, 'I'), 'flags': (8, 'I'), 'offset': (16, 'I'),
                        'size': (20, 'I'), 'link': (24, 'I'), 'info': (28, 'I'),
                        'align': (32, 'I'), 'entsize': (36, 'I')},
        16, {'name': (0, 'I'), 'info': (12, 'B'), 'shndx': (14, 'H'), 'value': (4, 'I'), 'size': (8, 'I')},
        (4, 'B')),
    2: ('<IIQQQQIIQQ', {'type': (4, 'I'), 'flags': (8, 'Q'), 'offset': (24, 'Q'),
                        'size': (32, 'Q'), 'link': (40, 'I'), 'info': (44, 'I'),
                        'align': (48, 'Q'), 'entsize': (56, 'Q')},
        24, {'name': (0, 'I'), 'info': (4, 'B'), 'shndx': (6, 'H'), 'value': (8, 'Q'), 'size': (16, 'Q')},
        (8, 'I')),
}


def headers(data):
    form = LAYOUT[data[4]][0]
    if data[4] == 2:
        shoff, = struct.unpack_from('<Q', data, 40)
        shnum, shstrndx = struct.unpack_from('<HH', data, 60)
    else:
        shoff, = struct.unpack_from('<I', data, 32)
        shnum, shstrndx = struct.unpack_from('<HH', data, 48)
    size = struct.calcsize(form)
    heads = [struct.unpack_from(form, data, shoff + size * i) for i in range(shnum)]
    names = heads[shstrndx][4]
    return [(shoff + size * i, cstring(data, names + h[0]), h) for i, h in enumerate(heads)]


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
    entry = LAYOUT[data[4]][2]
    for at in range(symtab[4], symtab[4] + symtab[5], entry):
        if cstring(data, strtab + struct.unpack_from('<I', data, at)[0]) == name:
            return at
    sys.exit('no symbol ' + name)


def number(data, value):
    return section_index(data, value) if value.startswith('.') else int(value, 0)


def edit(data, kind, name, field, value):
    _, section_fields, _, symbol_fields, reloc_type = LAYOUT[data[4]]
    value = number(data, value) if kind != 'member' else section_index(data, value)
    head = headers(data)[section_index(data, name)] if kind != 'symbol' else None
    if kind == 'section':
        offset, form = section_fields[field]
        struct.pack_into('<' + form, data, head[0] + offset, value)
    elif kind == 'symbol':
        offset, form = symbol_fields[field]
        struct.pack_into('<' + form, data, symbol_entry(data, name) + offset, value)
    elif kind == 'member':
        struct.pack_into('<I', data, head[2][4] + 4 * int(field), value)
    else:
        offset, form = reloc_type
        struct.pack_into('<' + form, data, head[2][4] + head[2][9] * int(field) + offset, value)


def main():
    src, dst, edits = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = bytearray(open(src, 'rb').read())
    for at in range(0, len(edits), 4):
        edit(data, *edits[at:at + 4])
    open(dst, 'wb').write(data)


main()
