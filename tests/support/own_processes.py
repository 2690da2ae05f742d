"""The processes of this run, for the tests that wait for, list or signal
them. Other runs on the machine (another checkout, CI, a root of the other
Debian release) start the same programs with the same command lines at the
same time, so a process is found only through what this run started: the
tree below a process of its own, or its own Wine prefix. Never by a name
across the machine.
"""

import os
import sys

# Runs its arguments as a child subreaper (prctl PR_SET_CHILD_SUBREAPER,
# which execve keeps): a process below it whose parent ends is handed to it
# rather than to init. Wine starts every program with a double fork, so
# without one the program's process is below nobody of this run.
_SUBREAPER = ("import ctypes, os, sys\n"
              "if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:\n"
              "    sys.exit('own_processes: prctl(PR_SET_CHILD_SUBREAPER): ' + os.strerror(ctypes.get_errno()))\n"
              "os.execvp(sys.argv[1], sys.argv[1:])\n")


def as_subreaper(command):
    """COMMAND (a list) made to keep every process it starts below it, Wine's
    included, so descendants() of its process finds them."""
    return [sys.executable, "-c", _SUBREAPER, *command]


def children(pid):
    """The process ids whose parent is PID (every thread's children)."""
    found = []
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for thread in threads:
        try:
            with open(f"/proc/{pid}/task/{thread}/children", encoding="ascii") as f:
                found.extend(int(child) for child in f.read().split())
        except OSError:
            continue
    return found


def descendants(pid):
    """Every process below PID, nearest first."""
    found, queue = [], [pid]
    while queue:
        for child in children(queue.pop(0)):
            if child not in found:
                found.append(child)
                queue.append(child)
    return found


def command_line(pid):
    """PID's command line with its arguments joined by spaces ("" once it has
    ended or become a zombie). Wine shows a Windows program's own command
    line there."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return ""


def program(pid):
    """PID's program: the first of its arguments as the process itself
    holds them ("" once it has ended). A Wine process puts its Windows
    program there (a Windows path for a 32-bit one, the path it was started
    with for a 64-bit one); the loader that starts it has the loader there."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0", 1)[0].decode("utf-8", "replace")
    except OSError:
        return ""


def in_prefix(prefix):
    """The processes that run in the Wine prefix PREFIX: Wine hands its
    WINEPREFIX to every process it starts, the ones a program leaves behind
    included (they go on after their parent, so no tree holds them)."""
    wanted = b"WINEPREFIX=" + os.fsencode(os.path.realpath(prefix))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if wanted in environment:
            found.append(int(name))
    return found
