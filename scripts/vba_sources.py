#!/usr/bin/python3
"""Prints the VBA module sources of a workbook in the layout of the reader's
Macros text, read independently of gridlark: the compound document through
python3-olefile, the "dir" stream and the modules decompressed here as the
VBA file format publishes its compressed container.

Usage: vba_sources.py FILE   (.xls, or a package holding xl/vbaProject.bin)
Writes the bytes of the sources in the project's code page to stdout.
"""
import io
import struct
import sys
import zipfile

import olefile


def decompress(data, start=0):
    """The compressed container at data[start:]: a signature byte 1, then
    chunks of a 2-byte header (size - 3 in 12 bits, signature 0b011, flag
    bit 15: compressed) and their data."""
    out = bytearray()
    if start >= len(data) or data[start] != 1:
        return bytes(out)
    pos = start + 1
    while pos + 2 <= len(data):
        header = struct.unpack_from('<H', data, pos)[0]
        size = (header & 0x0FFF) + 3
        if (header >> 12) & 7 != 3:
            break
        chunk_end = min(pos + size, len(data))
        pos += 2
        chunk_start = len(out)
        if not header & 0x8000:  # stored: the bytes as they stand
            out += data[pos:min(pos + 4096, chunk_end)]
            pos = chunk_end
            continue
        while pos < chunk_end:
            flags = data[pos]
            pos += 1
            for bit in range(8):
                if pos >= chunk_end:
                    break
                if len(out) - chunk_start >= 4096:  # a chunk makes 4096 bytes at most
                    pos = chunk_end
                    break
                if not (flags >> bit) & 1:
                    out.append(data[pos])
                    pos += 1
                    continue
                if pos + 2 > chunk_end:
                    pos = chunk_end
                    break
                token = struct.unpack_from('<H', data, pos)[0]
                pos += 2
                difference = len(out) - chunk_start
                bit_count = 4
                while (1 << bit_count) < difference:
                    bit_count += 1
                length_mask = 0xFFFF >> bit_count
                length = (token & length_mask) + 3
                offset = (token >> (16 - bit_count)) + 1
                if offset > difference:
                    return bytes(out)
                for _ in range(min(length, 4096 - difference)):
                    out.append(out[-offset])
        pos = chunk_end
    return bytes(out)


def modules(dir_data):
    """(name bytes, stream name bytes, source offset) of each module, in
    the order of the dir stream's records."""
    found = []
    module = None
    pos = 0
    while pos + 6 <= len(dir_data):
        rec_id, size = struct.unpack_from('<HI', dir_data, pos)
        pos += 6
        if rec_id == 0x0009:  # PROJECTVERSION: 6 bytes follow its size of 4
            size = 6
        body = dir_data[pos:pos + size]
        pos += size
        if rec_id == 0x0019:
            module = [body, None, 0]
            found.append(module)
        elif rec_id == 0x001A and module is not None:
            module[1] = body
        elif rec_id == 0x0031 and module is not None and len(body) >= 4:
            module[2] = struct.unpack_from('<I', body)[0]
        elif rec_id == 0x0010:
            break
    return found


def macros(ole, root):
    """The Macros text of the project under the storage path root (a list)."""
    vba = root + ['VBA']
    dir_data = decompress(ole.openstream(vba + ['dir']).read())
    streams = {entry[-1].lower(): entry for entry in ole.listdir()
               if entry[:-1] == vba}
    text = b''
    for name, stream_name, offset in modules(dir_data):
        entry = streams.get((stream_name or b'').decode('latin-1').lower())
        if entry is None:
            continue
        source = decompress(ole.openstream(entry).read(), offset)
        if not source:
            continue
        text += (b"'===================================\r\n'  Macro(s) from " + name +
                 b"\r\n'===================================\r\n" + source + b"\r\n\r\n")
    return text


def main():
    path = sys.argv[1]
    # A compound document by its signature: zipfile also takes one that
    # happens to hold a ZIP end record somewhere in its bytes.
    if not olefile.isOleFile(path):
        with zipfile.ZipFile(path) as package:
            names = {n.lower(): n for n in package.namelist()}
            ole = olefile.OleFileIO(io.BytesIO(package.read(names['xl/vbaproject.bin'])))
        root = []
    else:
        ole = olefile.OleFileIO(path)
        root = ['_VBA_PROJECT_CUR']
    sys.stdout.buffer.write(macros(ole, root))


if __name__ == '__main__':
    main()
