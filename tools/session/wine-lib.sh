# Sourced by tools/session/wine-run and tools/session/wine-session.sh: Wine in a private
# prefix, one job a function.

# Runs a command with none of this shell's descriptors above 2, so a process
# it leaves behind (a wineserver, the prefix's services, the desktop keeper)
# can never hold a caller's pipe open.
without_our_descriptors() {  # COMMAND [ARGS...]
  (
    for fd in /proc/$BASHPID/fd/*; do
      n=${fd##*/}
      if [ "$n" -gt 2 ]; then eval "exec $n>&-" 2>/dev/null; fi
    done
    exec "$@"
  )
}

# The environment every Wine program of ours runs in: the prefix below
# STATE, made on first use (once, under a lock).
wine_prefix() {  # STATE
  local state=$1
  mkdir -p "$state"
  export WINEPREFIX="$state/prefix"
  export WINEDEBUG=-all
  # Wine names the host's files in the locale's character set: without a
  # UTF-8 one (no LANG at all, as in a bare root or a cron job) it cannot
  # make a file whose name is not ASCII ("File not found"). The same locale
  # everywhere also gives every machine the same Windows locale.
  export LC_ALL=C.UTF-8
  # No Mono or Gecko installer dialogs when the prefix is made, and no menu
  # builder: it would copy every saved shortcut into the host's menus and
  # desktop, and it holds icon files open while it converts them.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}"
  # A 64-bit prefix, as every Windows 10/11 x64 is: 32-bit programs run in it
  # under WoW64 (where this machine runs 32-bit code), 64-bit ones natively.
  # Wine's 64-bit loader starts both: for a 32-bit program it hands over to
  # the 32-bit loader beside it. Debian's `wine` would pick the 32-bit loader
  # first, which cannot start at all on a kernel without IA-32 emulation.
  export WINEARCH=win64
  local loader=/usr/lib/wine/wine64
  export WINELOADER="$loader"
  # The prefix's settings; bump the stamp when they change so older prefixes
  # are brought up to date on their next use.
  local stamp=7
  if [ "$(cat "$WINEPREFIX/.trevalo-ready" 2>/dev/null)" != "$stamp" ]; then
    (
      flock 9
      if [ "$(cat "$WINEPREFIX/.trevalo-ready" 2>/dev/null)" != "$stamp" ]; then
        # A prefix made by an older version of this script is 32-bit: start anew.
        if [ -f "$WINEPREFIX/system.reg" ] && ! grep -qx '#arch=win64' "$WINEPREFIX/system.reg"; then
          wineserver -k >/dev/null 2>&1 || true
          rm -rf "$WINEPREFIX"
        fi
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
          echo "wine: making the Wine prefix $WINEPREFIX (its first use; 20 to 30 s)" >&2
          "$loader" wineboot -i >/dev/null 2>&1 || true
          wineserver -w
        fi
        # The profile's Desktop, Documents and the like are symlinks to $HOME;
        # plain folders keep every test's files (shortcuts on the desktop...)
        # inside the prefix.
        for link in "$WINEPREFIX"/drive_c/users/*/*; do
          if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
        done
        # Without a window manager, Wine waits two seconds for one on every
        # hide or destroy of a managed window; our windows need none.
        "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        # Wine has no Segoe UI. DejaVu Sans stands in: it has the Cyrillic and
        # the "✓", and it is wider, so a text that fits here fits on Windows.
        "$loader" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'DejaVu Sans' /f \
          >/dev/null 2>&1
        # A crash ends the program with its exception code at once: Wine's
        # "Program Error" dialog would wait for a click that never comes.
        "$loader" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        echo "$stamp" >"$WINEPREFIX/.trevalo-ready"
      fi
    ) 9>"$state/.lock"
  fi
}

# Inside a session (tools/session/wine-session.sh) the prefix keeps one persistent
# wineserver, and its own processes (services.exe and the like) live as
# long as it does. Should the server be gone, the program below would start
# a new one and those processes, and they would inherit its descriptors and
# hold the caller's output pipes open for ever (ctest would wait for them).
# So a lost server is started again here, and its processes with it, with
# none of our descriptors; while the session's server runs, this ends at once.
wine_keep_server() {
  if [ -n "${TREVALO_WINE_SESSION:-}" ] && wineserver -p </dev/null >/dev/null 2>&1; then
    without_our_descriptors "$WINELOADER" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
  fi
}


# A Windows process that outlives the program while holding the writing end
# of our output pipe would keep ctest waiting for the end of that output for
# ever. Seen on a saturated machine: a headless conhost.exe, started by Wine
# for a console child, left behind by a test that had ended. So, inside a
# session (where the server and the prefix's own processes hold none of our
# descriptors), once the program has ended, what Wine runs that still writes
# to our output gets a moment to end by itself and is then ended, each named
# on stderr; the program's own exit code is kept. The prefix's shared
# processes are left alone: the desktop (explorer.exe) and the services a
# test's program may have started serve the next tests too, and they end by
# themselves when nothing uses them.
wine_shared_images=" explorer.exe rpcss.exe services.exe svchost.exe winedevice.exe plugplay.exe "
pipe_writers() {  # PIPE...: the Wine processes holding a writing end of one of the PIPEs
  local pipe fd pid exe image flags
  for pipe in "$@"; do
    find /proc/[0-9]*/fd -maxdepth 1 -lname "${pipe//[/\\[}" 2>/dev/null
  done | while read -r fd; do
    pid=${fd#/proc/}
    pid=${pid%%/*}
    [ "$pid" != $$ ] || continue
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case $exe in
      /usr/lib/wine/wineserver*) continue ;;  # holds it only for that process's handle
      /usr/lib/wine/*) ;;
      *) continue ;;
    esac
    # Wine shows the Windows command line: the image is the part up to ".exe".
    image=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || continue
    image=${image,,}
    image=${image%%.exe*}.exe
    image=${image##*\\}
    case "$wine_shared_images" in *" $image "*) continue ;; esac
    flags=$(sed -n 's/^flags:[[:space:]]*//p' "/proc/$pid/fdinfo/${fd##*/}" 2>/dev/null) || continue
    if [ -n "$flags" ] && (( (8#$flags & 3) != 0 )); then echo "$pid"; fi
  done | sort -u
}


# Ends what still writes to the PIPEs once the program has ended: a moment
# to end by itself first, then each is ended and named on stderr.
reap_pipe_writers() {  # PIPE...
  [ $# -gt 0 ] || return 0
  for _ in $(seq 20); do
    [ -n "$(pipe_writers "$@")" ] || break
    sleep 0.1
  done
  local pid name
  for pid in $(pipe_writers "$@"); do
    name=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-120)
    echo "wine-run: ending ${name:-process $pid} (pid $pid): it outlived the program and held its output open" >&2
    kill -KILL "$pid" 2>/dev/null || true
  done
}
