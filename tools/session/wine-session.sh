# Sourced by the scripts that run Windows programs: gives them an X server
# of their own and one persistent wineserver for the private prefix in STATE
# (first argument), and stops both when the calling script exits. STATE is
# the build folder's "wine"; that build's tests/programs/desktop_keeper.exe,
# once built, keeps Wine's desktop for the session (see below).
#   source tools/session/wine-session.sh build/win/wine
# The X server is always the session's own, whatever DISPLAY says, so no
# test, benchmark or picture ever clicks or reads another program's window;
# only with wine_session_display=caller set before (tools/run.sh, which opens
# the installer for a person to use) does a DISPLAY the caller has stay.
# The tests' Python, run from the session, leaves no __pycache__ in the tree.
export PYTHONDONTWRITEBYTECODE=1
source "$(dirname "${BASH_SOURCE[0]}")/wine-lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/own-display.sh"
wine_state=$(realpath -m "$1")
wine_session_xvfb=""

# Ends the session's wineserver and its Xvfb, by process id: nothing else.
wine_session_stop() {
  WINEPREFIX="$wine_state/prefix" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$wine_session_xvfb" ]; then kill "$wine_session_xvfb" 2>/dev/null || true; fi
}
trap wine_session_stop EXIT

if [ "${wine_session_display:-}" != caller ] || [ -z "${DISPLAY:-}" ]; then
  unset DISPLAY
  own_display_xvfb=""
  if ! own_display_start "$wine_state/x11"; then
    wine_session_xvfb=$own_display_xvfb  # ended on exit all the same
    exit 1
  fi
  wine_session_xvfb=$own_display_xvfb
fi

# Make the prefix (first use only), then keep one wineserver alive for the
# run. `wineserver -p` leaves a server that is already running as it is
# (one that ends a few seconds after its last client), so the server that
# made the prefix goes first. The persistent one is started here with no
# inherited descriptors: one that a test's Wine process started for itself
# would hold that test's output pipes open for as long as it lives, and
# ctest would wait for it.
# The second run of cmd.exe starts the prefix's own processes (services.exe
# and the like), which live as long as the server does, with no descriptor
# of a test's either.
"$(dirname "${BASH_SOURCE[0]}")/wine-run" "$wine_state" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
WINEPREFIX="$wine_state/prefix" wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$wine_state/prefix" wineserver -p </dev/null >/dev/null 2>&1 || true
"$(dirname "${BASH_SOURCE[0]}")/wine-run" "$wine_state" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
export TREVALO_WINE_SESSION=1

# Wine closes its desktop one second after the last program using it has
# ended, and a window made while it closes is never made (CreateWindowEx
# fails with no error). The build's desktop keeper, where there is one, uses
# the desktop for the whole session, so the desktop stays; it ends with the
# server, and it too gets none of our descriptors. Under emulation
# (TREVALO_CHILD_BUILD names the x86-64 build) that build's keeper, which
# starts at once.
wine_session_keeper="${TREVALO_CHILD_BUILD:-$(dirname "$wine_state")}/tests/programs/desktop_keeper.exe"
# The session waits for that desktop (Wine's explorer.exe /desktop of this
# prefix), so no test starts one itself, which would hold its output open.
wine_session_desktop() {
  local environ
  for environ in /proc/[0-9]*/environ; do
    tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "WINEPREFIX=$wine_state/prefix" || continue
    tr '\0' ' ' 2>/dev/null <"${environ%/environ}/cmdline" | grep -qi 'explorer\.exe /desktop' && return 0
  done
  return 1
}
if [ -f "$wine_session_keeper" ]; then
  without_our_descriptors "$(dirname "${BASH_SOURCE[0]}")/wine-run" "$wine_state" "$wine_session_keeper" \
    </dev/null >/dev/null 2>&1 &
  for _ in $(seq 300); do
    wine_session_desktop && break
    sleep 0.1
  done
  wine_session_desktop || echo "wine-session: Wine's desktop did not start within 30 s of the desktop keeper" >&2
fi
