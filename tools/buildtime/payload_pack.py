#!/usr/bin/env python3
"""Packs the installer's payload files for its resources, compressed.

    payload_pack.py OUTPUT_DIR [--icon-group NAME] NAME=FILE...

Writes into OUTPUT_DIR, for the files in the order given (the install order):
  NAME.rec     one per file, the RCDATA resource under the file's name:
                 "TPF1", stream number (u32), offset in the stream's
                 decompressed bytes (u64), size (u64), SHA-256 (32 bytes);
                 the stream number's top bit set: the stream holds only the
                 file's head, which the images of the executable's icon
                 group 1 follow, in the group's order, up to the size
--icon-group NAME says the executable's icon group 1 is made of the images
of the icon file NAME (tools/buildtime/icon_group.py): when the file is exactly its
head and those images one after another, the images are not stored again.
  stream-N.bin the RCDATA resource "PAYLOADN" (N from 1):
                 "TPS1", flags (u32: 2 = each file's part went through the
                 x86 branch filter on its own, from its first byte),
                 LZMA2 dictionary size (u32), decompressed size (u64),
                 then the raw LZMA2 data
  payload.rc   the resource script naming them all
All integers little-endian. Prints the sizes before and after. The output is the same bytes on every run.
"""

import concurrent.futures
import hashlib
import lzma
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_group  # noqa: E402

FLAG_X86_EACH_FILE = 2
# (lc, lp, pb) tried for each stream, xz's own first.
LITERAL_POSITION_BITS = ((3, 0, 2), (2, 0, 0), (3, 0, 0), (0, 2, 2))
ICON_IMAGES = 0x80000000


def x86_encode(data):
    """The x86 branch filter over `data` from its first byte: the targets of
    relative calls and jumps made absolute, so the same target reads the same
    wherever it is called from (the installer's decoder undoes it)."""
    buf = bytearray(data)
    if len(buf) < 5:
        return bytes(buf)
    allowed = (True, True, True, False, True, False, False, False)
    bit_number = (0, 1, 2, 2, 3, 3, 3, 3)
    plausible = lambda b: b == 0 or b == 0xFF
    opcode = re.compile(b"[\xe8\xe9]")
    prev_mask = 0
    prev_pos = (-5) & 0xFFFFFFFF
    at = 0
    limit = len(buf) - 5
    while at <= limit:
        found = opcode.search(buf, at, limit + 1)
        if not found:
            break
        at = found.start()
        offset = (at - prev_pos) & 0xFFFFFFFF
        prev_pos = at
        if offset > 5:
            prev_mask = 0
        else:
            for _ in range(offset):
                prev_mask = ((prev_mask & 0x77) << 1) & 0xFFFFFFFF
        b = buf[at + 4]
        if plausible(b) and allowed[(prev_mask >> 1) & 7] and (prev_mask >> 1) < 0x10:
            src = b << 24 | buf[at + 3] << 16 | buf[at + 2] << 8 | buf[at + 1]
            while True:
                dest = (src + at + 5) & 0xFFFFFFFF
                if prev_mask == 0:
                    break
                i = bit_number[prev_mask >> 1]
                b = (dest >> (24 - i * 8)) & 0xFF
                if not plausible(b):
                    break
                src = dest ^ ((1 << (32 - i * 8)) - 1)
            buf[at + 4] = (~(((dest >> 24) & 1) - 1)) & 0xFF
            buf[at + 3] = (dest >> 16) & 0xFF
            buf[at + 2] = (dest >> 8) & 0xFF
            buf[at + 1] = dest & 0xFF
            at += 5
            prev_mask = 0
        else:
            at += 1
            prev_mask |= 1
            if plausible(b):
                prev_mask |= 0x10
    return bytes(buf)


def compress(parts, largest):
    # The x86 branch filter makes the programs' call targets alike; it costs
    # the rest next to nothing. It runs over each file's part on its own, so
    # the installer undoes it file by file. The dictionary is the largest
    # file (or 2 MiB, which lets a later program find its matches in an
    # earlier one: the whole stream gains nothing over it on the demo or a
    # realistic payload), and never larger than the stream, which the
    # installer holds to. Its size costs the installer no memory: it decodes
    # the stream whole into one buffer.
    data = b"".join(x86_encode(part) for part in parts)
    dict_size = max(4096, min(len(data), max(2 << 20, largest)))

    # Which literal and position bits suit the files best depends on them
    # (the demo programs lose 0.5 % with xz's own choice, a realistic payload
    # wins with it): the smallest of a few, the first on a tie. liblzma
    # compresses without holding Python's lock, so they run side by side.
    def packed_with(bits):
        lc, lp, pb = bits
        filters = [{"id": lzma.FILTER_LZMA2, "preset": 9 | lzma.PRESET_EXTREME, "dict_size": dict_size,
                    "lc": lc, "lp": lp, "pb": pb}]
        return lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)

    with concurrent.futures.ThreadPoolExecutor(max_workers=len(LITERAL_POSITION_BITS)) as pool:
        candidates = list(pool.map(packed_with, LITERAL_POSITION_BITS))
    packed = min(candidates, key=len)
    return struct.pack("<4sIIQ", b"TPS1", FLAG_X86_EACH_FILE, dict_size, len(data)) + packed


def icon_head(data, path):
    """The bytes of the icon file before its images, when the file is that
    head and its images one after another to its end; None otherwise."""
    try:
        images = icon_group.read_images(path)
    except icon_group.IconError:
        return None
    joined = b"".join(images)
    if len(joined) >= len(data) or not data.endswith(joined):
        return None
    return data[:len(data) - len(joined)]


def main(argv):
    args = argv[1:]
    icon_name = None
    if len(args) >= 2 and args[1] == "--icon-group":
        if len(args) < 3:
            sys.exit(__doc__)
        icon_name = args[2]
        del args[1:3]
    if len(args) < 2:
        sys.exit(__doc__)
    out = args[0]
    files = []
    paths = {}
    for arg in args[1:]:
        name, sep, path = arg.partition("=")
        if not sep or not name:
            sys.exit(f"payload_pack.py: expected NAME=FILE, got {arg!r}")
        with open(path, "rb") as f:
            files.append((name, f.read()))
        paths[name] = path
    os.makedirs(out, exist_ok=True)

    # One stream, so what the files share is stored once (the demo programs
    # carry the icon among their resources), in the order given: the
    # installer reads the files in that order and decodes each byte once.
    # The icon's images are the installer's own icon group already: only
    # the icon file's head goes into the stream.
    stored = []
    for name, data in files:
        head = icon_head(data, paths[name]) if name == icon_name else None
        stored.append((head is not None, data if head is None else head))
    streams = [[part for _, part in stored]]
    places = []
    offset = 0
    for shared, part in stored:
        places.append((ICON_IMAGES if shared else 0, offset))
        offset += len(part)

    rc = ["// Generated by tools/buildtime/payload_pack.py; do not edit.", "LANGUAGE 9, 1"]
    packed_total = 0
    for (name, data), (flags, offset) in zip(files, places):
        record = struct.pack("<4sIQQ", b"TPF1", flags | 1, offset, len(data)) + hashlib.sha256(data).digest()
        icon_group.write_if_changed(os.path.join(out, name + ".rec"), record)
        packed_total += len(record)
        # The name stays unquoted: windres joins a quoted name to the file
        # name string of the line before it.
        rc.append(f'{name} RCDATA "{os.path.join(out, name + ".rec")}"')
    for number, parts in enumerate(streams, 1):
        blob = compress(parts, max(len(d) for _, d in files))
        icon_group.write_if_changed(os.path.join(out, f"stream-{number}.bin"), blob)
        packed_total += len(blob)
        rc.append(f'PAYLOAD{number} RCDATA "{os.path.join(out, f"stream-{number}.bin")}"')
    icon_group.write_if_changed(os.path.join(out, "payload.rc"), ("\n".join(rc) + "\n").encode())

    plain_total = sum(len(d) for _, d in files)
    sizes = ", ".join(f"{name} {len(data)}" for name, data in files)
    shared = sum(len(data) - len(part) for (_, data), (is_shared, part) in zip(files, stored) if is_shared)
    note = f"; {icon_name}'s {shared} bytes of images are the installer's icon" if shared else ""
    print(f"Payload: {plain_total} bytes ({sizes}), compressed {packed_total} bytes "
          f"({100 * packed_total / max(1, plain_total):.1f} %){note}")


if __name__ == "__main__":
    main(sys.argv)
