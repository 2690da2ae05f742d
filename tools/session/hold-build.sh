# Sourced by the developer's commands (tools/preamble.sh, tools/fuzz.sh).
# Runs of this checkout take turns on a build folder: a second run that
# needs a folder another run of the same checkout uses (tools/check beside
# tools/test.sh, say) says so in one line and waits for it, since both
# would build there and share the Wine prefix inside it. Runs of other
# checkouts have build folders of their own. The folder stays held until
# this command exits. Callers take their folders in the order build/win,
# build/win64, build/native-*, so two runs never wait for each other.
hold_build() {  # FOLDER...
  local dir fd
  for dir in "$@"; do
    mkdir -p "$dir"
    exec {fd}>>"$dir/.in-use"
    if ! flock -n "$fd"; then
      echo "${0##*/}: $dir is in use by another run of this checkout ($(cat "$dir/.in-use" 2>/dev/null)); waiting for it to end" >&2
      flock "$fd"
    fi
    echo "${0##*/}, pid $$, since $(date +%T)" >"$dir/.in-use"
  done
}
