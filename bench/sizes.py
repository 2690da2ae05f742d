#!/usr/bin/env python3
"""Download size side by side, on the build machine (no Windows program runs).

    sizes.py payload BUILD_DIR
        Prints which payload BUILD_DIR's installer carries, as the figures
        name it: "demo payload", or "payload of FOLDER" for a vendor's.
    sizes.py measure FIGURES LABEL BUILD_DIR ROWS_JSON GOAL
        Reads the three files BUILD_DIR's TREVALO-Setup.exe carries
        (tools/buildtime/payload_unpack.py) and stops with one line when they
        are not the payload its configure step chose (the demo programs built
        there, or the vendor's files it packed). Builds an NSIS installer of
        those very files (makensis, solid LZMA, nothing else), compresses the
        three with xz -9e (the compressor's limit), and appends to FIGURES a
        figure line (our installer / the NSIS one, at most GOAL) and a note
        with the bytes; the bytes also go to ROWS_JSON for the chart.
    sizes.py decoder FIGURES MAP_FILE
        Appends a note with the bytes the linker took from the payload's
        decoder (core/lzma2.cpp) into TREVALO-Setup.exe, from its map.
    sizes.py chart ROWS_JSON PNG
        Draws the sizes per installer as bars (ImageMagick).
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "buildtime"))
import payload_unpack  # noqa: E402

NAMES = payload_unpack.NAMES


def append(figures, *lines):
    with open(figures, "a", encoding="utf-8") as f:
        for line in lines:
            f.write("\t".join(line) + "\n")


def kib(n):
    return f"{n / 1024:.1f} KiB"


def chosen(build):
    """(label, {name: SHA-256}) of the payload BUILD's configure step chose
    (payload/CMakeLists.txt writes payload-choice.txt)."""
    with open(os.path.join(build, "payload", "payload-choice.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    if lines[0] == "demo":
        digests = {}
        for name in NAMES:
            with open(os.path.join(build, "demo", name), "rb") as f:
                digests[name] = hashlib.sha256(f.read()).hexdigest()
        return "demo payload", digests
    return "payload of " + lines[0], {line.split(" ", 2)[0]: line.split(" ", 2)[1] for line in lines[1:]}


def measure(figures, label, build, rows_path, goal):
    setup = os.path.join(build, "TREVALO-Setup.exe")
    files = payload_unpack.carried(setup)
    chosen_label, digests = chosen(build)
    differing = [name for name in NAMES if hashlib.sha256(files[name]).hexdigest() != digests.get(name)]
    if differing:
        sys.exit(f"sizes.py: {setup} does not carry the {chosen_label} its build chose ({', '.join(differing)} "
                 f"differ), so its size would be set beside other files: build it again (cmake --build {build})")
    with tempfile.TemporaryDirectory() as work:
        # NSIS packs the very files the installer carries.
        paths = []
        for name, data in files.items():
            paths.append(os.path.join(work, name))
            with open(paths[-1], "wb") as f:
                f.write(data)
        plain = sum(len(data) for data in files.values())
        script = os.path.join(work, "setup.nsi")
        with open(script, "w") as f:
            f.write('SetCompressor /SOLID lzma\nOutFile "nsis.exe"\nSection\nSetOutPath "$LOCALAPPDATA\\TREVALO"\n')
            for p in paths:
                f.write(f'File "{p}"\n')
            f.write("SectionEnd\n")
        subprocess.run(["makensis", "-V1", script], check=True, cwd=work)
        nsis = os.path.getsize(os.path.join(work, "nsis.exe"))
    joined = b"".join(files.values())
    xz = len(subprocess.run(["xz", "-9e", "-c"], input=joined, stdout=subprocess.PIPE, check=True).stdout)
    ours = os.path.getsize(setup)
    ratio = ours / nsis
    append(figures,
           ("FIGURE", f"Size: TREVALO-Setup.exe / NSIS, {label}", f"{ratio:.3f}", f"{ratio:.3f}", f"{ratio:.3f}",
            f"<= {goal}", "yes" if ratio <= float(goal) else "no"),
           ("NOTE", f"size, {label}: TREVALO-Setup.exe {ours} B ({kib(ours)}); NSIS (makensis, SetCompressor "
                    f"/SOLID lzma) {nsis} B ({kib(nsis)}); the three files {plain} B, xz -9e of them {xz} B "
                    f"({100 * xz / plain:.1f} %)"))
    rows = []
    if os.path.exists(rows_path):
        with open(rows_path) as f:
            rows = json.load(f)
    rows = [r for r in rows if r["label"] != label]
    rows.append({"label": label, "plain": plain, "ours": ours, "nsis": nsis, "xz": xz})
    with open(rows_path, "w") as f:
        json.dump(rows, f)


def decoder(figures, map_file):
    # A section's line names its input file at the end; a long section name
    # puts address and size on the next line instead.
    total = 0
    pending = None
    placed = False  # the sections the linker dropped are listed first
    with open(map_file, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                placed = True
            if not placed:
                continue
            m = re.match(r"^ (\.\S+)\s*$", line)
            if m:
                pending = m.group(1)
                continue
            m = re.match(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S+)$", line)
            name = m and (m.group(1) or pending)
            pending = None
            if m and "(lzma2.cpp.obj)" in m.group(3) and name and not name.startswith(".debug"):
                total += int(m.group(2), 16)
    append(figures, ("NOTE", f"decoder: the LZMA2 decoder's code and data (core/lzma2.cpp) in TREVALO-Setup.exe "
                             f"{total} B ({kib(total)})"))


def chart(rows_path, png):
    with open(rows_path) as f:
        rows = json.load(f)
    bars = []
    for r in rows:
        for key, what, colour in (("plain", "files", "#8a8f98"), ("nsis", "NSIS", "#d9822b"),
                                  ("ours", "TREVALO-Setup.exe", "#3068ee"), ("xz", "xz -9e", "#1c7363")):
            bars.append((f"{r['label']}: {what}", r[key], colour))
    top = max(b[1] for b in bars)
    width, left, row = 900, 300, 30
    height = row * len(bars) + 20
    draw = ["-size", f"{width}x{height}", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "13"]
    for i, (name, value, colour) in enumerate(bars):
        y = 10 + i * row
        length = int((width - left - 110) * value / top)
        draw += ["-fill", colour, "-draw", f"rectangle {left},{y + 4} {left + length},{y + row - 6}",
                 "-fill", "black", "-draw", f"text 8,{y + 19} '{name}'",
                 "-draw", f"text {left + length + 6},{y + 19} '{value / 1024:.0f} KiB'"]
    subprocess.run(["convert", *draw, "-strip", png], check=True)


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "payload" and len(sys.argv) == 3:
        print(chosen(sys.argv[2])[0])
    elif command == "measure" and len(sys.argv) == 7:
        measure(*sys.argv[2:])
    elif command == "decoder" and len(sys.argv) == 4:
        decoder(*sys.argv[2:])
    elif command == "chart" and len(sys.argv) == 4:
        chart(*sys.argv[2:])
    else:
        sys.exit(__doc__)
