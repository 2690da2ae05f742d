#!/usr/bin/env python3
"""Checks a vendor's TREVALO.exe or Uninstall.exe before the installer embeds it.

    payload_check.py [--signing] FILE

Prints one finding a line, "error: ..." or "warning: ...", each a sentence
about FILE, and exits with 1 when there is an error:
  error    not a PE file; not an executable image; a DLL; a machine other
           than x86 or x86-64 (ARM64 included); a subsystem other than
           Windows GUI or console
  warning  32-bit with no requestedExecutionLevel in a manifest, with the
           file's own reason: its name or its version information holds a
           word of an installer's (Uninstall.exe's name does), so Windows'
           installer detection asks for administrator rights before it
           starts; or, without such a word, Windows runs it virtualized
           and may still take it for an installer by signs it does not
           document; with --signing, no Authenticode signature: SmartScreen
           and Smart App Control block unsigned programs on Windows 11
Reads the headers alone; nothing of FILE runs.
"""

import os
import sys

MACHINES = {0x14C: "x86", 0x8664: "x86-64"}
OTHER_MACHINES = {0xAA64: "ARM64", 0x1C4: "ARM (32-bit)", 0x1C0: "ARM", 0x200: "Itanium"}
SUBSYSTEMS = {2: "Windows GUI", 3: "console"}
RT_VERSION = 16
RT_MANIFEST = 24
# What Windows' installer detection looks for in a 32-bit program without
# an execution level: words in its file name and in these fields of its
# version information (its documented signs; the full list is not).
INSTALLER_WORDS = ("install", "setup", "update", "patch", "upgrade")
VERSION_FIELDS = ("CompanyName", "ProductName", "FileDescription", "OriginalFilename", "InternalName")


class NotPe(Exception):
    pass


def number(data, at, size):
    if at < 0 or at + size > len(data):
        raise NotPe("its headers run past the end of the file")
    return int.from_bytes(data[at:at + size], "little")


def read_headers(data):
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise NotPe("it does not start with the MZ signature")
    header = number(data, 0x3C, 4)
    if data[header:header + 4] != b"PE\0\0":
        raise NotPe("it has no PE header")
    machine = number(data, header + 4, 2)
    sections = number(data, header + 6, 2)
    optional_size = number(data, header + 20, 2)
    characteristics = number(data, header + 22, 2)
    optional = header + 24
    magic = number(data, optional, 2)
    if magic not in (0x10B, 0x20B):
        raise NotPe("its optional header is neither PE32 nor PE32+")
    subsystem = number(data, optional + 68, 2)
    directories = optional + (96 if magic == 0x10B else 112)
    directory_count = number(data, directories - 4, 4)

    def directory(index):
        if index >= directory_count:
            return 0, 0
        return number(data, directories + 8 * index, 4), number(data, directories + 8 * index + 4, 4)

    table = optional + optional_size
    section_list = []
    for i in range(sections):
        at = table + 40 * i
        section_list.append((number(data, at + 12, 4), max(number(data, at + 8, 4), number(data, at + 16, 4)),
                             number(data, at + 20, 4), number(data, at + 16, 4)))
    return {
        "machine": machine,
        "characteristics": characteristics,
        "subsystem": subsystem,
        "resources": directory(2),
        "security": directory(4),
        "sections": section_list,
    }


def file_offset(headers, rva):
    for virtual, size, raw, raw_size in headers["sections"]:
        if virtual <= rva < virtual + size and rva - virtual < raw_size:
            return raw + rva - virtual
    return None


def resources(data, headers):
    """(type, bytes) of every resource; type is the numeric type, or None
    for a named one."""
    rva, size = headers["resources"]
    root = file_offset(headers, rva) if rva and size else None
    if root is None:
        return []

    def entries(directory):
        count = number(data, directory + 12, 2) + number(data, directory + 14, 2)
        return [(number(data, directory + 16 + 8 * i, 4), number(data, directory + 20 + 8 * i, 4))
                for i in range(min(count, 4096))]

    found = []
    for kind, names in entries(root):
        if not names & 0x80000000:
            continue
        kind = None if kind & 0x80000000 else kind
        for _, languages in entries(root + (names & 0x7FFFFFFF)):
            if not languages & 0x80000000:
                continue
            for _, leaf in entries(root + (languages & 0x7FFFFFFF)):
                at = file_offset(headers, number(data, root + leaf, 4))
                if at is not None:
                    found.append((kind, data[at:at + number(data, root + leaf + 4, 4)]))
    return found


def manifests(data, headers):
    """The bytes of every RT_MANIFEST resource."""
    return [bytes_ for kind, bytes_ in resources(data, headers) if kind == RT_MANIFEST]


def version_strings(data, headers):
    """{key: text} of the string tables in every RT_VERSION resource."""
    found = {}

    def walk(block, at, end, depth):
        while at + 6 <= end:
            length, value_length, kind = (int.from_bytes(block[at + i:at + i + 2], "little") for i in (0, 2, 4))
            if length < 6 or at + length > end:
                return
            key_end = at + 6
            while key_end + 2 <= at + length and block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le", "replace")
            value_at = (key_end + 2 + 3) & ~3
            value_size = value_length * 2 if kind == 1 else value_length
            # VS_VERSION_INFO > StringFileInfo > a table per language > its strings.
            if depth == 3 and kind == 1:
                found.setdefault(key, block[value_at:value_at + value_size].decode("utf-16-le", "replace")
                                 .rstrip("\0"))
            elif depth < 3 and (depth != 1 or key == "StringFileInfo"):
                walk(block, (value_at + value_size + 3) & ~3, at + length, depth + 1)
            at = (at + length + 3) & ~3

    for kind, block in resources(data, headers):
        if kind == RT_VERSION:
            walk(block, 0, len(block), 0)
    return found


def installer_look(path, data, headers):
    """Why Windows' installer detection would take the program at PATH for
    an installer, as a clause about it, or None: a word in its name, or in
    its version information."""
    name = os.path.basename(path).lower()
    for word in INSTALLER_WORDS:
        if word in name:
            return 'its name holds "%s"' % word
    try:
        strings = version_strings(data, headers)
    except NotPe:
        strings = {}
    for field in VERSION_FIELDS:
        for word in INSTALLER_WORDS:
            if word in strings.get(field, "").lower():
                return 'its version information holds "%s" (%s "%s")' % (word, field, strings[field])
    return None


def check(path, signing):
    """(errors, warnings) about the file at path."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        headers = read_headers(data)
    except NotPe as problem:
        return ["%s is not a Windows executable: %s" % (path, problem)], []
    errors, warnings = [], []
    machine = headers["machine"]
    if machine not in MACHINES:
        name = OTHER_MACHINES.get(machine, "machine 0x%04X" % machine)
        errors.append("%s is a program for %s, but the installer carries x86 or x86-64 programs only "
                      "(Windows on ARM runs those too)" % (path, name))
    if headers["characteristics"] & 0x2000:
        errors.append("%s is a DLL, not a program" % path)
    elif not headers["characteristics"] & 0x0002:
        errors.append("%s is not marked as an executable image (an object file or a broken link?)" % path)
    subsystem = headers["subsystem"]
    if subsystem not in SUBSYSTEMS:
        errors.append("%s has subsystem %d, but it must be a Windows GUI (2) or console (3) program" % (path, subsystem))
    if errors:
        return errors, warnings
    try:
        found = manifests(data, headers)
    except NotPe:
        found = []
    if machine == 0x14C and not any(b"requestedExecutionLevel" in m for m in found):
        look = installer_look(path, data, headers)
        if look:
            why = (", and %s: Windows' installer detection takes it for an installer and asks for administrator "
                   "rights before it starts" % look)
        else:
            why = (": Windows runs it virtualized (what it writes to Program Files, the Windows folder or HKLM "
                   "goes to the user's VirtualStore instead of failing) and may still take it for an installer, "
                   "asking for administrator rights, by signs it does not document")
        warnings.append(
            "%s is a 32-bit program with no requestedExecutionLevel in a manifest%s. Embed a manifest with "
            "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>" % (path, why))
    security_offset, security_size = headers["security"]
    if signing and not (security_size and security_offset + security_size <= len(data)):
        warnings.append(
            "%s has no Authenticode signature while the installer is signed: SmartScreen and Smart App Control "
            "block unsigned programs after the install. Sign it before it goes into the payload" % path)
    return errors, warnings


def main(arguments):
    signing = "--signing" in arguments
    paths = [a for a in arguments if a != "--signing"]
    if len(paths) != 1:
        print("usage: payload_check.py [--signing] FILE", file=sys.stderr)
        return 2
    errors, warnings = check(paths[0], signing)
    for line in errors:
        print("error: " + line)
    for line in warnings:
        print("warning: " + line)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
