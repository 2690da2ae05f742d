#!/usr/bin/env python3
"""Checks that each folder's code includes only its own folder and the
layers below it: app -> ui -> engine -> platform -> core. The demo
programs stand beside the installer and build on platform and core;
tests and benchmarks may include anything, and no product code includes them.

  include_layers.py [ROOT]    prints each include that goes upwards; exits 1 if any
"""

import os
import re
import sys

# Each folder and the folders its code may include, its own first.
LAYERS = {
    "app": ("app", "ui", "engine", "platform", "core"),
    "ui": ("ui", "engine", "platform", "core"),
    "engine": ("engine", "platform", "core"),
    "platform": ("platform", "core"),
    "core": ("core",),
    "demo": ("demo", "platform", "core"),
    # Tests and benchmarks may include anything; nothing above includes them.
    "tests": ("tests", "bench", "app", "ui", "engine", "platform", "core", "demo"),
    "bench": ("bench", "tests", "app", "ui", "engine", "platform", "core", "demo"),
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".rc")


def folder_of(path):
    """The layer a project path (folder/.../name) belongs to: the longest
    folder of LAYERS it lies in, or None."""
    best = None
    for folder in LAYERS:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def violations(root):
    """(file, line, included) for every include that leaves the file's layers."""
    found = []
    for top in sorted({folder.split("/")[0] for folder in LAYERS}):
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
                layer = folder_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    target = folder_of(included)
                    if target is None or target in LAYERS[layer]:
                        continue
                    line = text.count("\n", 0, match.start()) + 1
                    found.append((path, line, included))
    return found


def main():
    # The tree's root is two folders above this file (tools/checks/).
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(here))
    found = violations(root)
    for path, line, included in found:
        print(f"{path}:{line}: includes {included}, a layer above {folder_of(path)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
