#!/usr/bin/env python3
"""Reads an event-log ring file on its own terms (struct, little-endian).

Prints "magic head tail size", then one line per live record, oldest first:
"length level 0xid program user text1|text2|text3|text4". Exits 1 when the
file does not follow the layout."""
import struct
import sys


def records(data, pos, end, wrapped_part):
    while pos < end:
        (length,) = struct.unpack_from("<H", data, pos)
        if length == 0 and wrapped_part:
            return
        level, _time, lprog, luser, event, *ltexts = struct.unpack_from("<HIHHIHHHH", data, pos + 2)
        lens = [lprog, luser, *ltexts]
        if length != 24 + sum(lens) or pos + length > end:
            sys.exit(f"bad record at {pos}")
        fields, q = [], pos + 24
        for n in lens:
            fields.append(data[q:q + n].decode())
            q += n
        yield f"{length} {level} {event:#x} {fields[0]} {fields[1]} {'|'.join(fields[2:])}"
        pos += length


def main(path):
    data = open(path, "rb").read()
    magic, _reserved, head, tail = struct.unpack_from("<4sIII", data, 0)
    print(magic.decode(), head, tail, len(data))
    if head <= tail:
        lines = list(records(data, head, tail, False))
    else:
        lines = list(records(data, head, len(data), True)) + list(records(data, 16, tail, False))
    for line in lines:
        print(line)


main(sys.argv[1])
