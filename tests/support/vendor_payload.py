"""Files a vendor could put into TREVALO_PAYLOAD_DIR, made for the tests of
the payload option (tests/tooling/payload_dir_test.py and
payload_switch_test.py): PE files with chosen headers, and icons of the
installer's seven sizes. Nothing in them is meant to run."""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "buildtime"))
import make_icons  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)
NAMES = ("TREVALO.exe", "Uninstall.exe", "TREVALO.ico")

AS_INVOKER = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
              b'<trustInfo xmlns="urn:schemas-microsoft-com:asm.v3"><security><requestedPrivileges>'
              b'<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
              b'</requestedPrivileges></security></trustInfo></assembly>\n')
DPI_ONLY = (b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
            b'<application xmlns="urn:schemas-microsoft-com:asm.v3"><windowsSettings>'
            b'<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
            b'</windowsSettings></application></assembly>\n')


def vendor_icon(count=7, colour=(230, 120, 20, 255)):
    """An icon of the installer's sizes (the first COUNT of them): solid
    squares in a colour the demo icon does not have."""
    images = [(s, make_icons.encode_png([[colour] * s for _ in range(s)])) for s in SIZES[:count]]
    return make_icons.encode_ico(images)


def make_pe(machine=0x8664, dll=False, subsystem=2, manifest=None, signed=False, size=0, seed=1):
    """A small PE file with the given headers: a manifest (resource 24, id 1)
    when one is given, an Authenticode certificate table when signed, and
    random bytes up to `size`. Nothing in it is meant to run."""
    wide = machine in (0x8664, 0xAA64)
    optional_size = 240 if wide else 224
    characteristics = 0x0002 | (0x2000 if dll else 0) | (0x0020 if wide else 0x0100)
    rsrc = b""
    if manifest is not None:
        # Root (type 24) -> name 1 -> language 1033 -> data entry -> bytes.
        def directory(entry_id, target):
            return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
        rsrc = (directory(24, 0x80000000 | 24) + directory(1, 0x80000000 | 48) + directory(1033, 72)
                + struct.pack("<IIII", 0x1000 + 88, len(manifest), 0, 0) + manifest)
    raw_size = (len(rsrc) + 0x1FF) & ~0x1FF
    sections = 1 if rsrc else 0
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    coff = b"PE\0\0" + struct.pack("<HHIIIHH", machine, sections, 0, 0, 0, optional_size, characteristics)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, 0x20B if wide else 0x10B)
    struct.pack_into("<H", optional, 68, subsystem)
    directories = 112 if wide else 96
    struct.pack_into("<I", optional, directories - 4, 16)
    if rsrc:
        struct.pack_into("<II", optional, directories + 16, 0x1000, len(rsrc))
    table = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), 0x1000, raw_size, 0x200, 0, 0, 0, 0, 0x40000040) if rsrc else b""
    data = bytearray(dos + coff + bytes(optional) + table)
    data += bytes(0x200 - len(data))
    data += rsrc + bytes(raw_size - len(rsrc))
    certificate = struct.pack("<IHH", 16, 0x0200, 0x0002) + b"\x30\x82\x00\x00" * 2 if signed else b""
    rng = random.Random(seed)
    padding = max(0, size - len(data) - len(certificate))
    data += bytes(rng.randrange(256) for _ in range(padding))
    if signed:
        struct.pack_into("<II", data, 0x40 + 24 + directories + 32, len(data), len(certificate))
        data += certificate
    return bytes(data)


def make_folder(folder, files):
    """FOLDER made anew with FILES, {name: bytes}; returns it."""
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return folder
