# Writes a table in the FoxPro layout (version 0x30, the 263-byte block behind the field
# descriptors), with binary fields beside the character and number ones, for the DBF readers' tests.
#
# Usage: write_foxpro_dbf.py PATH SPEC (a file holding the JSON below)
#   {"fields": [[name, type, width, decimals], ...], "rows": [[value, ...], ...], "version": 48}
#   C and N values are texts (C written in cp936, left-aligned; N right-aligned); T a text
#   "YYYY-MM-DD HH:MM:SS" or null (no date); Y a decimal text; B a number; M, G, P, W (4 bytes: a
#   block number of the memo file, which is not written) and I numbers. A memo of width 10 is the
#   dBase form: the block number in digits, right-aligned, blanks for none (null). "version"
#   (optional, 0x30 by default) is the first byte; any other version has no 263-byte block.
import datetime
import decimal
import json
import struct
import sys

path = sys.argv[1]
with open(sys.argv[2], encoding="utf-8") as spec_file:
    spec = json.load(spec_file)
fields, rows = spec["fields"], spec["rows"]


def field_bytes(kind, width, value):
    if kind == "C":
        return value.encode("cp936").ljust(width, b" ")[:width]
    if kind == "N":
        return value.encode("ascii").rjust(width, b" ")[:width]
    if kind == "T":
        if value is None:
            return b"\0" * 8
        stamp = datetime.datetime.strptime(value, "%Y-%m-%d %H:%M:%S")
        # The Julian day number of 0001-01-01 is 1721426.
        day = stamp.toordinal() + 1721425
        milliseconds = (stamp.hour * 3600 + stamp.minute * 60 + stamp.second) * 1000
        return struct.pack("<ii", day, milliseconds)
    if kind == "Y":
        return struct.pack("<q", int(decimal.Decimal(value) * 10000))
    if kind == "B":
        return struct.pack("<d", value)
    if kind == "M" and width == 10:
        return (b"" if value is None else str(value).encode("ascii")).rjust(width, b" ")
    if kind in "MGPWI":
        return struct.pack("<i", value)
    raise ValueError(kind)


record_length = 1 + sum(f[2] for f in fields)
version = spec.get("version", 0x30)
block = 263 if version == 0x30 else 0
header_length = 32 + 32 * len(fields) + 1 + block
out = bytearray(struct.pack("<BBBBIHH", version, 125, 1, 2, len(rows), header_length, record_length))
out += b"\0" * 20
offset = 1
for name, kind, width, decimals in fields:
    out += name.encode("ascii").ljust(11, b"\0") + kind.encode("ascii")
    out += struct.pack("<IBB", offset, width, decimals) + b"\0" * 14
    offset += width
out += b"\r" + b"\0" * block
for row in rows:
    out += b" " + b"".join(field_bytes(f[1], f[2], v) for f, v in zip(fields, row))
out += b"\x1a"
with open(path, "wb") as table:
    table.write(out)
