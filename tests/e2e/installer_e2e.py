#!/usr/bin/env python3
"""End-to-end tests of the built TREVALO-Setup.exe: the real program in a real
window under Xvfb and Wine, driven by real mouse clicks and key presses
(xdotool), checked by the pixels on the screen, the files on disk, the
registry (Wine's reg.exe) and setup.log.

    installer_e2e.py BUILD-DIR [unittest arguments]

Needs DISPLAY and, for speed, one persistent wineserver for the build's
prefix: tools/test.sh provides both (see tools/session/wine-session.sh).

With TREVALO_E2E_PICTURES set to a folder, the tests also save pictures of
the four pages there as they pass them (tools/pictures.sh uses this for the
README).

    installer_e2e.py BUILD-DIR --stage wow64|others [--list]

runs only the cases of the 32-bit stage (WOW64_STAGE below), or only the
others; with --list, names them (tools/check --list). The installed files
are held to the payload the build's configure step chose: the demo
programs built there, or a vendor's folder, byte for byte; with a vendor's
payload the installed TREVALO.exe is not started (the demo build shows the
launch). Under emulation (tools/test.sh, mode emulated) TREVALO_CHILD_BUILD
names the x86-64 build whose launcher and stand-in start the installer's
run, the 64-bit reg.exe comes first on PATH, and TREVALO_WAIT_SCALE makes
every wait that many times longer: a 32-bit program takes a minute to start
there.
"""

import fnmatch
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import own_processes  # noqa: E402
import wine_faults  # noqa: E402

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.abspath("build/win")
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_RUN = os.path.join(SOURCE, "tools", "session", "wine-run")
STATE = os.path.join(BUILD, "wine")
SETUP = os.path.join(BUILD, "TREVALO-Setup.exe")
CHILD_BUILD = os.path.abspath(os.environ.get("TREVALO_CHILD_BUILD") or BUILD)
LAUNCH = os.path.join(CHILD_BUILD, "tests", "programs", "launch.exe")
STAND_IN_DIR = os.path.join(CHILD_BUILD, "tests", "stand-ins", "powershell")
WINE_FAULT = os.path.join(CHILD_BUILD, "tests", "programs", "wine_fault.exe")
# Where the installer finds Windows' reg.exe: the system folder, which a
# 32-bit process sees as SysWOW64; under emulation the 64-bit one first.
SYSTEM_PATH = "%SystemRoot%\\system32;%SystemRoot%"
if CHILD_BUILD != BUILD:
    SYSTEM_PATH = "%SystemRoot%\\Sysnative;" + SYSTEM_PATH
WAIT_SCALE = max(1, int(os.environ.get("TREVALO_WAIT_SCALE") or 1))


def read_oracle(path):
    """What an install leaves behind, as tests/support/install_oracle.txt
    states it for the C++ tests too: each kind with the words of its lines,
    in order."""
    items = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("#"):
                kind, words = line.split(" ", 1)
                items.setdefault(kind, []).append(words)
    return items


ORACLE = read_oracle(os.path.join(SOURCE, "tests", "support", "install_oracle.txt"))
INSTALL_FOLDER = ORACLE["folder"][0]
SHORTCUT = ORACLE["shortcut"][0]
UNINSTALL_KEY = ORACLE["key"][0]


def expected_values(install_dir):
    """The uninstall entry's values, name to data, for an install in install_dir."""
    return {name: data.replace("{dir}", install_dir) for name, data in (v.split(" ", 1) for v in ORACLE["value"])}


# The install's files by what they are (each "file" line: what the file is,
# then its name), in the order it installs them.
FILES = dict(f.split(" ", 1) for f in ORACLE["file"])


def build_payload(build):
    """The files the build's installer carries, by the names the install
    gives them, as its configure step chose them (payload-choice.txt): the
    demo programs built there, or a vendor's folder; and whether they are
    the demo's."""
    with open(os.path.join(build, "payload", "payload-choice.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    if lines[0] == "demo":
        return {name: os.path.join(build, "demo", name) for name in FILES.values()}, True
    chosen = {}
    for line in lines[1:]:
        name, digest, path = line.split(" ", 2)
        chosen[name] = path
    return {name: chosen[name] for name in FILES.values()}, False


PAYLOAD, DEMO_PAYLOAD = build_payload(BUILD)
PROFILES = os.path.join(STATE, "prefix", "drive_c", "users")
TITLE = "TREVALO — установка"


def layout_boxes(path, names):
    """The named boxes of the frame layout (left, top, right, bottom; right
    and bottom exclusive), read from the header the window draws them from
    and its hit test takes its areas from, so every click lands where the
    window answers it. Each must be one literal line there,
    `inline constexpr Box NAME = {L, T, R, B};`; a box missing or written
    any other way ends the run here rather than leaving a click at a guess."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    boxes = {}
    for name in names:
        found = re.findall(r"^inline constexpr Box " + re.escape(name) + r" = \{(-?\d+), (-?\d+), (-?\d+), (-?\d+)\};$",
                           source, re.M)
        if len(found) != 1:
            raise RuntimeError(f"{path}: no line 'inline constexpr Box {name} = {{L, T, R, B}};' to take the "
                               f"box {name} from")
        boxes[name] = tuple(map(int, found[0]))
    return boxes


def centre(box):
    left, top, right, bottom = box
    return (left + right) // 2, (top + bottom) // 2


LAYOUT = layout_boxes(os.path.join(SOURCE, "ui", "frame_layout.h"),
                      ["closeGlyphBox", "primarySlot", "secondarySlot", "checkBox"])
# Where the tests click: the middle of each drawn box.
CLOSE_GLYPH_CLICK = centre(LAYOUT["closeGlyphBox"])
PRIMARY_CLICK = centre(LAYOUT["primarySlot"])
SECONDARY_CLICK = centre(LAYOUT["secondarySlot"])
CHECK_BOX_CLICK = centre(LAYOUT["checkBox"])

# Client-area points (x, y) and the colours that identify each page.
# 14 pixels into a button clears its rounded corner and its centred label.
PRIMARY_SLOT = (LAYOUT["primarySlot"][0] + 14, LAYOUT["primarySlot"][1] + 14)
SECONDARY_SLOT = (LAYOUT["secondarySlot"][0] + 14, LAYOUT["secondarySlot"][1] + 14)
CHECK_BOX = (LAYOUT["checkBox"][0] + 2, CHECK_BOX_CLICK[1])  # left edge of the check box, clear of the mark
SUCCESS_BOX = (388, 340)     # the finished page's glyph box, clear of the glyph
PRIMARY = 0x3068EE
SECONDARY = 0x192B52
BOX_ON, BOX_OFF = 0x2976F4, 0x183B7E
SUCCESS = 0x1C7363
BACKGROUND = 0x070D22
SIDE_PANEL = 0x081844
ERROR_TEXT = 0xFF8796
ERROR_LINE = (360, 472, 920, 520)
STATUS_LINE = (360, 494, 920, 521)

LOG_ENTRY = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$")
def windows_path(path):
    """The Wine path of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Wine turns Linux arguments into Windows ones through the locale's charset.
WINE_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def wine(*args, timeout=60, check=True):
    result = subprocess.run([WINE_RUN, STATE, *args], capture_output=True, timeout=timeout, env=WINE_ENV)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} exited with {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    if check and result.returncode != 0:
        raise AssertionError(f"xdotool {args}: {result.stderr}")
    return result.stdout


def wait_for(what, predicate, timeout=30.0, interval=0.1):
    timeout *= WAIT_SCALE
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


def windows_named(title):
    out = xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$", check=False)
    return [w for w in out.split() if w]


def press_keys(window, keys):
    """Real key presses (XTEST) into the window, after giving it the focus."""
    xdotool("windowfocus", "--sync", window)
    xdotool("key", keys)


def geometry(window):
    out = xdotool("getwindowgeometry", "--shell", window)
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Screen:
    """One capture of a window's client area (or of the screen's rectangle
    x, y, width, height), as 8-bit RGB."""

    def __init__(self, window=None, box=None):
        x, y, self.width, self.height = geometry(window) if window is not None else box
        raw = subprocess.run(
            ["import", "-window", "root", "-crop", f"{self.width}x{self.height}+{x}+{y}", "-depth", "8", "rgb:-"],
            capture_output=True, check=True, timeout=30).stdout
        if len(raw) != self.width * self.height * 3:
            raise AssertionError(f"capture of {len(raw)} bytes for {self.width}x{self.height}")
        self.raw = raw

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.raw[i] << 16 | self.raw[i + 1] << 8 | self.raw[i + 2]

    def region(self, box):
        left, top, right, bottom = box
        return bytes(b for y in range(top, bottom) for b in self.raw[(y * self.width + left) * 3:(y * self.width + right) * 3])

    def has_colour(self, box, colour):
        left, top, right, bottom = box
        return any(self.pixel(x, y) == colour for y in range(top, bottom) for x in range(left, right))


def page(screen):
    """Which page the window shows, told by its colours."""
    primary = screen.pixel(*PRIMARY_SLOT)
    if screen.pixel(*SUCCESS_BOX) == SUCCESS and primary == PRIMARY:
        return "done"
    if primary == SECONDARY:
        return "working"
    if primary == PRIMARY and screen.pixel(*CHECK_BOX) in (BOX_ON, BOX_OFF):
        return "ready"
    if primary == PRIMARY and screen.has_colour(ERROR_LINE, ERROR_TEXT):
        return "failed"
    return "unknown"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def registry_values():
    """The uninstall entry's values, or None when there is no entry. Read from
    reg.exe's export of the key above it, which every profile has, so an
    export that fails is reg.exe's (or Wine's) failure and fails the test
    with what it said, and can never pass for an absent entry."""
    export = os.path.join(BUILD, "e2e", "current-version.reg")
    if os.path.exists(export):
        os.remove(export)
    parent = UNINSTALL_KEY.rsplit("\\", 2)[0]
    result = wine("reg.exe", "export", parent, windows_path(export), "/y", check=False)
    if result.returncode != 0 or not os.path.exists(export):
        said = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
        raise AssertionError(f"reg.exe export of {parent} ended with {result.returncode}: {said!r}")
    with open(export, "rb") as f:
        text = f.read().decode("utf-16")
    section = "[" + UNINSTALL_KEY.replace("HKCU\\", "HKEY_CURRENT_USER\\", 1) + "]"
    values, inside = None, False
    for line in text.splitlines():
        if line.startswith("["):
            inside = line == section
            if inside:
                values = {}
            continue
        m = re.match(r'^"((?:[^"\\]|\\.)*)"="((?:[^"\\]|\\.)*)"$', line)
        if inside and m:
            unescape = lambda s: re.sub(r"\\(.)", r"\1", s)
            values[unescape(m.group(1))] = unescape(m.group(2))
    return values


def shortcut_files():
    """The two places the install saves its shortcut, in the prefix's profile."""
    users = [u for u in os.listdir(PROFILES) if u not in ("Public", "public")]
    assert len(users) == 1, users
    home = os.path.join(PROFILES, users[0])
    return {
        "programs": os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                 SHORTCUT),
        "desktop": os.path.join(home, "Desktop", SHORTCUT),
    }


def remove_shortcuts():
    for path in shortcut_files().values():
        if os.path.exists(path):
            os.remove(path)


def delete_uninstall_key():
    wine("reg.exe", "delete", UNINSTALL_KEY, "/f", check=False)


class Installer:
    """One run of TREVALO-Setup.exe with its own LOCALAPPDATA, the stand-in
    powershell.exe first on PATH and Wine's reg.exe behind it."""

    def __init__(self, world, extra=(), setup=SETUP, cwd=None):
        self.world = world
        assignments = [
            f"LOCALAPPDATA={world.local_windows}",
            f"PATH={windows_path(STAND_IN_DIR)};{SYSTEM_PATH}",
            f"TREVALO_FAKE_LOG={windows_path(world.script_log)}",
            f"TREVALO_FAKE_POWERSHELL_FILE={windows_path(world.mode_file)}",
            *extra,
        ]
        # What the launcher, the installer and Wine say goes to a file: why a
        # run ended before its window showed, and a failed install's code.
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [WINE_RUN, STATE, LAUNCH, *assignments, "--", windows_path(setup)],
            stdout=self.errors, stderr=self.errors, env=WINE_ENV, cwd=cwd)
        self.window = None

    def why_no_window(self):
        """What else can tell why an installer ended without a window (a
        claim or window it could not make is said on its standard error
        stream, in said()): the end of its log and the Windows programs
        still running in the prefix."""
        log = os.path.join(self.world.install_dir, "setup.log")
        try:
            with open(log, encoding="utf-8", errors="replace") as f:
                tail = f.read().splitlines()[-3:]
        except OSError as e:
            tail = [f"no log ({e.strerror})"]
        running = [own_processes.command_line(pid) for pid in own_processes.in_prefix(os.path.join(STATE, "prefix"))]
        return f"log: {tail!r}; running in the prefix: {[c for c in running if c]!r}"

    def said(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def wait_for_window(self, existing=()):
        def shown():
            window = next((w for w in windows_named(TITLE) if w not in existing), None)
            if window is None and self.process.poll() is not None:
                raise AssertionError(f"the installer ended (exit {self.process.returncode}) before its window "
                                     f"showed: {self.said()!r}; {self.why_no_window()}")
            return window

        self.window = wait_for("the installer window", shown)
        for line in self.said().splitlines():
            if line.startswith("Wine fault absorbed: "):
                print(line, flush=True)
        # The first frame is painted before the message loop starts; give X a moment.
        wait_for("the first frame", lambda: page(Screen(self.window)) != "unknown", timeout=10)
        return self.window

    def screen(self):
        return Screen(self.window)

    def picture(self, name):
        folder = os.environ.get("TREVALO_E2E_PICTURES")
        if not folder:
            return
        os.makedirs(folder, exist_ok=True)
        x, y, width, height = geometry(self.window)
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        "-strip", os.path.join(folder, name + ".png")], check=True, timeout=30)

    def wait_for_page(self, name, timeout=30):
        seen = []

        def check():
            current = page(self.screen())
            seen.append(current)
            return current == name

        try:
            wait_for(f"page {name}", check, timeout=timeout)
        except AssertionError:
            raise AssertionError(f"page {name} never came; last seen {seen[-5:]}")

    def click(self, x, y):
        xdotool("mousemove", "--window", self.window, x, y)
        xdotool("click", "1")

    def exit_code(self, timeout=30):
        try:
            return self.process.wait(timeout=timeout * WAIT_SCALE)
        finally:
            if self.process.poll() is None:
                self.process.kill()

    def kill(self):
        """Ends what this run left on screen: the installer is a Wine process
        of its own behind the launcher, so it goes through its own window
        (or the one the test noted last), never anything else on screen."""
        if self.window and self.window in windows_named(TITLE) + windows_named("TREVALO"):
            xdotool("windowkill", self.window, check=False)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class World(unittest.TestCase):
    """A private profile directory per test; the uninstall key is removed
    before and after."""

    def setUp(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs a display (run through tools/test.sh)")
        self.root = os.path.join(BUILD, "e2e", self.id().split(".")[-1])
        shutil.rmtree(self.root, ignore_errors=True)
        # A profile path with Cyrillic, a blank and an apostrophe.
        self.local = os.path.join(self.root, "Мария O'Brien", "AppData", "Local")
        os.makedirs(self.local)
        self.local_windows = windows_path(self.local)
        self.install_dir = os.path.join(self.local, INSTALL_FOLDER)
        self.script_log = os.path.join(self.root, "powershell.log")
        self.mode_file = os.path.join(self.root, "powershell.mode")
        # The stand-in powershell.exe saves the shortcuts the script asks for.
        self.set_mode("save")
        delete_uninstall_key()
        remove_shortcuts()
        self.installers = []
        self.wine_faults = []  # log lines of installs made again, see finish_install

    def tearDown(self):
        for installer in self.installers:
            installer.kill()
        delete_uninstall_key()
        remove_shortcuts()

    def set_mode(self, mode):
        with open(self.mode_file, "w") as f:
            f.write(mode)

    def start(self, extra=(), setup=SETUP, cwd=None):
        installer = Installer(self, extra, setup, cwd)
        self.installers.append(installer)
        return installer

    def log_messages(self):
        path = os.path.join(self.install_dir, "setup.log")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        messages = []
        for line in lines:
            m = LOG_ENTRY.match(line)
            self.assertIsNotNone(m, f"log line without its date and time: {line!r}")
            messages.append(m.group(1))
        for fault in self.wine_faults:
            messages.remove(fault)
        return messages

    def start_install(self, installer):
        """Clicks "Установить" or "Повторить" once what the install may change
        is noted, so that finish_install can undo an attempt Wine failed."""
        self.checkpoint = self.take_checkpoint()
        installer.click(*PRIMARY_CLICK)

    def take_checkpoint(self):
        files = {}
        for path in [self.script_log, *shortcut_files().values()]:
            files[path] = None
            if os.path.exists(path):
                with open(path, "rb") as f:
                    files[path] = f.read()
        installed = {}
        if os.path.isdir(self.install_dir):
            for name in os.listdir(self.install_dir):
                if name != "setup.log":
                    with open(os.path.join(self.install_dir, name), "rb") as f:
                        installed[name] = f.read()
        return {"files": files, "installed": installed, "registry": registry_values()}

    def restore(self, checkpoint):
        """Puts back what take_checkpoint noted. setup.log stays as it is: the
        running installer appends to it (the failed attempt's line is left
        out of log_messages())."""
        if os.path.isdir(self.install_dir):
            for name in os.listdir(self.install_dir):
                if name != "setup.log":
                    os.remove(os.path.join(self.install_dir, name))
        for name, data in checkpoint["installed"].items():
            with open(os.path.join(self.install_dir, name), "wb") as f:
                f.write(data)
        for path, data in checkpoint["files"].items():
            if os.path.exists(path):
                os.remove(path)
            if data is not None:
                with open(path, "wb") as f:
                    f.write(data)
        delete_uninstall_key()
        for name, data in (checkpoint["registry"] or {}).items():
            wine("reg.exe", "add", UNINSTALL_KEY, "/v", name, "/t", "REG_SZ", "/d", data, "/f")

    def finish_install(self, installer):
        """Waits for the done page after start_install. An attempt that failed
        by Wine's fault (tests/wine: the code the installer reports on its
        standard error stream, and whether the stand-in left its record) is
        undone and made again with "Повторить", twice at most; its log line
        is then left out of log_messages()."""
        logged = len(self.log_messages())
        for attempt in range(1, 4):
            # A failed page counts once its install has logged why.
            wait_for("the end of the install", lambda: page(installer.screen()) == "done" or (
                page(installer.screen()) == "failed" and len(self.log_messages()) > logged), timeout=60)
            if page(installer.screen()) == "done":
                return
            messages = self.log_messages()
            code = wine_faults.reported_code(installer.said(), "eventFailed")
            no_trace = not os.path.exists(self.script_log)
            if not wine_faults.absorb(WINE_RUN, STATE, WINE_FAULT, attempt, code, no_trace,
                                      "an install by TREVALO-Setup.exe", messages[-1], env=WINE_ENV):
                break
            self.wine_faults.append(messages[-1])
            self.restore(self.checkpoint)
            logged = len(self.log_messages())
            installer.click(*PRIMARY_CLICK)  # "Повторить  →"
        installer.wait_for_page("done")

    def script(self):
        """The -Command argument the stand-in received, or None."""
        if not os.path.exists(self.script_log):
            return None
        with open(self.script_log, "rb") as f:
            fields = f.read().decode("utf-8").split("\0")
        arguments = fields[2:-1]  # raw command line, argv[0], then the arguments
        self.assertEqual(arguments[:7], ["-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                                         "-ExecutionPolicy", "Bypass", "-Command"])
        self.assertEqual(len(arguments), 8)
        return arguments[7]


class InstallerEndToEnd(World):

    def test_install_then_launch(self):
        screen_width, screen_height = map(int, xdotool("getdisplaygeometry").split())
        origin = (max(0, (screen_width - 980) // 2), max(0, (screen_height - 620) // 2))
        behind = Screen(box=(*origin, 980, 620))  # what the window will cover
        installer = self.start()
        window = installer.wait_for_window()
        x, y, width, height = geometry(window)
        self.assertEqual((width, height), (980, 620))
        self.assertEqual((x, y), origin)
        self.assertEqual(page(installer.screen()), "ready")
        self.assertEqual(installer.screen().pixel(*CHECK_BOX), BOX_ON)
        installer.picture("1-ready")
        # The rounded region: outside the corners' curve the screen behind
        # shows, just inside it the side panel (or the background, right).
        shown = Screen(window)
        for corner in [(0, 0), (1, 1), (0, 619), (979, 0), (979, 619)]:
            self.assertEqual(shown.pixel(*corner), behind.pixel(*corner), corner)
        for point, colour in [((10, 10), SIDE_PANEL), ((10, 609), SIDE_PANEL), ((969, 609), BACKGROUND)]:
            self.assertEqual(shown.pixel(*point), colour, point)

        self.start_install(installer)  # "Установить  →"
        self.finish_install(installer)

        for name, source in PAYLOAD.items():
            self.assertEqual(sha256(os.path.join(self.install_dir, name)), sha256(source), name)
        self.assertFalse([n for n in os.listdir(self.install_dir) if n.endswith(".tmp")])

        script = self.script()
        install_dir = self.local_windows + "\\" + INSTALL_FOLDER
        exe = install_dir + "\\" + FILES["application"]
        self.assertIn("$s.TargetPath='" + exe.replace("'", "''") + "'", script)
        self.assertTrue(script.endswith(";$d.Save();"), script[-40:])
        # The shortcuts themselves: their working directory and icon path are
        # stored in them as UTF-16 text.
        for place, path in shortcut_files().items():
            with open(path, "rb") as f:
                link = f.read()
            self.assertIn(install_dir.encode("utf-16-le"), link, place)
            self.assertIn((install_dir + "\\" + FILES["icon"]).encode("utf-16-le"), link, place)

        self.assertEqual(registry_values(), expected_values(install_dir))
        self.assertEqual(self.log_messages(), ["TREVALO Setup v9 started"])

        if not DEMO_PAYLOAD:
            # A vendor's TREVALO.exe is not ours to start and close: the
            # launch is the demo build's to show (tools/test.sh says so).
            print("\na vendor's payload: its install checked, the launch left to the demo build", file=sys.stderr)
            installer.click(*CLOSE_GLYPH_CLICK)
            self.assertEqual(installer.exit_code(), 0)
            return
        installer.click(*PRIMARY_CLICK)  # "Запустить  →"
        self.assertEqual(installer.exit_code(), 0)
        app = wait_for("the installed TREVALO window", lambda: windows_named("TREVALO"))
        installer.window = app[0]  # what to close if the test stops here
        press_keys(app[0], "Escape")
        wait_for("TREVALO to close", lambda: not windows_named("TREVALO"), timeout=15)

    def hang_then_retry(self, end_step):
        """An install whose shortcut step hangs, ended by end_step(installer);
        returns the failure's log line once the failure page shows, then
        runs the install again with "Повторить" and a stand-in that works."""
        self.set_mode("hang")
        installer = self.start()
        installer.wait_for_window()
        installer.click(*PRIMARY_CLICK)
        wait_for("the shortcut step", lambda: os.path.exists(self.script_log))
        installer.wait_for_page("working")
        installer.picture("2-working")
        end_step(installer)
        installer.wait_for_page("failed")
        installer.picture("4-failed")
        messages = self.log_messages()
        self.assertEqual(messages[0], "TREVALO Setup v9 started")
        self.assertEqual(len(messages), 2, messages)
        self.assertIsNone(registry_values(), "no uninstall value is written after a failed shortcut step")

        self.set_mode("save")
        os.remove(self.script_log)
        self.start_install(installer)  # "Повторить  →"
        self.finish_install(installer)
        installer.picture("3-done")
        self.assertTrue(self.script().endswith(";$d.Save();"))
        self.assertEqual(registry_values()["DisplayName"], expected_values("")["DisplayName"])

        installer.click(*CLOSE_GLYPH_CLICK)  # the close glyph
        self.assertEqual(installer.exit_code(), 0)
        return messages[1]

    def test_cancel_during_shortcuts_then_retry(self):
        def cancel(installer):
            before = installer.screen().region(STATUS_LINE)
            installer.click(*SECONDARY_CLICK)  # "Отмена"
            wait_for("the cancel text", lambda: installer.screen().region(STATUS_LINE) != before, timeout=10)

        self.assertEqual(self.hang_then_retry(cancel),
                         "создание ярлыков: Установка отменена или истекло время ожидания")

    def test_step_limit_then_retry(self):
        # The shortcut step's 20-second limit, named by the installer's own
        # text; the step starts just before the stand-in does.
        limit = 20.0
        times = {}

        def wait_out(installer):
            times["hung"] = time.monotonic()
            wait_for("the step's limit", lambda: page(installer.screen()) == "failed", timeout=60)
            times["failed"] = time.monotonic()

        self.assertEqual(self.hang_then_retry(wait_out), "создание ярлыков: powershell.exe: превышено время ожидания")
        elapsed = times["failed"] - times["hung"]
        print(f"\nhanging shortcut step -> failure page after {elapsed:.1f} s", file=sys.stderr, flush=True)
        # The runner's 2-second grace on top, and the page's polling.
        self.assertLess(elapsed, limit + 2.0 + 2.0 * WAIT_SCALE)
        self.assertGreater(elapsed, limit - 5.0)

    def test_damaged_download_writes_nothing_of_the_damaged_file(self):
        # A copy of the installer with one byte of its compressed payload
        # flipped, a quarter of the way into the data (inside the programs,
        # which come first), as a bad download would have it.
        with open(SETUP, "rb") as f:
            data = bytearray(f.read())
        with open(os.path.join(BUILD, "payload", "packed", "stream-1.bin"), "rb") as f:
            stream = f.read()
        at = data.find(stream)
        self.assertGreater(at, 0, "the payload stream is not in the installer as built")
        data[at + len(stream) // 4] ^= 0x01
        damaged = os.path.join(self.root, "TREVALO-Setup.exe")
        with open(damaged, "wb") as f:
            f.write(data)

        installer = self.start(setup=damaged)
        installer.wait_for_window()
        installer.click(*PRIMARY_CLICK)
        installer.wait_for_page("failed")
        messages = self.log_messages()
        self.assertEqual(messages[0], "TREVALO Setup v9 started")
        m = re.fullmatch(r"чтение (%s|%s): данные установщика повреждены "
                         % (re.escape(FILES["application"]), re.escape(FILES["uninstaller"])) +
                         r"\((сжатые данные не читаются|контрольная сумма не совпадает)\), "
                         r"скачайте установщик заново", messages[1])
        self.assertIsNotNone(m, messages)
        self.assertEqual(len(messages), 2)
        # Nothing of the damaged file; what came before it is whole.
        name = m.group(1)
        installed = sorted(os.listdir(self.install_dir))
        self.assertNotIn(name, installed)
        self.assertNotIn(name + ".tmp", installed)
        before = [FILES["application"]] if name == FILES["uninstaller"] else []
        self.assertEqual(installed, sorted(before + ["setup.log"]))
        for file in before:
            self.assertEqual(sha256(os.path.join(self.install_dir, file)), sha256(PAYLOAD[file]))
        self.assertIsNone(registry_values())
        installer.click(*CLOSE_GLYPH_CLICK)
        self.assertEqual(installer.exit_code(), 0)

    def test_relative_local_app_data_is_refused_in_the_first_step(self):
        # Windows never sets one; the install went below the folder the
        # installer was started from and showed the success page.
        started_in = os.path.join(self.root, "started in")
        os.makedirs(started_in)
        installer = self.start(extra=["LOCALAPPDATA=AppData"], cwd=started_in)
        installer.wait_for_window()
        installer.click(*PRIMARY_CLICK)  # "Установить  →"
        installer.wait_for_page("failed")
        self.assertIn("eventFailed (code 0): Windows не вернула каталог LocalAppData", installer.said())
        self.assertEqual(os.listdir(started_in), [], "nothing below the folder it was started from")
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertFalse(os.path.exists(self.script_log), "no shortcut step")
        self.assertIsNone(registry_values())
        installer.click(*CLOSE_GLYPH_CLICK)
        self.assertEqual(installer.exit_code(), 0)

    def test_closing_during_install_only_cancels(self):
        self.set_mode("hang")
        installer = self.start()
        installer.wait_for_window()
        installer.click(*PRIMARY_CLICK)
        wait_for("the shortcut step", lambda: os.path.exists(self.script_log))
        press_keys(installer.window, "alt+F4")  # WM_CLOSE
        installer.wait_for_page("failed")
        self.assertIsNone(installer.process.poll(), "the window stays open after a cancelled install")
        installer.click(*CLOSE_GLYPH_CLICK)
        self.assertEqual(installer.exit_code(), 0)

    def test_without_desktop_shortcut(self):
        installer = self.start()
        installer.wait_for_window()
        installer.click(*CHECK_BOX_CLICK)  # the check box
        wait_for("the unticked box", lambda: installer.screen().pixel(*CHECK_BOX) == BOX_OFF, timeout=10)
        self.start_install(installer)
        self.finish_install(installer)
        script = self.script()
        self.assertNotIn("$desk", script)
        self.assertTrue(script.endswith(";$s.Save();"), script[-40:])
        self.assertTrue(os.path.exists(shortcut_files()["programs"]))
        self.assertFalse(os.path.exists(shortcut_files()["desktop"]))
        press_keys(installer.window, "alt+F4")
        self.assertEqual(installer.exit_code(), 0)

    def test_second_instance_is_refused(self):
        first = self.start()
        window = first.wait_for_window()
        log_before = self.log_messages()
        self.assertEqual(log_before, ["TREVALO Setup v9 started"])

        second = self.start()
        box = wait_for("the refusal box", lambda: windows_named("TREVALO"))
        second.window = box[0]  # what to close if the test stops here
        self.assertIsNone(second.process.poll())
        self.assertEqual(self.log_messages(), log_before, "a refused start writes nothing to the log")
        press_keys(box[0], "Return")
        self.assertEqual(second.exit_code(), 0)
        self.assertEqual(windows_named(TITLE), [window], "the first installer stays")

        first.click(*SECONDARY_CLICK)  # "Отмена" on the ready page closes
        self.assertEqual(first.exit_code(), 0)

        # Once the first has ended, a new start is accepted at once.
        third = self.start()
        third.wait_for_window()
        third.click(*CLOSE_GLYPH_CLICK)
        self.assertEqual(third.exit_code(), 0)
        self.assertEqual(self.log_messages(), ["TREVALO Setup v9 started"] * 2)

    def test_dragging_the_header_moves_the_window(self):
        installer = self.start()
        window = installer.wait_for_window()
        x, y, _, _ = geometry(window)
        xdotool("mousemove", "--window", window, 500, 20)
        xdotool("mousedown", "1")
        for step in range(1, 11):
            xdotool("mousemove", x + 500 + 15 * step, y + 20 + 8 * step)
            time.sleep(0.03)
        xdotool("mouseup", "1")
        wait_for("the window to move", lambda: geometry(window)[:2] == (x + 150, y + 80), timeout=10)
        self.assertEqual(page(installer.screen()), "ready")
        installer.click(*CLOSE_GLYPH_CLICK)
        self.assertEqual(installer.exit_code(), 0)


class FloodingPowerShell(World):
    """The shortcut step's powershell.exe writes its error output from four
    threads without pause and never exits, so the installer can never drain
    the pipe: a cancel and the step's 20-second limit must still end the step
    at once, with the runner's 2-second grace period at most on top.

    TREVALO_E2E_BUSY_CORES=N keeps N cores busy (`yes >/dev/null`) while each
    of these tests runs, the condition under which a late end shows most."""

    GRACE = 2.0
    LIMIT = 20.0
    MARGIN = 2.0  # the screen is polled; each capture takes a while under load

    def setUp(self):
        super().setUp()
        self.burners = []
        for _ in range(int(os.environ.get("TREVALO_E2E_BUSY_CORES", "0"))):
            self.burners.append(subprocess.Popen(["yes"], stdout=subprocess.DEVNULL))

    def tearDown(self):
        for burner in self.burners:
            burner.kill()
            burner.wait()
        super().tearDown()

    def start_flood(self):
        """Starts an install whose shortcut step floods; returns the
        installer and the moment the stand-in started."""
        self.set_mode("flood")
        installer = self.start()
        installer.wait_for_window()
        installer.click(*PRIMARY_CLICK)  # "Установить  →"
        wait_for("the shortcut step", lambda: os.path.exists(self.script_log))
        return installer, time.monotonic()

    def finish(self, installer, message):
        self.assertEqual(self.log_messages(), ["TREVALO Setup v9 started", message])
        self.assertIsNone(registry_values(), "no uninstall value is written after a failed shortcut step")
        installer.click(*CLOSE_GLYPH_CLICK)  # the close glyph
        self.assertEqual(installer.exit_code(), 0)

    def test_flood_then_cancel(self):
        installer, _ = self.start_flood()
        installer.wait_for_page("working")
        time.sleep(1.0)  # the flood at full pace
        cancelled = time.monotonic()
        installer.click(*SECONDARY_CLICK)  # "Отмена"
        installer.wait_for_page("failed", timeout=60)
        elapsed = time.monotonic() - cancelled
        print(f"\nflood, cancel -> failure page after {elapsed:.1f} s "
              f"(busy cores: {len(self.burners)})", file=sys.stderr, flush=True)
        self.assertLess(elapsed, self.GRACE + self.MARGIN)
        self.finish(installer, "создание ярлыков: Установка отменена или истекло время ожидания")

    def test_flood_past_the_limit(self):
        installer, started = self.start_flood()
        installer.wait_for_page("failed", timeout=90)
        elapsed = time.monotonic() - started
        print(f"\nflood, {self.LIMIT:.0f} s limit -> failure page {elapsed:.1f} s after the stand-in started "
              f"(busy cores: {len(self.burners)})", file=sys.stderr, flush=True)
        # The limit starts just before the stand-in does.
        self.assertGreater(elapsed, self.LIMIT - 2)
        self.assertLess(elapsed, self.LIMIT + self.GRACE + self.MARGIN)
        self.finish(installer, "создание ярлыков: powershell.exe: превышено время ожидания")


# The cases that make the 32-bit stage (tools/test.sh runs them apart, as
# 32-bit code natively or under emulation): the four pages' pixels, a full
# install checked from outside, a damaged download, a second instance, the
# shortcut step's limit. Each starts the real installer; under emulation a
# start costs a minute, so the list stays short.
WOW64_STAGE = {
    "InstallerEndToEnd.test_install_then_launch",
    "InstallerEndToEnd.test_step_limit_then_retry",
    "InstallerEndToEnd.test_damaged_download_writes_nothing_of_the_damaged_file",
    "InstallerEndToEnd.test_second_instance_is_refused",
}


def stage_suite(stage):
    """The module's tests in the stage ("wow64") or outside it ("others")."""
    def iter_tests(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from iter_tests(test)
            else:
                yield test

    def name(test):
        return ".".join(test.id().split(".")[-2:])

    every = list(iter_tests(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])))
    missing = WOW64_STAGE - {name(test) for test in every}
    if missing:
        raise SystemExit(f"WOW64_STAGE names tests that do not exist: {sorted(missing)}")
    # tools/check names one case, or a pattern, in TREVALO_CASE.
    only = os.environ.get("TREVALO_CASE") or "*"
    if not any(c in only for c in "*?["):
        only = f"*{only}*"
    here = [test for test in every if (name(test) in WOW64_STAGE) == (stage == "wow64")]
    chosen = [test for test in here if fnmatch.fnmatchcase(name(test), only)]
    elsewhere = [name(test) for test in every if test not in here and fnmatch.fnmatchcase(name(test), only)]
    if not chosen and elsewhere:
        other = "installer_e2e" if stage == "wow64" else "installer_e2e_wow64"
        print(f"installer_e2e.py: no case of this stage matches {os.environ.get('TREVALO_CASE')!r}; "
              f"{', '.join(elsewhere)} {'is a case' if len(elsewhere) == 1 else 'are cases'} of {other} "
              f"(tools/check {other} {os.environ.get('TREVALO_CASE')})", file=sys.stderr)
    return unittest.TestSuite(chosen)


def exit_with(result):
    """Exit code for CTest: 77 ("Not Run") when a test skipped and none failed."""
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)


if __name__ == "__main__":
    if sys.argv[2:3] == ["--stage"] and len(sys.argv) == 5 and sys.argv[3] in ("wow64", "others") \
            and sys.argv[4] == "--list":
        # The stage's cases, one a line, for tools/check --list.
        for test in stage_suite(sys.argv[3]):
            print(".".join(test.id().split(".")[-2:]))
        sys.exit(0)
    if sys.argv[2:3] == ["--stage"] and len(sys.argv) == 4 and sys.argv[3] in ("wow64", "others"):
        exit_with(unittest.TextTestRunner(verbosity=2).run(stage_suite(sys.argv[3])))
    exit_with(unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2, exit=False).result)
