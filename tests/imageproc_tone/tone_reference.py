#!/usr/bin/env python3
"""Reference answers for the histogram, lookup-table and gamma tests of the
packed, planar, signed and YUV pixel formats.

Usage: tone_reference.py FOLDER

Every FOLDER/*.case holds one image (pixel format, geometry, raw bitmap
bytes) and what to do with it; the answer goes to the same name with the
suffix .ref. The image's pixels are cut out of the bitmap as one bit stream
(line i starts at bit i * (bits per pixel * width + 8 * line padding), bits
counted from the least significant bit of each byte), then decoded with
numpy from the formats' published layouts. Nothing here comes from the
library's code.

Case file, little-endian: eight uint32 (kind: 0 histogram, 1 lookup table,
2 gamma; pixel format; width; height; line padding; image padding; raw size;
table length), one float64 (the gamma of kind 2), the raw bytes, and for
kind 1 the red, green and blue tables (table length uint16 each).

Answer: kind 0, a uint32 bin count and the red, green and blue counts
(uint32 each); kinds 1 and 2, the raw bytes of the output bitmap, whose
bytes outside the pixels keep the mark 0xEE it started with.

Exits with 77 when numpy is missing.
"""

import glob
import math
import struct
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)

HEADER = struct.Struct("<8Id")
MARK = 0xEE

# GigE Vision pixel-format codes.
MONO8_SIGNED = 0x01080002
MONO10_PACKED = 0x010C0004
MONO12_PACKED = 0x010C0006
BAYER10_PACKED = 0x010C0026  # GR, RG, GB, BG follow
BAYER12_PACKED = 0x010C002A
RGB8_PLANAR = 0x02180021
RGB10_PLANAR = 0x02300022
RGB12_PLANAR = 0x02300023
RGB16_PLANAR = 0x02300024
RGB10V1_PACKED = 0x0220001C
RGB10V2_PACKED = 0x0220001D
YUV411_PACKED = 0x020C001E
YUV422_PACKED = 0x0210001F
YUV422_YUYV_PACKED = 0x02100032
YUV444_PACKED = 0x02180020

# Colour (0 red, 1 green, 2 blue) at [line % 2][pixel % 2] per Bayer order.
BAYER_COLOURS = {
    0: [[1, 0], [2, 1]],  # GR
    1: [[0, 1], [1, 2]],  # RG
    2: [[1, 2], [0, 1]],  # GB
    3: [[2, 1], [1, 0]],  # BG
}


class Samples:
    """Values and channels of an image's samples, and how to write new
    values back into the pixel stream."""

    def __init__(self, values, channels, grey, encode):
        self.values = values.astype(np.int64)
        self.channels = channels.astype(np.int64)
        self.grey = grey
        self.encode = encode  # (stream, entries) -> new stream


def depth_of(fmt):
    if fmt in (MONO8_SIGNED, RGB8_PLANAR):
        return 8
    if fmt == MONO10_PACKED or BAYER10_PACKED <= fmt < BAYER10_PACKED + 4:
        return 10
    if fmt in (RGB10_PLANAR, RGB10V1_PACKED, RGB10V2_PACKED):
        return 10
    if fmt == MONO12_PACKED or BAYER12_PACKED <= fmt < BAYER12_PACKED + 4:
        return 12
    if fmt == RGB12_PLANAR:
        return 12
    return 16


def pixel_bit_index(fmt, w, h, pad_x):
    bpp = (fmt >> 16) & 0xFF
    line_bits = bpp * w + 8 * pad_x
    lines = np.arange(h, dtype=np.int64)[:, None] * line_bits
    return (lines + np.arange(bpp * w, dtype=np.int64)[None, :]).ravel()


def signed8(stream, n):
    values = stream[:n].astype(np.int64) ^ 0x80

    def encode(s, e):
        s[:n] = ((e & 0xFF) ^ 0x80).astype(np.uint8)
        return s

    return Samples(values, np.zeros(n), True, encode)


def gige_packed(stream, n, w, depth, order):
    groups = (n + 1) // 2
    raw = np.zeros(3 * groups, np.int64)
    raw[: min(len(stream), 3 * groups)] = stream[: 3 * groups]
    g = raw.reshape(-1, 3)
    low = 0x3 if depth == 10 else 0xF
    shift = depth - 8
    pairs = np.empty((groups, 2), np.int64)
    pairs[:, 0] = (g[:, 0] << shift) | (g[:, 1] & low)
    pairs[:, 1] = (g[:, 2] << shift) | ((g[:, 1] >> 4) & low)
    values = pairs.ravel()[:n]
    index = np.arange(n)
    if order is None:
        channels = np.zeros(n)
    else:
        colours = np.array(BAYER_COLOURS[order])
        channels = colours[(index // w) % 2, (index % w) % 2]

    def encode(s, e):
        e = e & ((1 << depth) - 1)
        out = g.copy()
        first, second = e[0::2], e[1::2]
        out[:, 0] = first >> shift
        out[:, 1] = (out[:, 1] & ~low) | (first & low)
        k = len(second)
        out[:k, 2] = second >> shift
        out[:k, 1] = (out[:k, 1] & ~(low << 4)) | ((second & low) << 4)
        s[:] = out.ravel()[: len(s)].astype(np.uint8)
        return s

    return Samples(values, channels, order is None, encode)


def planar(stream, n, bytes_per_sample):
    count = 3 * n
    if bytes_per_sample == 1:
        values = stream[:count]
    else:
        values = stream[: 2 * count].copy().view("<u2")
    channels = np.arange(count) // n

    def encode(s, e):
        if bytes_per_sample == 1:
            s[:count] = (e & 0xFF).astype(np.uint8)
        else:
            s[: 2 * count] = (e & 0xFFFF).astype("<u2").view(np.uint8)
        return s

    return Samples(values, channels, False, encode)


def rgb10v1(stream, n):
    # Byte 0: low bits of red (1:0), green (3:2), blue (5:4); bytes 1, 2, 3:
    # high eight bits of blue, green, red.
    b = stream[: 4 * n].reshape(n, 4).astype(np.int64)
    rgb = np.empty((n, 3), np.int64)
    rgb[:, 0] = (b[:, 3] << 2) | (b[:, 0] & 3)
    rgb[:, 1] = (b[:, 2] << 2) | ((b[:, 0] >> 2) & 3)
    rgb[:, 2] = (b[:, 1] << 2) | ((b[:, 0] >> 4) & 3)

    def encode(s, e):
        e = e.reshape(n, 3) & 0x3FF
        out = b.copy()
        out[:, 0] = (b[:, 0] & 0xC0) | (e[:, 0] & 3) | ((e[:, 1] & 3) << 2) | ((e[:, 2] & 3) << 4)
        out[:, 1] = e[:, 2] >> 2
        out[:, 2] = e[:, 1] >> 2
        out[:, 3] = e[:, 0] >> 2
        s[: 4 * n] = out.ravel().astype(np.uint8)
        return s

    return Samples(rgb.ravel(), np.tile([0, 1, 2], n), False, encode)


def rgb10v2(stream, n):
    # One little-endian 32-bit word: red 9:0, green 19:10, blue 29:20.
    words = stream[: 4 * n].copy().view("<u4").astype(np.int64)
    rgb = np.stack([words & 0x3FF, (words >> 10) & 0x3FF, (words >> 20) & 0x3FF], axis=1)

    def encode(s, e):
        e = e.reshape(n, 3) & 0x3FF
        out = (words & 0xC0000000) | e[:, 0] | (e[:, 1] << 10) | (e[:, 2] << 20)
        s[: 4 * n] = out.astype("<u4").view(np.uint8)
        return s

    return Samples(rgb.ravel(), np.tile([0, 1, 2], n), False, encode)


def yuv(stream, n, fmt):
    i = np.arange(n, dtype=np.int64)
    if fmt == YUV411_PACKED:  # U Y Y V Y Y
        offsets = 6 * (i // 4) + np.array([1, 2, 4, 5])[i % 4]
    elif fmt == YUV422_PACKED:  # U Y V Y
        offsets = 2 * i + 1
    elif fmt == YUV422_YUYV_PACKED:  # Y U Y V
        offsets = 2 * i
    else:  # YUV444: U Y V
        offsets = 3 * i + 1
    values = stream[offsets].astype(np.int64) << 8

    def encode(s, e):
        s[offsets] = ((e >> 8) & 0xFF).astype(np.uint8)
        return s

    return Samples(values, np.zeros(n), True, encode)


def samples_of(fmt, stream, w, h):
    n = w * h
    if fmt == MONO8_SIGNED:
        return signed8(stream, n)
    if fmt in (MONO10_PACKED, MONO12_PACKED):
        return gige_packed(stream, n, w, 10 if fmt == MONO10_PACKED else 12, None)
    if BAYER10_PACKED <= fmt < BAYER10_PACKED + 4:
        return gige_packed(stream, n, w, 10, fmt - BAYER10_PACKED)
    if BAYER12_PACKED <= fmt < BAYER12_PACKED + 4:
        return gige_packed(stream, n, w, 12, fmt - BAYER12_PACKED)
    if fmt == RGB8_PLANAR:
        return planar(stream, n, 1)
    if fmt in (RGB10_PLANAR, RGB12_PLANAR, RGB16_PLANAR):
        return planar(stream, n, 2)
    if fmt == RGB10V1_PACKED:
        return rgb10v1(stream, n)
    if fmt == RGB10V2_PACKED:
        return rgb10v2(stream, n)
    if fmt in (YUV411_PACKED, YUV422_PACKED, YUV422_YUYV_PACKED, YUV444_PACKED):
        return yuv(stream, n, fmt)
    raise ValueError("no layout for pixel format 0x%08X" % fmt)


def gamma_tables(depth, gamma):
    # The curve of a gamma with gain 1 and offset 0: entry i of a table of n
    # entries is (n - 1) * (i / (n - 1)) ** gamma + 0.5, truncated and kept
    # within 0 ... n - 1. math.pow is the C library's pow; numpy's vector
    # power may differ from it in the last bit.
    n = 1 << depth
    top = float(n - 1)
    step = 1.0 / top
    v = np.array([top * math.pow(i * step, gamma) + 0.5 for i in range(n)])
    table = np.where(v >= top, top, np.where(v > 0.0, v, 0.0)).astype(np.int64)
    return np.stack([table, table, table])


def answer(path):
    data = open(path, "rb").read()
    kind, fmt, w, h, pad_x, _pad_y, raw_size, table_size, gamma = HEADER.unpack_from(data)
    at = HEADER.size
    raw = np.frombuffer(data, np.uint8, raw_size, at)
    at += raw_size
    index = pixel_bit_index(fmt, w, h, pad_x)
    bits = np.unpackbits(raw, bitorder="little")
    stream = np.packbits(bits[index], bitorder="little")
    samples = samples_of(fmt, stream, w, h)
    depth = depth_of(fmt)

    if kind == 0:
        bins = 1 << depth
        values = np.minimum(samples.values, bins - 1)
        counts = []
        for channel in range(3):
            chosen = values if samples.grey else values[samples.channels == channel]
            counts.append(np.bincount(chosen, minlength=bins).astype("<u4"))
        return struct.pack("<I", bins) + b"".join(c.tobytes() for c in counts)

    if kind == 1:
        tables = np.frombuffer(data, "<u2", 3 * table_size, at).reshape(3, table_size).astype(np.int64)
    else:
        tables = gamma_tables(depth, gamma)
    entries = tables[samples.channels, np.minimum(samples.values, tables.shape[1] - 1)]
    new_stream = samples.encode(stream.copy(), entries)
    out_bits = np.unpackbits(np.full(raw_size, MARK, np.uint8), bitorder="little")
    out_bits[index] = np.unpackbits(new_stream, bitorder="little")[: len(index)]
    return np.packbits(out_bits, bitorder="little").tobytes()


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    for path in sorted(glob.glob(sys.argv[1] + "/*.case")):
        with open(path[: -len(".case")] + ".ref", "wb") as out:
            out.write(answer(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
