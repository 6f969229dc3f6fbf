"""Uncompressed float64 TIFF files for the comparisons with the command line.

The command line reads a float TIFF's samples as stored, so a file written here holds exactly
the array's values, and a file it writes back holds exactly its result.
"""

import struct

import numpy as np

_SHORT, _LONG = 3, 4


def write_tiff(path, pages):
    """Writes pages, each (rows, columns) grey or (rows, columns, 3) RGB, as float64 samples."""
    out = bytearray(b"II*\x00\x00\x00\x00\x00")
    previous_link = 4
    for page in pages:
        page = np.ascontiguousarray(page, dtype="<f8")
        rows, columns = page.shape[:2]
        samples = 1 if page.ndim == 2 else page.shape[2]
        data_offset = len(out)
        out += page.tobytes()
        bits_offset = len(out)
        out += struct.pack("<%dH" % samples, *([64] * samples))
        formats_offset = len(out)
        out += struct.pack("<%dH" % samples, *([3] * samples))
        if len(out) % 2:
            out += b"\x00"
        entries = [
            (256, _LONG, 1, columns),
            (257, _LONG, 1, rows),
            (258, _SHORT, samples, 64 if samples == 1 else bits_offset),
            (259, _SHORT, 1, 1),
            (262, _SHORT, 1, 2 if samples == 3 else 1),
            (273, _LONG, 1, data_offset),
            (277, _SHORT, 1, samples),
            (278, _LONG, 1, rows),
            (279, _LONG, 1, page.nbytes),
            (284, _SHORT, 1, 1),
            (339, _SHORT, samples, 3 if samples == 1 else formats_offset),
        ]
        ifd_offset = len(out)
        struct.pack_into("<I", out, previous_link, ifd_offset)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            if kind == _SHORT and count == 1:
                out += struct.pack("<HHIHH", tag, kind, count, value, 0)
            else:
                out += struct.pack("<HHII", tag, kind, count, value)
        previous_link = len(out)
        out += b"\x00\x00\x00\x00"
    with open(path, "wb") as stream:
        stream.write(out)


def _values(data, order, kind, count, field):
    size = {1: 1, 3: 2, 4: 4, 16: 8}[kind]
    code = {1: "B", 3: "H", 4: "I", 16: "Q"}[kind]
    if size * count <= 4:
        raw = field[: size * count]
    else:
        (offset,) = struct.unpack(order + "I", field)
        raw = data[offset : offset + size * count]
    return list(struct.unpack(order + code * count, raw))


def read_tiff(path):
    """The pages of an uncompressed, contiguous float TIFF: (rows, columns) or
    (rows, columns, samples) float64 arrays."""
    with open(path, "rb") as stream:
        data = stream.read()
    order = "<" if data[:2] == b"II" else ">"
    (offset,) = struct.unpack(order + "I", data[4:8])
    pages = []
    while offset:
        (count,) = struct.unpack(order + "H", data[offset : offset + 2])
        tags = {}
        for i in range(count):
            entry = data[offset + 2 + 12 * i : offset + 14 + 12 * i]
            tag, kind, number = struct.unpack(order + "HHI", entry[:8])
            tags[tag] = _values(data, order, kind, number, entry[8:])
        assert tags.get(259, [1])[0] == 1, "compressed TIFF"
        assert tags.get(284, [1])[0] == 1, "planar TIFF"
        assert tags[339][0] == 3, "not a float TIFF"
        bits = tags[258][0]
        samples = tags.get(277, [1])[0]
        columns, rows = tags[256][0], tags[257][0]
        raw = b"".join(data[o : o + n] for o, n in zip(tags[273], tags[279]))
        dtype = np.dtype(order + ("f8" if bits == 64 else "f4"))
        page = np.frombuffer(raw, dtype=dtype, count=rows * columns * samples)
        page = page.astype(np.float64).reshape((rows, columns, samples))
        pages.append(page[:, :, 0] if samples == 1 else page)
        (offset,) = struct.unpack(
            order + "I", data[offset + 2 + 12 * count : offset + 6 + 12 * count]
        )
    return pages
