# Sourced by the commands that run long steps which print nothing of their
# own (making a Wine prefix, debootstrap): a line on standard error every
# 10 s while such a step runs, so the command is never long silent.
#   heartbeat_start WHAT [LOG]   ... the step ...   heartbeat_stop
# With LOG, each line also gives that file's last line, as far as it got.

heartbeat_pid=""

heartbeat_start() {  # WHAT [LOG]
  heartbeat_stop
  local what=$1 log=${2:-} owner=$$
  (
    begun=$SECONDS
    # Ends by itself when the command that started it has gone.
    while sleep 10 && kill -0 "$owner" 2>/dev/null; do
      last=""
      [ -n "$log" ] && last=$(tail -n 1 "$log" 2>/dev/null | cut -c1-100)
      echo "   $what: $((SECONDS - begun)) s${last:+ ($last)}" >&2
    done
  ) &
  heartbeat_pid=$!
}

heartbeat_stop() {
  if [ -n "$heartbeat_pid" ]; then
    kill "$heartbeat_pid" 2>/dev/null || true
    wait "$heartbeat_pid" 2>/dev/null || true
    heartbeat_pid=""
  fi
}
