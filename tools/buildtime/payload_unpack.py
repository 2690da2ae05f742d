#!/usr/bin/env python3
"""The files a built TREVALO-Setup.exe carries, read back on the build machine.

    payload_unpack.py SETUP_EXE OUTPUT_DIR

Writes TREVALO.exe, Uninstall.exe and TREVALO.ico into OUTPUT_DIR exactly as
the installer would install them, and prints one line per file with its size
and SHA-256. The inverse of payload_pack.py: each file is decompressed from
the executable's resources the way the installer does it (engine/payload.h
tells the format; TREVALO.ico's images come from its icon group), with
liblzma's own decoder and x86 filter rather than ours, and checked against
the SHA-256 the build recorded. Nothing of the executable runs.
"""

import hashlib
import lzma
import os
import struct
import sys

NAMES = ("TREVALO.exe", "Uninstall.exe", "TREVALO.ico")
RT_ICON, RT_RCDATA, RT_GROUP_ICON = "#3", "#10", "#14"
ICON_IMAGES = 0x80000000
FLAG_X86_EACH_FILE = 2


class PayloadError(Exception):
    pass


def pe_sections(data):
    """{section name: (virtual address, raw bytes)} of a PE file."""
    if data[:2] != b"MZ":
        raise PayloadError("not a Windows executable")
    header = int.from_bytes(data[0x3C:0x40], "little")
    if data[header:header + 4] != b"PE\0\0":
        raise PayloadError("not a Windows executable")
    count = int.from_bytes(data[header + 6:header + 8], "little")
    optional = int.from_bytes(data[header + 20:header + 22], "little")
    table = header + 24 + optional
    sections = {}
    for i in range(count):
        entry = data[table + 40 * i:table + 40 * (i + 1)]
        name = entry[:8].rstrip(b"\0").decode("ascii", "replace")
        size = int.from_bytes(entry[16:20], "little")
        raw = int.from_bytes(entry[20:24], "little")
        sections[name] = (int.from_bytes(entry[12:16], "little"), data[raw:raw + size])
    return sections


def pe_resources(path):
    """{(type, name, language): bytes} of every resource of a PE file; a
    numbered type or name as "#N", a named one as windres stored it."""
    with open(path, "rb") as f:
        data = f.read()
    sections = pe_sections(data)
    if ".rsrc" not in sections:
        raise PayloadError("it has no resources")
    base, rsrc = sections[".rsrc"]

    def number(at, size):
        return int.from_bytes(rsrc[at:at + size], "little")

    def entries(directory):
        count = number(directory + 12, 2) + number(directory + 14, 2)
        for i in range(count):
            at = directory + 16 + 8 * i
            name, target = number(at, 4), number(at + 4, 4)
            if name & 0x80000000:
                offset = name & 0x7FFFFFFF
                length = number(offset, 2)
                label = rsrc[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
            else:
                label = "#%d" % name
            yield label, target

    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names & 0x7FFFFFFF):
            for language, leaf in entries(languages & 0x7FFFFFFF):
                rva, size = number(leaf, 4), number(leaf + 4, 4)
                found[(kind, name, language)] = rsrc[rva - base:rva - base + size]
    return found


def payload_files(resources):
    """{file name as packed: bytes} of the payload in RESOURCES (what
    pe_resources gives), each checked against its recorded SHA-256."""
    def resource(kind, name):
        for (k, n, _), data in resources.items():
            if k == kind and n.upper() == name.upper():
                return data
        raise PayloadError(f"no resource {name} of type {kind}")

    files = {}
    streams = {}
    for (kind, name, _), data in resources.items():
        if kind != RT_RCDATA or name.upper().startswith("PAYLOAD"):
            continue
        magic, number, offset, size = struct.unpack_from("<4sIQQ", data)
        if magic != b"TPF1":
            raise PayloadError(f"the record {name} is not one")
        tail = b""
        if number & ICON_IMAGES:
            # The stream holds the file's head; the icon group's images follow.
            number &= ~ICON_IMAGES
            group = resource(RT_GROUP_ICON, "#1")
            for i in range(struct.unpack_from("<H", group, 4)[0]):
                tail += resource(RT_ICON, "#%d" % struct.unpack_from("<H", group, 6 + 14 * i + 12)[0])
            size -= len(tail)
        if number not in streams:
            blob = resource(RT_RCDATA, "PAYLOAD%d" % number)
            _, flags, dict_size, _ = struct.unpack_from("<4sIIQ", blob)
            lzma2 = [{"id": lzma.FILTER_LZMA2, "dict_size": dict_size}]
            streams[number] = (flags, lzma.decompress(blob[20:], format=lzma.FORMAT_RAW, filters=lzma2))
        flags, stream = streams[number]
        content = stream[offset:offset + size]
        if flags & FLAG_X86_EACH_FILE:
            # Each file's part went through the x86 branch filter on its own:
            # liblzma's own filter undoes it, given the part packed again.
            packed = lzma.compress(content, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2}])
            content = lzma.decompress(packed, format=lzma.FORMAT_RAW,
                                      filters=[{"id": lzma.FILTER_X86}, {"id": lzma.FILTER_LZMA2}])
        content += tail
        if hashlib.sha256(content).digest() != data[24:56]:
            raise PayloadError(f"{name} does not match its recorded SHA-256")
        files[name] = content
    return files


def carried(setup):
    """{"TREVALO.exe": bytes, "Uninstall.exe": ..., "TREVALO.ico": ...}: the
    three files the installer at SETUP would install, by their own names."""
    files = {name.upper(): data for name, data in payload_files(pe_resources(setup)).items()}
    missing = [name for name in NAMES if name.upper() not in files]
    if missing:
        raise PayloadError("it carries no " + ", ".join(missing))
    return {name: files[name.upper()] for name in NAMES}


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    setup, out = argv[1:]
    try:
        files = carried(setup)
    except (OSError, PayloadError, lzma.LZMAError, struct.error) as problem:
        sys.exit(f"payload_unpack.py: {setup}: {problem}")
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name} {len(data)} {hashlib.sha256(data).hexdigest()}")


if __name__ == "__main__":
    main(sys.argv)
