"""The statistics datagram's header, checksum and payload scramble.

Reads the scramble table from communication/scramble_table.hex, the file the
program is built with, so test servers and program always share one table.
Standard library only.
"""

import os
import struct

TABLE_SIZE = 1024
HEADER_SIZE = 11
MAX_DATAGRAM = 1500
FLAG_SCRAMBLE = 0x04

_HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TABLE_PATH = os.path.join(_HERE, os.pardir, "communication", "scramble_table.hex")

# flags, sequence, part count, part index, checksum: little-endian, packed.
_HEADER = struct.Struct("<BIBBI")


def load_table(path=DEFAULT_TABLE_PATH):
    """The 1024 bytes of the table file; ValueError when it is malformed."""
    data = bytearray()
    with open(path, "r", encoding="ascii") as table_file:
        for number, line in enumerate(table_file, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            compact = "".join(text.split())
            if len(compact) % 2:
                raise ValueError("%s:%d: odd number of hex digits" % (path, number))
            try:
                data.extend(bytes.fromhex(compact))
            except ValueError:
                raise ValueError("%s:%d: not a line of hex bytes" % (path, number))
    if len(data) != TABLE_SIZE:
        raise ValueError("%s holds %d bytes, %d expected" % (path, len(data), TABLE_SIZE))
    return bytes(data)


def _make_crc_table():
    table = []
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _make_crc_table()


def calc_package_crc(data):
    """CRC-32 over 0xEDB88320, started at 0xFF and not inverted at the end."""
    crc = 0xFF
    for byte in data:
        crc = _CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)
    return crc


def xor_payload(data, table):
    """Scrambles, or unscrambles, with key index 0 at the first byte."""
    return bytes(b ^ table[i % TABLE_SIZE] for i, b in enumerate(data))


def pack_header(flags, sequence, part_count, part_index, crc=0):
    return _HEADER.pack(flags, sequence & 0xFFFFFFFF, part_count, part_index, crc)


def unpack_header(datagram):
    """(flags, sequence, part count, part index, checksum); ValueError when short."""
    if len(datagram) < HEADER_SIZE:
        raise ValueError("datagram of %d bytes has no header" % len(datagram))
    return _HEADER.unpack_from(datagram, 0)


def build_datagram(table, sequence, payload, flags=0, part_count=1, part_index=0, with_crc=False):
    """A datagram as it goes on the wire: flagged payloads scrambled."""
    crc = calc_package_crc(payload) if with_crc else 0
    if with_crc:
        flags |= FLAG_SCRAMBLE
    body = xor_payload(payload, table) if flags & FLAG_SCRAMBLE else bytes(payload)
    return pack_header(flags, sequence, part_count, part_index, crc) + body


def open_datagram(table, datagram):
    """(header tuple, plain payload) or None when the checksum does not match."""
    header = unpack_header(datagram)
    payload = bytes(datagram[HEADER_SIZE:])
    if header[0] & FLAG_SCRAMBLE:
        payload = xor_payload(payload, table)
        if header[4] != 0 and calc_package_crc(payload) != header[4]:
            return None
    return header, payload
