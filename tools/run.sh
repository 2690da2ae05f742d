#!/usr/bin/env bash
# Builds TREVALO-Setup.exe and starts it under Wine.
#  - With a display ($DISPLAY set) the installer opens there; the command
#    returns when it closes.
#  - Without one it starts Xvfb, opens the installer in it, saves a
#    screenshot, prints the screenshot's path and closes the installer.
# The installer runs in a private Wine prefix (build/win/run), never ~/.wine.
# Wine's powershell.exe does nothing, so an install there creates no shortcuts.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win --target TREVALO-Setup

state=build/win/run
setup=build/win/TREVALO-Setup.exe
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
shot="$PWD/build/win/screenshot.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
echo "Screenshot of the installer's window: $shot"
# Close it as a user would, with the close glyph.
xdotool mousemove --window "$window" 950 24 click 1
wait "$installer" || true
