# Sourced by tools/session/wine-session.sh (and its test): an X server that is the
# caller's own, whatever else runs on the machine.
#   own_display_start DIR

# The listening socket of X display N in this network namespace that the
# clients reach first (the abstract name; the file in /tmp/.X11-unix comes
# second), and whether process PID holds it.
own_display_owns() {  # N PID
  local inode fd
  # /proc/net/unix: Num RefCount Protocol Flags Type St Inode Path; flag
  # 00010000 is a listening socket.
  inode=$(awk -v name="@/tmp/.X11-unix/X$1" '$8 == name && $4 == "00010000" { print $7 }' /proc/net/unix)
  [ -n "$inode" ] || return 1
  for fd in /proc/"$2"/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ] && return 0
  done
  return 1
}

# Starts an Xvfb of the caller's own, its files in DIR (made anew), and
# exports DISPLAY and XAUTHORITY for it; own_display_xvfb is its process id,
# set as soon as it runs (the caller ends it). Xvfb takes the first display
# number on which it can listen (-displayfd), so a number held by another
# run, in this or in another container or chroot that shares the network,
# is passed over, and says which; only a client with its cookie (a wildcard
# entry in XAUTHORITY) may connect. The display is used only once the
# socket behind that number is checked to be this Xvfb's and the server
# answers.
own_display_start() {
  local dir=$1 n=""
  rm -rf "$dir"
  mkdir -p "$dir"
  # Family "wild", no address, no display number: the cookie serves any.
  { printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'; head -c 16 /dev/urandom; } >"$dir/Xauthority"
  export XAUTHORITY=$dir/Xauthority
  mkfifo "$dir/displayfd"
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp \
    3>"$dir/displayfd" </dev/null >"$dir/xvfb.log" 2>&1 &
  own_display_xvfb=$!
  read -r -t 30 n <"$dir/displayfd" || true
  if ! [[ "$n" =~ ^[0-9]+$ ]]; then
    echo "own-display: Xvfb gave no display number within 30 s; its log ($dir/xvfb.log) ends:" >&2
    tail -n 5 "$dir/xvfb.log" >&2
    return 1
  fi
  if ! own_display_owns "$n" "$own_display_xvfb"; then
    echo "own-display: display :$n does not belong to the Xvfb started here (pid $own_display_xvfb)" >&2
    return 1
  fi
  if ! timeout 10 xdpyinfo -display ":$n" >/dev/null 2>&1; then
    echo "own-display: the Xvfb started here on :$n does not answer" >&2
    return 1
  fi
  export DISPLAY=":$n"
}
