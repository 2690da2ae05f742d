#!/usr/bin/env bash
# Takes the README's pictures of the installer's four pages from the real
# window: runs two end-to-end tests under Wine and Xvfb, which save each
# page into docs/pages as they pass it.
source "$(dirname "$0")/preamble.sh"
hold_build "$trevalo_build"
windows_configure "$trevalo_build" "$trevalo_toolchain"
cmake --build "$trevalo_build"
unset DISPLAY  # a screen of our own, so nothing else shows in the pictures
source tools/session/wine-session.sh "$trevalo_build/wine"
TREVALO_E2E_PICTURES="$PWD/docs/pages" python3 tests/e2e/installer_e2e.py "$trevalo_build" \
  InstallerEndToEnd.test_install_then_launch InstallerEndToEnd.test_cancel_during_shortcuts_then_retry
ls -la docs/pages
