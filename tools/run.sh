#!/usr/bin/env bash
# Builds TREVALO-Setup.exe and starts it under Wine.
#  - With a display ($DISPLAY set) the installer opens there; the command
#    returns when it closes.
#  - Without one it starts Xvfb, opens the installer in it, saves a
#    screenshot, prints the screenshot's path and closes the installer.
# The installer runs in a private 64-bit Wine prefix (build/win/run), never
# ~/.wine. Where this machine cannot run 32-bit programs natively, the x86-64
# build of the installer opens instead (build/win64; tools/session/windows-mode.sh
# says so).
# Wine's powershell.exe does nothing, so an install there creates no shortcuts.
source "$(dirname "$0")/preamble.sh"
# Held while the installer is open: a test run of this checkout would
# rebuild the executable under it.
hold_build "$trevalo_build"
windows_configure "$trevalo_build" "$trevalo_toolchain"
cmake --build "$trevalo_build" --target TREVALO-Setup
if [ "$trevalo_mode" != wow64 ]; then
  # Under emulation the 32-bit one would take a minute or two to open.
  echo "Opening the x86-64 build of the installer: the 32-bit TREVALO-Setup.exe cannot run natively on this machine." >&2
fi

state=$trevalo_build/run
setup=$trevalo_build/TREVALO-Setup.exe
had_display=${DISPLAY:-}
wine_session_display=caller  # a person's display, where there is one
source tools/session/wine-session.sh "$state"

if [ -n "$had_display" ]; then
  tools/session/wine-run "$state" "$setup"
  exit 0
fi

# Headless: every X call below has a time limit, and whatever goes wrong
# ends in one line that says what, never in a hang. The installer ends with
# the session's wineserver when this script exits.
tools/session/wine-run "$state" "$setup" &
installer=$!
window=""
for _ in $(seq 100); do
  window=$(timeout 5 xdotool search --name '^TREVALO — установка$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$installer" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$window" ]; then
  if kill -0 "$installer" 2>/dev/null; then
    echo "The installer's window did not appear within 20 s (display $DISPLAY)." >&2
  else
    status=0
    wait "$installer" || status=$?
    echo "The installer ended (exit code $status) before its window appeared." >&2
  fi
  exit 1
fi
sleep 1  # let the first frame reach the screen
geometry=$(timeout 5 xdotool getwindowgeometry --shell "$window" 2>&1 || true)
X=$(sed -n 's/^X=\([0-9-]*\)$/\1/p' <<<"$geometry")
Y=$(sed -n 's/^Y=\([0-9-]*\)$/\1/p' <<<"$geometry")
WIDTH=$(sed -n 's/^WIDTH=\([0-9]*\)$/\1/p' <<<"$geometry")
HEIGHT=$(sed -n 's/^HEIGHT=\([0-9]*\)$/\1/p' <<<"$geometry")
if [ -z "$X" ] || [ -z "$Y" ] || [ -z "$WIDTH" ] || [ -z "$HEIGHT" ]; then
  echo "The installer's window $window has no geometry on display $DISPLAY (it may have closed); xdotool said: ${geometry:-nothing}" >&2
  exit 1
fi
shot="$PWD/$trevalo_build/screenshot.png"
if ! timeout 20 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"; then
  echo "The screenshot of the installer's window could not be taken (ImageMagick's import failed)." >&2
  exit 1
fi
echo "Screenshot of the installer's window: $shot"
# Close it as a user would, with the close glyph, and give it 30 s.
timeout 5 xdotool mousemove --window "$window" 950 24 click 1 || true
for _ in $(seq 150); do
  kill -0 "$installer" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$installer" 2>/dev/null; then
  echo "The installer did not close within 30 s of a click on its close glyph." >&2
  exit 1
fi
wait "$installer" || true
