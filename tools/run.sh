#!/usr/bin/env bash
# Builds TREVALO-Setup.exe and starts it under Wine.
#  - With a display ($DISPLAY set) the installer opens there; the command
#    returns when it closes.
#  - Without one it starts Xvfb, opens the installer in it, saves a
#    screenshot, prints the screenshot's path and closes the installer.
# The installer runs in a private 64-bit Wine prefix (build/win/run), never
# ~/.wine. Where this machine cannot run 32-bit programs natively, the x86-64
# build of the installer opens instead (build/win64; tools/windows-mode.sh
# says so).
# Wine's powershell.exe does nothing, so an install there creates no shortcuts.
source "$(dirname "$0")/preamble.sh"
windows_configure "$trevalo_build" "$trevalo_toolchain"
cmake --build "$trevalo_build" --target TREVALO-Setup
if [ "$trevalo_mode" != wow64 ]; then
  # Under emulation the 32-bit one would take a minute or two to open.
  echo "Opening the x86-64 build of the installer: the 32-bit TREVALO-Setup.exe cannot run natively on this machine." >&2
fi

state=$trevalo_build/run
setup=$trevalo_build/TREVALO-Setup.exe
had_display=${DISPLAY:-}
source tools/wine-session.sh "$state"

if [ -n "$had_display" ]; then
  tools/wine-run "$state" "$setup"
  exit 0
fi

tools/wine-run "$state" "$setup" &
installer=$!
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^TREVALO — установка$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
if [ -z "$window" ]; then
  echo "The installer's window did not appear." >&2
  exit 1
fi
sleep 1  # let the first frame reach the screen
shot="$PWD/$trevalo_build/screenshot.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
echo "Screenshot of the installer's window: $shot"
# Close it as a user would, with the close glyph.
xdotool mousemove --window "$window" 950 24 click 1
wait "$installer" || true
