#!/usr/bin/env bash
# Takes the README's pictures of the installer's four pages from the real
# window: runs two end-to-end tests under Wine and Xvfb, which save each
# page into docs/pages as they pass it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win
unset DISPLAY  # a screen of our own, so nothing else shows in the pictures
source tools/wine-session.sh build/win/wine
TREVALO_E2E_PICTURES="$PWD/docs/pages" python3 tests/e2e/installer_e2e.py build/win \
  InstallerEndToEnd.test_install_then_launch InstallerEndToEnd.test_cancel_during_shortcuts_then_retry
ls -la docs/pages
