#!/usr/bin/env python3
"""Turns TREVALO.ico into the installer's own icon resources.

    icon_group.py ICO OUTDIR    write OUTDIR/group.bin, OUTDIR/image-1.png ... image-7.png
                                and OUTDIR/setup_icon.rc
    icon_group.py --check ICO   only check that ICO is fit to be the installer's icon

The icon file must hold seven PNG images with 8-bit RGBA pixels, 16, 24, 32,
48, 64, 128 and 256 pixels square, in that order. The resource script gets
one icon group (type 14, id 1, language 1033) whose directory gives every
image colour count 0, plane count 0 and 32 bits per pixel (width and height 0
for 256), and the seven images as icon resources (type 3, ids 1 to 7), byte
for byte as the file holds them. windres's ICON statement would copy the
file's plane count instead, so the resources are written raw.
"""

import os
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class IconError(Exception):
    pass


def read_images(path):
    """The PNG images of the icon file at `path`, checked, in file order."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise IconError("%s: cannot read: %s" % (path, e.strerror))
    if len(data) < 6:
        raise IconError("%s: too short for an icon file (%d bytes)" % (path, len(data)))
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise IconError("%s: not an icon file (header %d, %d)" % (path, reserved, kind))
    if count != len(SIZES):
        raise IconError("%s: holds %d images; the installer needs %d (%s pixels)"
                        % (path, count, len(SIZES), ", ".join(map(str, SIZES))))
    if len(data) < 6 + 16 * count:
        raise IconError("%s: the image directory is cut short" % path)
    images = []
    for i, size in enumerate(SIZES):
        width, height, _colours, _reserved, _planes, _bits, length, offset = \
            struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        where = "%s: image %d" % (path, i + 1)
        expected = 0 if size == 256 else size
        if width != expected or height != expected:
            raise IconError("%s: directory says %dx%d, expected %dx%d (%d pixels; 0 stands for 256)"
                            % (where, width, height, expected, expected, size))
        if length == 0 or offset + length > len(data):
            raise IconError("%s: lies outside the file (offset %d, %d bytes, file %d bytes)"
                            % (where, offset, length, len(data)))
        image = data[offset:offset + length]
        if not image.startswith(PNG_SIGNATURE):
            raise IconError("%s: is not a PNG image" % where)
        if len(image) < 33 or image[12:16] != b"IHDR":
            raise IconError("%s: PNG without a header chunk" % where)
        png_width, png_height, depth, colour = struct.unpack_from(">IIBB", image, 16)
        if png_width != size or png_height != size:
            raise IconError("%s: PNG is %dx%d, expected %dx%d" % (where, png_width, png_height, size, size))
        if depth != 8 or colour != 6:
            raise IconError("%s: PNG is not 8-bit RGBA (bit depth %d, colour type %d)" % (where, depth, colour))
        images.append(image)
    return images


def group_directory(images):
    """The icon group resource: a header and one 14-byte entry per image."""
    out = struct.pack("<HHH", 0, 1, len(images))
    for i, (size, image) in enumerate(zip(SIZES, images)):
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHIH", dim, dim, 0, 0, 0, 32, len(image), i + 1)
    return out


def rc_string(path):
    if any(c in path for c in '"\n\r'):
        raise IconError("%s: a path with quotes or line breaks cannot go into a resource script" % path)
    return '"%s"' % path.replace("\\", "\\\\")


def write_if_changed(path, data):
    """Leaves an unchanged file alone, so nothing that depends on it rebuilds."""
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    # Through a temporary name: a build stopped halfway leaves no torn file.
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def write_resources(ico, outdir):
    images = read_images(ico)
    os.makedirs(outdir, exist_ok=True)
    outdir = os.path.abspath(outdir)
    group = os.path.join(outdir, "group.bin")
    write_if_changed(group, group_directory(images))
    lines = [
        "// Generated from %s by tools/buildtime/icon_group.py; do not edit." % os.path.abspath(ico),
        "LANGUAGE 9, 1",
        "1 14 %s" % rc_string(group),
    ]
    for i, image in enumerate(images):
        name = os.path.join(outdir, "image-%d.png" % (i + 1))
        write_if_changed(name, image)
        lines.append("%d 3 %s" % (i + 1, rc_string(name)))
    write_if_changed(os.path.join(outdir, "setup_icon.rc"), ("\n".join(lines) + "\n").encode())


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "--check":
            read_images(argv[2])
            return 0
        if len(argv) == 3:
            write_resources(argv[1], argv[2])
            return 0
    except IconError as e:
        print("icon_group: %s" % e, file=sys.stderr)
        return 1
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
