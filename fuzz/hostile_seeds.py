#!/usr/bin/env python3
"""Writes the hostile BMP seeds into corpus/bmp/, each named after the fault it carries.

Run it again after changing a case; the files are small and committed with the corpus.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "bmp")


def bmp(width=4, height=4, bpp=24, compression=0, header=40, palette=b"", masks=b"",
        pixels=None, colors=None, offset=None):
    if pixels is None:
        pixels = bytes(min(4096, ((abs(width) * bpp + 31) // 32 * 4) * abs(height)))
    if header == 12:
        info = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, 1, bpp)
    else:
        ncolors = len(palette) // 4 if colors is None else colors
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression,
                           len(pixels), 2835, 2835, ncolors, 0)[:header]
        info += bytes(header - len(info))
        if header >= 52 and masks:
            inside = masks[:min(len(masks), 16 if header >= 56 else 12)]
            info = info[:40] + inside + info[40 + len(inside):]
            masks = masks[len(inside):]
    start = 14 + len(info) + len(masks) + len(palette)
    off = start if offset is None else offset
    body = info + masks + palette
    if off < 1 << 16:  # an offset past the end stays past the end
        body += bytes(max(0, off - 14 - len(body)))
    total = 14 + len(body) + len(pixels)
    return b"BM" + struct.pack("<IHHI", total, 0, 0, off) + body + pixels


def grey(n):
    return b"".join(bytes((i * 255 // max(1, n - 1),) * 3 + (0,)) for i in range(n))


def masks(*m):
    return struct.pack("<%dI" % len(m), *m)


def main():
    os.makedirs(OUT, exist_ok=True)
    cases = {}
    small = bmp(3, 2, 24, pixels=bytes(range(24)))
    for cut in (2, 6, 10, 14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50, 54, 60):
        cases["truncated-at-%02d" % cut] = small[:cut]
    cases["width-2^31-1"] = bmp(0x7FFFFFFF, 1, 24, pixels=bytes(16))
    cases["height-minus-2^31"] = bmp(1, -0x80000000, 24, pixels=bytes(16))
    cases["width-zero"] = bmp(0, 4)
    cases["height-zero"] = bmp(4, 0, pixels=bytes(16))
    cases["width-negative"] = bmp(-4, 4)
    cases["width-16385"] = bmp(16385, 1, 8, palette=grey(2), pixels=bytes(16388))
    cases["header-only-5000x5000"] = bmp(5000, 5000, 32, 3, header=56,
                                         masks=masks(0xFF0000, 0xFF00, 0xFF, 0xFF000000), pixels=b"")
    cases["palette-count-overflow"] = bmp(4, 2, 8, palette=grey(4), colors=0xFFFFFFFF)
    cases["palette-count-huge-4bit"] = bmp(4, 2, 4, palette=grey(16), colors=0x40000001)
    cases["os2-palette-cut"] = bmp(4, 2, 8, header=12, palette=b"\xff\x00\x00", pixels=bytes(range(8)))
    cases["index-past-palette"] = bmp(4, 2, 8, palette=grey(2), pixels=bytes((0, 1, 2, 255, 3, 200, 1, 0)))
    cases["bitfields-zero-masks"] = bmp(2, 2, 32, 3, masks=masks(0, 0, 0))
    cases["bitfields-overlap"] = bmp(2, 2, 16, 3, masks=masks(0xFF00, 0x0FF0, 0x000F))
    cases["bitfields-gap"] = bmp(2, 2, 32, 3, masks=masks(0xF0F0, 0x0F00, 0x000F))
    cases["bitfields-32-wide"] = bmp(2, 1, 32, 3, masks=masks(0xFFFFFFFF, 0, 0), pixels=b"\xff" * 8)
    cases["bitfields-cut"] = bmp(2, 2, 32, 3, pixels=b"")[:60]
    cases["alphabitfields-v5"] = bmp(2, 2, 32, 6, header=124, masks=masks(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
                                     pixels=bytes(range(16)))
    cases["offset-past-end"] = bmp(2, 2, offset=0xFFFFFFF0)
    cases["offset-inside-header"] = bmp(2, 2, offset=20)
    cases["pixels-an-eighth"] = bmp(64, 64, 24, pixels=bytes(64 * 64 * 3 // 8))
    pal = grey(16)
    cases["rle8-run-past-edge"] = bmp(4, 2, 8, 1, palette=pal, pixels=b"\xff\x01\x00\x00\xff\x02\x00\x01")
    cases["rle8-delta-past-end"] = bmp(4, 2, 8, 1, palette=pal, pixels=b"\x01\x01\x00\x02\xff\xff\x01\x02")
    cases["rle8-literal-past-data"] = bmp(4, 2, 8, 1, palette=pal, pixels=b"\x00\xff\x01\x02\x03")
    cases["rle8-no-end"] = bmp(4, 2, 8, 1, palette=pal, pixels=b"\x00\x00" * 10)
    cases["rle8-topdown"] = bmp(4, -2, 8, 1, palette=pal, pixels=b"\x04\x01\x00\x01")
    cases["rle8-claims-16384"] = bmp(16384, 16384, 8, 1, palette=pal, pixels=b"\x00\x01")
    cases["rle4-odd-literal-cut"] = bmp(5, 2, 4, 2, palette=pal, pixels=b"\x00\x05\x12\x34")
    cases["rle4-delta-past-end"] = bmp(5, 2, 4, 2, palette=pal, pixels=b"\x00\x02\x09\x00\x03\x12")
    cases["rle24-literal-cut"] = bmp(4, 2, 24, 4, header=64, pixels=b"\x02\x10\x20\x30\x00\x04\xff\x00")
    cases["huffman-invalid-code"] = bmp(16, 2, 1, 3, header=64, palette=grey(2), pixels=b"\x00\x10\x00\x00\x00")
    cases["huffman-runs-past-width"] = bmp(8, 2, 1, 3, header=64, palette=grey(2),
                                           pixels=b"\x00\x13\x60\x00\xff\xff")
    cases["embedded-png-garbage"] = bmp(2, 2, 0, 5, header=124, pixels=b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR")
    cases["embedded-jpeg-garbage"] = bmp(2, 2, 0, 4, header=124, pixels=b"\xff\xd8\xff\xe0\x00\x10JFIF\x00")
    cases["header-size-66"] = bmp(2, 2, header=66)
    cases["bitcount-30000"] = bmp(2, 2, 30000, pixels=bytes(64))
    cases["rgb64-negative-and-over"] = bmp(2, 1, 64, pixels=struct.pack("<8h", -1, 9000, 8192, -32768,
                                                                        0, 1, 4096, 32767))
    for name, data in cases.items():
        with open(os.path.join(OUT, "hostile-" + name + ".bmp"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
