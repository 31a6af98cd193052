#!/usr/bin/env python3
"""Writes the seeds of the Quattro Pro fuzz target into fuzz/seeds/quattro:
record files of the DOS (.WQ1, .WQ2) and Windows (.WB2) layouts, and
notebooks (.QPW, and a .WB3 whose main stream holds classic records) as
compound documents and one main stream alone, touching every record type
the reader handles."""
import os
import struct
import sys

sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import make_storage_seeds  # noqa: E402


def rec(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def dos1():
    def cell(col, row):
        return struct.pack("<BHH", 0xFF, col, row)
    out = rec(0, struct.pack("<H", 0x5120))
    out += rec(6, struct.pack("<HHHH", 0, 0, 3, 300))
    out += rec(8, struct.pack("<HB", 1, 12))
    out += rec(15, cell(0, 0) + b"^\x05Title")
    out += rec(15, cell(0, 1) + b"'\x06caf\x82 \x9b")
    out += rec(13, cell(1, 1) + struct.pack("<h", -7))
    out += rec(14, cell(2, 300) + struct.pack("<d", 2.5))
    out += rec(16, cell(3, 1) + struct.pack("<d", 12.5) + b"\x01\x00\x03")
    out += rec(16, cell(3, 2) + struct.pack("<Q", 0x7FF0000100000000) + b"\x01\x00\x03")
    out += rec(51, cell(3, 2) + b"\x04text")
    out += rec(150, struct.pack("<HHH", 0, 0, 300))
    return out + rec(1)


def dos2():
    def cell(col, row):
        return struct.pack("<HHBB", col, row, 0x0F, 0xFF)
    out = rec(0, struct.pack("<H", 0x5121))
    out += rec(204, b"\x88\x14") + rec(203, bytes(72))
    out += rec(6, struct.pack("<HHHHHH", 0, 0, 0, 4, 14, 0))
    out += rec(15, cell(0, 0) + b"\"\x05Right")
    out += rec(12, cell(1, 0))
    out += rec(13, cell(1, 1) + struct.pack("<h", 4001))
    out += rec(16, cell(2, 1) + struct.pack("<d", 683.93) + b"\x01\x00\x03")
    return out + rec(1)


def windows():
    def cell(col, sheet, row):
        return struct.pack("<BBHH", col, sheet, row, 5)
    out = rec(0, struct.pack("<H", 0x1002))
    out += rec(6, struct.pack("<BBHBBH", 0, 0, 0, 3, 2, 10))
    for sheet, name in ((0, b"Opening"), (2, b"Cards")):
        out += rec(202, bytes([sheet])) + rec(204, name + b"\0")
        out += rec(15, cell(0, sheet, 0) + b"'Money\0\0z/")
        out += rec(14, cell(1, sheet, 1) + struct.pack("<d", 0.25))
        out += rec(16, cell(2, sheet, 1) + struct.pack("<d", 3) + b"\x01\x00\x03")
        out += rec(51, cell(2, sheet, 1) + b"'Three\0")
        out += rec(206, bytes(16))
        out += rec(203, bytes([sheet]))
    return out + rec(1) + rec(0) + rec(0, struct.pack("<H", 0x0017) + b"QPW$ExtendedStorage$6.0")


def qstring(text):
    return struct.pack("<HB", len(text), 0) + text + b"\0"


def notebook():
    strings = [b"one", b"two", b"three"]
    out = rec(0x0001, b"QPW9" + bytes(10))
    out += rec(0x0005, qstring(b"Author") + qstring(b"Last"))
    table = struct.pack("<iiI", len(strings), len(strings), 0) + b"".join(qstring(s) for s in strings)
    out += rec(0x0407, table + struct.pack("<HB", 2, 1) + "\u0416\u20ac".encode("utf-16-le") + b"\0")
    out += rec(0x0601, struct.pack("<HHHiiH", 0, 0, 3, 0, 20, 0xFFFF) + struct.pack("<H", 0) + qstring(b"Numbers"))
    out += rec(0x0634, struct.pack("<HHH", 0, 0, 2560))
    out += rec(0x0A04, struct.pack("<BBH", 1, 2, 0x0C00))
    entries = bytes([1]) + bytes([2]) + struct.pack("<H", 7) + bytes([3]) + struct.pack("<H", 0xFFFF)
    entries += bytes([4]) + struct.pack("<I", (400 << 2) | 3) + bytes([5]) + struct.pack("<d", 1.5)
    entries += bytes([6]) + struct.pack("<H", 2) + bytes([7]) + struct.pack("<I", 9)
    entries += bytes([8]) + struct.pack("<d", 62) + bytes(6) + bytes([30]) + struct.pack("<H", 7) + bytes([31])
    entries += bytes([0x82]) + struct.pack("<HH", 12, 41689)
    out += rec(0x0A01, struct.pack("<HHHI", 0, 0, 0, 0x1F))
    out += rec(0x0C01, struct.pack("<II", 0, 13) + entries)
    out += rec(0x0C02, struct.pack("<HI", 0, 14) + qstring(b"a formula's text"))
    out += rec(0x0A02, bytes(8))
    shared = bytes([0x62]) + struct.pack("<HHH", 3, 12, 65535) + bytes([0x67]) + struct.pack("<HII", 2, 1, 1)
    shared += bytes([0x65]) + struct.pack("<Hdd", 2, 1.5, 0.25) + bytes([0x61]) + struct.pack("<H", 4)
    out += rec(0x0A01, struct.pack("<HHHI", 1, 0, 0, 0x1F))
    out += rec(0x0C01, struct.pack("<II", 2, 11) + shared)
    out += rec(0x0A02, bytes(8))
    for rtype, value in ((0x0C70, b""), (0x0C72, b"'label\0"), (0x0C73, struct.pack("<H", 5)),
                         (0x0C74, struct.pack("<d", 1.25)), (0x0C76, struct.pack("<d", 7))):
        out += rec(rtype, struct.pack("<HI", 2, 3) + value)
    out += rec(0x0602, bytes(8)) + rec(0x0601, struct.pack("<HHHiiH", 3, 0, 0, 0, 0, 0xFFFF) + bytes(2) + qstring(b""))
    return out + rec(0x0602, bytes(8)) + rec(0x0002, bytes(8))


def main():
    seeds = {
        "dos.wq1": dos1(),
        "dos.wq2": dos2(),
        "sheets.wb2": windows(),
        "notebook.qpw": make_storage_seeds.build(9, [(0, "NativeContent_MAIN", notebook())]),
        "notebook.main": notebook(),
        "classic.wb3": make_storage_seeds.build(9, [(0, "PerfectOffice_MAIN", windows()),
                                                    (0, "PerfectOffice_OBJECTS", None)]),
    }
    folder = os.path.join(HERE, "quattro")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
