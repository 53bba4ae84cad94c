#!/usr/bin/env python3
"""Appends an "iXML" chunk (and, before it, any extra chunks asked for) to a RIFF or
RF64 WAV file, as a field recorder would, and writes the result to a new file.

    add_ixml.py IN OUT [--field NAME=VALUE]... [--body-size N] [--chunk ID:SIZE]...

Fields become elements of a BWFXML document in the order given. --body-size pads the
document with blanks to exactly N bytes (the chunk's size field). --chunk inserts a
chunk of SIZE zero bytes (with its pad byte when SIZE is odd) before the iXML chunk.
A file whose last chunk is odd and unpadded gets its pad byte first. The RIFF size
field is brought up to date ("RF64" files keep theirs).
"""
import argparse
import struct
import sys
from xml.sax.saxutils import escape


def chunk(cid, body):
    data = cid.encode('ascii') + struct.pack('<I', len(body)) + body
    return data + (b'\0' if len(body) & 1 else b'')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('input')
    p.add_argument('output')
    p.add_argument('--field', action='append', default=[])
    p.add_argument('--body-size', type=int)
    p.add_argument('--chunk', action='append', default=[])
    a = p.parse_args()

    data = bytearray(open(a.input, 'rb').read())
    if len(data) < 12 or data[:4] not in (b'RIFF', b'RF64') or data[8:12] != b'WAVE':
        sys.exit(f'{a.input}: not a WAV file')
    # Walk to the end of the last whole chunk.
    pos = 12
    while pos + 8 <= len(data):
        size = struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if data[pos:pos + 4] == b'data' and data[:4] == b'RF64':
            size = len(data) - pos - 8
        end = pos + 8 + size
        if end > len(data):
            break
        pos = end + (size & 1)
    del data[pos:]
    if len(data) & 1:
        data.append(0)

    xml = '<?xml version="1.0" encoding="UTF-8"?>\n<BWFXML>\n<IXML_VERSION>1.5</IXML_VERSION>\n'
    for field in a.field:
        name, _, value = field.partition('=')
        xml += f'<{name}>{escape(value)}</{name}>\n'
    xml += '</BWFXML>\n'
    body = xml.encode('utf-8')
    if a.body_size is not None:
        if a.body_size < len(body):
            sys.exit(f'the document needs {len(body)} bytes')
        body += b' ' * (a.body_size - len(body))

    for extra in a.chunk:
        cid, _, size = extra.partition(':')
        data += chunk(cid.ljust(4)[:4], bytes(int(size)))
    data += chunk('iXML', body)
    if data[:4] == b'RIFF':
        data[4:8] = struct.pack('<I', len(data) - 8)
    open(a.output, 'wb').write(data)


if __name__ == '__main__':
    main()
