#!/usr/bin/env python3
"""Recompresses the PNG images of an icon file losslessly.

    icon_optimize.py ZOPFLIPNG ICO OUT    write OUT: ICO with each image recompressed

Each image goes through `zopflipng -m` (Debian's zopfli). The recompressed
image is kept only when it is smaller, is still 8-bit RGBA (what the
installer's icon resource needs, see tools/buildtime/icon_group.py) and decodes to
exactly the same pixels; otherwise the image stays as it was. The icon
directory keeps every field but the images' lengths and offsets. zopflipng
is deterministic, so the same input always gives the same bytes.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_group  # noqa: E402


def chunks(png):
    """(type, data) of each chunk of a PNG image, in order."""
    at = len(icon_group.PNG_SIGNATURE)
    while at + 8 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        yield kind, png[at + 8:at + 8 + length]
        at += 12 + length


def rgba_pixels(png):
    """The 8-bit RGBA pixels of a non-interlaced PNG image, row after row, or
    None for any other kind of image."""
    header = next(chunks(png))[1]
    width, height, depth, colour, _method, _filter, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour != 6 or interlace != 0:
        return None
    raw = zlib.decompress(b"".join(data for kind, data in chunks(png) if kind == b"IDAT"))
    stride = width * 4
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + b) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown PNG filter %d" % kind)
        rows.append(bytes(line))
        previous = line
    return (width, height, b"".join(rows))


def recompress(zopflipng, image, scratch):
    """The smaller of `image` and zopflipng's recompression of it, when that
    keeps its pixels."""
    source = os.path.join(scratch, "in.png")
    target = os.path.join(scratch, "out.png")
    with open(source, "wb") as f:
        f.write(image)
    # zopflipng keeps an existing output that is smaller: start from none.
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([zopflipng, "-m", "-y", source, target], check=True, stdout=subprocess.DEVNULL)
    with open(target, "rb") as f:
        smaller = f.read()
    if len(smaller) >= len(image):
        return image
    pixels = rgba_pixels(image)
    if pixels is None or rgba_pixels(smaller) != pixels:
        return image
    return smaller


def optimized_icon(zopflipng, path):
    with open(path, "rb") as f:
        data = f.read()
    images = icon_group.read_images(path)
    count = len(images)
    with tempfile.TemporaryDirectory() as scratch:
        images = [recompress(zopflipng, image, scratch) for image in images]
    head = bytearray(data[:6 + 16 * count])
    offset = len(head)
    for i, image in enumerate(images):
        struct.pack_into("<II", head, 6 + 16 * i + 8, len(image), offset)
        offset += len(image)
    return bytes(head) + b"".join(images)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        icon = optimized_icon(argv[1], argv[2])
    except icon_group.IconError as e:
        print("icon_optimize: %s" % e, file=sys.stderr)
        return 1
    except (OSError, subprocess.CalledProcessError) as e:
        print("icon_optimize: %s: %s" % (argv[1], e), file=sys.stderr)
        return 1
    os.makedirs(os.path.dirname(os.path.abspath(argv[3])), exist_ok=True)
    icon_group.write_if_changed(argv[3], icon)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
