#!/usr/bin/env python3
"""The installer's own code: TREVALO-Setup.exe's bytes less what the vendor's
files decide, the payload (its RCDATA resources: the compressed stream and
the records) and the icon set (the RT_ICON images and their group).

    own_code.py SETUP.EXE [BUDGET_BYTES]

Prints the figures in one line. With a budget, exits 1 when the own code
is larger, saying by how much.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import payload_check  # noqa: E402

RT_ICON, RT_RCDATA, RT_GROUP_ICON = 3, 10, 14


def measure(path):
    """{"file", "payload", "icons", "own"} in bytes."""
    with open(path, "rb") as f:
        data = f.read()
    found = payload_check.resources(data, payload_check.read_headers(data))
    payload = sum(len(b) for kind, b in found if kind == RT_RCDATA)
    icons = sum(len(b) for kind, b in found if kind in (RT_ICON, RT_GROUP_ICON))
    return {"file": len(data), "payload": payload, "icons": icons, "own": len(data) - payload - icons}


def main(arguments):
    if len(arguments) not in (1, 2):
        sys.exit(__doc__)
    try:
        sizes = measure(arguments[0])
    except (OSError, payload_check.NotPe) as problem:
        print(f"own_code: cannot read {arguments[0]}: {problem}", file=sys.stderr)
        return 2
    print(f"{arguments[0]}: {sizes['file']} B, less the payload {sizes['payload']} B and the icon set "
          f"{sizes['icons']} B: own code {sizes['own']} B ({sizes['own'] / 1024:.1f} KiB)")
    if len(arguments) == 2:
        budget = int(arguments[1])
        if sizes["own"] > budget:
            print(f"own_code: {sizes['own'] - budget} B over the budget of {budget} B", file=sys.stderr)
            return 1
        print(f"{budget - sizes['own']} B left of the budget of {budget} B")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
