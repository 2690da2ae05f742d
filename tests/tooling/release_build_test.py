#!/usr/bin/env python3
"""Release builds of TREVALO-Setup.exe: reproducible, signed, put into dist/.

    release_build_test.py SOURCE_DIR WORK_DIR

Copies the source tree into two folders of different path lengths under
WORK_DIR and builds the TREVALO-Setup target in each, one after the other:
the first with its build folder inside the tree (build/win, as docs/release.md
does it), the second beside it, in another time zone and with
SOURCE_DATE_EPOCH set. Both installers, and the demo programs inside them,
must be byte-identical; the build times and hashes are printed.

The second build then signs with a throwaway CA, a code-signing certificate
and a timestamp authority served from this process (openssl ts), and the
signature is checked with `osslsigncode verify`, the installer's and those
of the TREVALO.exe and Uninstall.exe it carries, signed before it embeds
them. Wrong passwords and missing
files must fail the build with a message that names them, and the password
must appear in no output and in no file of the build folder. The first
build's dist target must put the installer and a `sha256sum -c` sum into the
tree's dist/ folder.
"""

import hashlib
import http.server
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE, WORK = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]
sys.path.insert(0, os.path.join(SOURCE, "tools", "buildtime"))
from payload_unpack import payload_files, pe_resources, pe_sections  # noqa: E402

INSTALLER = "TREVALO-Setup.exe"
# Paths of the two builds: different lengths, one build folder nested in its
# tree and one outside it.
TREE_A = os.path.join(WORK, "a", "src")
BUILD_A = os.path.join(TREE_A, "build", "win")
TREE_B = os.path.join(WORK, "second-build-in-a-folder-with-a-longer-name", "trevalo-sources")
BUILD_B = os.path.join(WORK, "second-build-in-a-folder-with-a-longer-name", "out")
# The epoch the signing tests use: 2023-11-14 22:13:20 UTC.
EPOCH = "1700000000"
EPOCH_TEXT = "Nov 14 22:13:20 2023 GMT"

builds = {}  # "a"/"b" -> {"seconds": ..., "hashes": {name: sha256}}


def flat(text):
    return " ".join(text.split())


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def clean_environment(**extra):
    """The test's environment without any signing setting or epoch of the
    caller's, plus `extra`."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("TREVALO_SIGN_") and k != "SOURCE_DATE_EPOCH"}
    env.update(extra)
    return env


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env or clean_environment())


def source_files():
    """The tree's files as a developer has them: tracked and new ones, no build
    output. Without git, every file but the build and dist folders."""
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True)
    if listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
        return [n for n in names if os.path.isfile(os.path.join(SOURCE, n))]
    names = []
    for root, dirs, files in os.walk(SOURCE):
        if root == SOURCE:
            dirs[:] = [d for d in dirs if d not in (".git", "build", "dist")]
        dirs[:] = [d for d in dirs if os.path.join(root, d) != WORK]
        names += [os.path.relpath(os.path.join(root, f), SOURCE) for f in files]
    return names


def copy_tree(target):
    for name in source_files():
        destination = os.path.join(target, name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copy2(os.path.join(SOURCE, name), destination)


def configure(tree, build, options=(), env=None):
    return run(["cmake", "-S", tree, "-B", build, "-G", "Ninja",
                "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(tree, "cmake", "mingw-i686.cmake"),
                "-DCMAKE_BUILD_TYPE=Release", *options], env)


def build_target(build, target, env=None):
    # -v prints every command, so a password on a command line would show.
    return run(["cmake", "--build", build, "--target", target, "-j", "2", "-v"], env)


def setUpModule():
    shutil.rmtree(WORK, ignore_errors=True)
    finished = None
    for key, tree, build, env in (
            ("a", TREE_A, BUILD_A, clean_environment(TZ="UTC0")),
            ("b", TREE_B, BUILD_B, clean_environment(TZ="JST-9", SOURCE_DATE_EPOCH="1234567890"))):
        # A second or more between the builds, so a link time would show.
        if finished is not None:
            time.sleep(max(0.0, 2.0 - (time.monotonic() - finished)))
        copy_tree(tree)
        started = time.monotonic()
        result = configure(tree, build, env=env)
        if result.returncode != 0:
            raise AssertionError("configure %s failed:\n%s%s" % (build, result.stdout, result.stderr))
        result = build_target(build, "TREVALO-Setup", env)
        if result.returncode != 0:
            raise AssertionError("build %s failed:\n%s%s" % (build, result.stdout, result.stderr))
        finished = time.monotonic()
        # Copies as built: later tests sign and change the build's files.
        kept = os.path.join(WORK, "built", key)
        hashes = {}
        for name in (INSTALLER, "demo/TREVALO.exe", "demo/Uninstall.exe"):
            os.makedirs(os.path.dirname(os.path.join(kept, name)), exist_ok=True)
            shutil.copyfile(os.path.join(build, name), os.path.join(kept, name))
            hashes[name] = sha256(os.path.join(kept, name))
        builds[key] = {"seconds": finished - started, "tree": tree, "build": build, "kept": kept, "hashes": hashes}
        print("build %s: %.1f s, %s  %s" % (key, finished - started, builds[key]["hashes"][INSTALLER],
                                             os.path.join(build, INSTALLER)), flush=True)


class Reproducible(unittest.TestCase):
    def test_same_sources_give_the_same_bytes(self):
        a, b = builds["a"], builds["b"]
        for name in a["hashes"]:
            with self.subTest(name):
                if a["hashes"][name] != b["hashes"][name]:
                    self.fail("%s differs between the builds:\n%s" % (name, differences(a, b, name)))


def differences(a, b, name):
    """What tells the two files apart: the first differing offset, and which
    build folders they spell out."""
    with open(os.path.join(a["kept"], name), "rb") as f:
        first = f.read()
    with open(os.path.join(b["kept"], name), "rb") as f:
        second = f.read()
    offset = next((i for i, (x, y) in enumerate(zip(first, second)) if x != y), min(len(first), len(second)))
    lines = ["  sizes %d and %d bytes, first difference at offset %d (0x%x)"
             % (len(first), len(second), offset, offset)]
    header = int.from_bytes(first[0x3c:0x40], "little")  # where the PE header starts
    if header + 8 <= offset < header + 12:
        lines.append("  that is the link time in the PE header")
    for label, data in (("a", first), ("b", second)):
        for build in (a, b):
            for folder in (build["tree"], build["build"]):
                if folder.encode() in data:
                    lines.append("  %s of build %s holds the folder %s" % (name, label, folder))
    return "\n".join(lines)


class Dist(unittest.TestCase):
    def test_dist_holds_the_installer_and_its_checksum(self):
        result = build_target(BUILD_A, "dist")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        dist = os.path.join(TREE_A, "dist")
        self.assertEqual(sorted(os.listdir(dist)), [INSTALLER, INSTALLER + ".sha256"])
        self.assertEqual(sha256(os.path.join(dist, INSTALLER)), builds["a"]["hashes"][INSTALLER])
        with open(os.path.join(dist, INSTALLER + ".sha256")) as f:
            self.assertEqual(f.read(), "%s  %s\n" % (builds["a"]["hashes"][INSTALLER], INSTALLER))
        check = subprocess.run(["sha256sum", "-c", INSTALLER + ".sha256"], cwd=dist, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(check.stdout, INSTALLER + ": OK\n")

        # Every run copies the build's current file again, and its sum with it.
        installer = os.path.join(BUILD_A, INSTALLER)
        with open(installer, "ab") as f:
            f.write(b"\0")  # an overlay byte: still a valid executable, other bytes
        result = build_target(BUILD_A, "dist")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        changed = sha256(installer)
        self.assertNotEqual(changed, builds["a"]["hashes"][INSTALLER])
        self.assertEqual(sha256(os.path.join(dist, INSTALLER)), changed)
        with open(os.path.join(dist, INSTALLER + ".sha256")) as f:
            self.assertEqual(f.read(), "%s  %s\n" % (changed, INSTALLER))


def openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("openssl %s failed:\n%s" % (" ".join(args), result.stderr))


def make_pki(folder, password):
    """A CA with a code-signing certificate and a timestamp authority under it,
    and an unrelated CA with a certificate of its own."""
    os.makedirs(folder)
    with open(os.path.join(folder, "password"), "w") as f:
        f.write(password + "\n")
    with open(os.path.join(folder, "wrong-password"), "w") as f:
        f.write("not the password\n")
    for ca in ("ca", "other-ca"):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".crt",
                "-days", "30", "-subj", "/CN=TREVALO test " + ca, cwd=folder)
    extensions = {
        "signer": "extendedKeyUsage=codeSigning\n",
        "tsa": "extendedKeyUsage=critical,timeStamping\n",
        "other": "extendedKeyUsage=codeSigning\n",
    }
    for name, extension in extensions.items():
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n" + extension)
        ca = "other-ca" if name == "other" else "ca"
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
                "-subj", "/CN=TREVALO test " + name, cwd=folder)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                "-CAcreateserial", "-days", "30", "-extfile", name + ".ext", "-out", name + ".crt", cwd=folder)
    # The signer's key as a password-protected PKCS#12 file with the chain,
    # and as a password-protected PEM key.
    openssl("pkcs12", "-export", "-in", "signer.crt", "-inkey", "signer.key", "-certfile", "ca.crt",
            "-passout", "file:password", "-out", "signer.p12", cwd=folder)
    openssl("pkey", "-in", "signer.key", "-aes256", "-passout", "file:password", "-out", "signer-encrypted.key",
            cwd=folder)
    with open(os.path.join(folder, "tsa.cnf"), "w") as f:
        f.write("[ tsa ]\ndefault_tsa = tsa_config\n[ tsa_config ]\n"
                "serial = {d}/tsa.serial\ncrypto_device = builtin\nsigner_cert = {d}/tsa.crt\n"
                "certs = {d}/ca.crt\nsigner_key = {d}/tsa.key\nsigner_digest = sha256\n"
                "default_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
                "ess_cert_id_alg = sha256\n".format(d=folder))


class TimestampAuthority(http.server.BaseHTTPRequestHandler):
    """RFC 3161 over HTTP: the query in, `openssl ts -reply` out."""
    config = ""
    requests = 0

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "query"), "wb") as f:
                f.write(query)
            result = subprocess.run(["openssl", "ts", "-reply", "-config", self.config, "-queryfile",
                                     os.path.join(folder, "query"), "-out", os.path.join(folder, "reply")],
                                    capture_output=True)
            if result.returncode != 0:
                self.send_error(500, result.stderr.decode(errors="replace"))
                return
            with open(os.path.join(folder, "reply"), "rb") as f:
                reply = f.read()
        type(self).requests += 1
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Distinctive, with a blank, new on every run: searched for below.
        cls.secret = secrets.token_hex(12)
        cls.password = "trevalo " + cls.secret
        cls.pki = os.path.join(WORK, "pki")
        make_pki(cls.pki, cls.password)
        TimestampAuthority.config = os.path.join(cls.pki, "tsa.cnf")
        cls.tsa = http.server.HTTPServer(("127.0.0.1", 0), TimestampAuthority)
        threading.Thread(target=cls.tsa.serve_forever, daemon=True).start()
        cls.tsa_url = "http://127.0.0.1:%d/" % cls.tsa.server_address[1]
        # openssl and osslsigncode go through stand-ins that write down their
        # command lines, which ps would show anyone, before running the real ones.
        cls.commands = os.path.join(WORK, "commands.log")
        cls.bin = os.path.join(WORK, "recording-bin")
        os.makedirs(cls.bin)
        for tool in ("openssl", "osslsigncode"):
            with open(os.path.join(cls.bin, tool), "w") as f:
                f.write('#!/bin/sh\nprintf "%%s\\n" "%s $*" >>"%s"\nexec "%s" "$@"\n'
                        % (tool, cls.commands, shutil.which(tool)))
            os.chmod(os.path.join(cls.bin, tool), 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.shutdown()
        cls.tsa.server_close()

    def file(self, name):
        return os.path.join(self.pki, name)

    def sign_build(self, cert="", key="", password_file="", timestamp_url="", password=None, target="TREVALO-Setup",
                   tree=TREE_B, build=BUILD_B):
        """Reconfigures a build (the second one unless told) with these
        settings and builds `target` afresh; the configure and build output,
        joined."""
        options = ["-DTREVALO_SIGN_CERT=" + cert, "-DTREVALO_SIGN_KEY=" + key,
                   "-DTREVALO_SIGN_PASSWORD_FILE=" + password_file, "-DTREVALO_SIGN_TIMESTAMP_URL=" + timestamp_url]
        env = clean_environment(SOURCE_DATE_EPOCH=EPOCH, PATH=self.bin + os.pathsep + os.environ["PATH"])
        if password is not None:
            env["TREVALO_SIGN_PASSWORD"] = password
        result = configure(tree, build, options, env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        output = result.stdout + result.stderr
        # A fresh link of the installer and the demo programs, so every
        # signing step runs whatever ran before.
        for name in (INSTALLER, "demo/TREVALO.exe", "demo/Uninstall.exe"):
            if os.path.exists(os.path.join(build, name)):
                os.remove(os.path.join(build, name))
        if os.path.exists(self.commands):
            os.remove(self.commands)
        result = build_target(build, target, env)
        self.assert_secret_kept(output + result.stdout + result.stderr, build)
        return result.returncode, output + result.stdout + result.stderr

    def installer(self):
        return os.path.join(BUILD_B, INSTALLER)

    def recorded_commands(self):
        if not os.path.exists(self.commands):
            return ""
        with open(self.commands) as f:
            return f.read()

    def assert_secret_kept(self, output, build=BUILD_B):
        for where, text in (("the output", output), ("a command line", self.recorded_commands())):
            lines = [line.replace(self.secret, "<password>") for line in text.splitlines() if self.secret in line]
            self.assertFalse(lines, "the password shows in %s:\n%s" % (where, "\n".join(lines)))
        for root, _, files in os.walk(build):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    found = self.secret.encode() in f.read()
                self.assertFalse(found, "the password is stored in " + os.path.join(root, name))

    def verify(self, ca, tsa_ca=None, path=None):
        command = ["osslsigncode", "verify", "-CAfile", self.file(ca)]
        if tsa_ca:
            command += ["-TSA-CAfile", self.file(tsa_ca)]
        return run(command + ["-in", path or self.installer()])

    def installed_programs(self):
        """The payload's TREVALO.exe and Uninstall.exe, taken out of the
        signed installer: the bytes an install puts on disk."""
        files = payload_files(pe_resources(self.installer()))
        folder = os.path.join(WORK, "installed")
        os.makedirs(folder, exist_ok=True)
        paths = []
        for name in ("TREVALO.EXE", "UNINSTALL.EXE"):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(files[name])
            paths.append(path)
        return paths

    def assert_installed_programs_verify(self, ca, tsa_ca=None):
        # Signed before they were embedded, with the installer's settings.
        for path in self.installed_programs():
            with self.subTest(os.path.basename(path)):
                result = self.verify(ca, tsa_ca, path)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Signature verification: ok", result.stdout)
                self.assertIn("Signing time: " + EPOCH_TEXT, result.stdout)
                self.assertIn("Subject: /CN=TREVALO test signer", result.stdout)
                if tsa_ca:
                    self.assertIn("Timestamp Server Signature verification: ok", result.stdout)
                # The check is real: another CA does not vouch for the signer.
                result = self.verify("other-ca.crt", tsa_ca, path)
                self.assertNotEqual(result.returncode, 0, result.stdout)

    def strip_signature(self, path):
        stripped = os.path.join(WORK, "unsigned-" + os.path.basename(path))
        if os.path.exists(stripped):
            os.remove(stripped)
        result = run(["osslsigncode", "remove-signature", "-in", path, "-out", stripped])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return stripped

    def assert_only_signature_added(self):
        # Without their signatures the demo programs are the unsigned build's,
        # byte for byte; the installer differs from the unsigned one only in
        # carrying those signed programs.
        signed = {}
        for name in ("demo/TREVALO.exe", "demo/Uninstall.exe"):
            path = os.path.join(BUILD_B, name)
            with open(self.strip_signature(path), "rb") as f:
                stripped = f.read()
            with open(os.path.join(builds["b"]["kept"], name), "rb") as f:
                unsigned = f.read()
            # osslsigncode pads a file to 8 bytes before the signature and
            # keeps that padding, and a new PE checksum, when it removes it.
            padding = stripped[len(unsigned):]
            self.assertLess(len(padding), 8, name)
            self.assertEqual(padding, bytes(len(padding)), name)
            checksum = int.from_bytes(unsigned[0x3c:0x40], "little") + 24 + 64
            self.assertEqual(stripped[:checksum] + stripped[checksum + 4:len(unsigned)],
                             unsigned[:checksum] + unsigned[checksum + 4:], name)
            with open(path, "rb") as f:
                signed[os.path.basename(name).upper()] = f.read()
        stripped = self.strip_signature(self.installer())
        with open(stripped, "rb") as f:
            ours = f.read()
        with open(os.path.join(builds["b"]["kept"], INSTALLER), "rb") as f:
            unsigned = f.read()
        ours_sections, unsigned_sections = pe_sections(ours), pe_sections(unsigned)
        self.assertEqual(sorted(ours_sections), sorted(unsigned_sections))
        for name in ours_sections:
            if name != ".rsrc":
                self.assertEqual(ours_sections[name][1], unsigned_sections[name][1], name)
        resources = pe_resources(stripped)
        before = pe_resources(os.path.join(builds["b"]["kept"], INSTALLER))
        self.assertEqual(sorted(resources), sorted(before))
        for key, data in resources.items():
            if key[0] != "#10":
                self.assertEqual(data, before[key], key)
        # The payload is compressed: compared as the files an install writes.
        files, files_before = payload_files(resources), payload_files(before)
        self.assertEqual(sorted(files), sorted(files_before))
        for name, data in files.items():
            self.assertEqual(data, signed.get(name, files_before[name]), name)
        self.assertEqual(sorted(signed), ["TREVALO.EXE", "UNINSTALL.EXE"])

    def test_pkcs12_with_password_file_and_timestamp(self):
        requests = TimestampAuthority.requests
        code, output = self.sign_build(cert=self.file("signer.p12"), password_file=self.file("password"),
                                       timestamp_url=self.tsa_url, target="dist")
        self.assertEqual(code, 0, output)
        self.assertIn("Signed %s (SHA-256) as CN = TREVALO test signer, timestamp from %s" % (INSTALLER, self.tsa_url),
                      output)
        # One timestamp each: the demo TREVALO.exe and Uninstall.exe, then the installer.
        self.assertEqual(TimestampAuthority.requests, requests + 3)
        self.assertIn("osslsigncode sign -pkcs12 %s" % self.file("signer.p12"), self.recorded_commands())

        result = self.verify("ca.crt", tsa_ca="ca.crt")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Message digest algorithm  : SHA256", result.stdout)
        self.assertIn("Signing time: " + EPOCH_TEXT, result.stdout)
        self.assertIn("Subject: /CN=TREVALO test signer", result.stdout)
        self.assertIn("Timestamp Server Signature verification: ok", result.stdout)
        self.assertIn("Signature verification: ok", result.stdout)
        # The check is real: another CA does not vouch for the signer.
        result = self.verify("other-ca.crt", tsa_ca="ca.crt")
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assert_installed_programs_verify("ca.crt", tsa_ca="ca.crt")

        self.assert_only_signature_added()
        # dist/ got the signed file and its sum.
        dist = os.path.join(TREE_B, "dist")
        signed = sha256(self.installer())
        self.assertEqual(sha256(os.path.join(dist, INSTALLER)), signed)
        with open(os.path.join(dist, INSTALLER + ".sha256")) as f:
            self.assertEqual(f.read(), "%s  %s\n" % (signed, INSTALLER))

    def test_pem_key_with_password_from_environment(self):
        code, output = self.sign_build(cert=self.file("signer.crt"), key=self.file("signer-encrypted.key"),
                                       password=self.password)
        self.assertEqual(code, 0, output)
        result = self.verify("ca.crt")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Signing time: " + EPOCH_TEXT, result.stdout)
        self.assertIn("Signature verification: ok", result.stdout)
        self.assertIn("Timestamp is not available", result.stdout)
        self.assertIn("osslsigncode sign -certs %s -key %s" % (self.file("signer.crt"), self.file("signer-encrypted.key")),
                      self.recorded_commands())
        self.assert_installed_programs_verify("ca.crt")
        self.assert_only_signature_added()
        # With the same epoch, signing again (programs and installer, each
        # linked afresh) gives the same bytes.
        first = sha256(self.installer())
        code, output = self.sign_build(cert=self.file("signer.crt"), key=self.file("signer-encrypted.key"),
                                       password=self.password)
        self.assertEqual(code, 0, output)
        self.assertEqual(sha256(self.installer()), first)
        # So does the first build, in its other folder and time zone.
        code, output = self.sign_build(cert=self.file("signer.crt"), key=self.file("signer-encrypted.key"),
                                       password=self.password, tree=TREE_A, build=BUILD_A)
        self.assertEqual(code, 0, output)
        self.assertEqual(sha256(os.path.join(BUILD_A, INSTALLER)), first)
        # Signing off again for the first build, which the dist test uses.
        result = configure(TREE_A, BUILD_A, ["-DTREVALO_SIGN_CERT=", "-DTREVALO_SIGN_KEY=",
                                             "-DTREVALO_SIGN_PASSWORD_FILE=", "-DTREVALO_SIGN_TIMESTAMP_URL="])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_signing_problems_fail_the_build_and_name_the_cause(self):
        missing = os.path.join(self.pki, "missing")
        p12 = self.file("signer.p12")
        pem = self.file("signer.crt")
        key = self.file("signer-encrypted.key")
        unreachable = "http://127.0.0.1:%d/" % closed_port()
        cases = [
            ("wrong password in the environment", dict(cert=p12, password="not " + self.password),
             "the password from the TREVALO_SIGN_PASSWORD environment variable does not open "
             "the PKCS#12 file %s (TREVALO_SIGN_CERT)" % p12),
            ("wrong password in the file", dict(cert=pem, key=key, password_file=self.file("wrong-password")),
             "the password from %s (TREVALO_SIGN_PASSWORD_FILE) does not open the key in %s (TREVALO_SIGN_KEY)"
             % (self.file("wrong-password"), key)),
            ("no password", dict(cert=pem, key=key),
             "the key in %s (TREVALO_SIGN_KEY) needs a password" % key),
            ("missing key", dict(cert=pem, key=missing + ".key", password=self.password),
             "the key file %s.key (TREVALO_SIGN_KEY) does not exist" % missing),
            ("missing PKCS#12 file", dict(cert=missing + ".p12", password=self.password),
             "the PKCS#12 file %s.p12 (TREVALO_SIGN_CERT) does not exist" % missing),
            ("missing certificate", dict(cert=missing + ".crt", key=key, password=self.password),
             "the certificate file %s.crt (TREVALO_SIGN_CERT) does not exist" % missing),
            ("missing password file", dict(cert=p12, password_file=missing + ".txt"),
             "the password file %s.txt (TREVALO_SIGN_PASSWORD_FILE) does not exist" % missing),
            ("key of another certificate", dict(cert=self.file("other.crt"), key=key, password=self.password),
             "the key in %s (TREVALO_SIGN_KEY) does not belong to the certificate in %s (TREVALO_SIGN_CERT)"
             % (key, self.file("other.crt"))),
            ("PEM certificate without its key", dict(cert=pem, password=self.password),
             "%s (TREVALO_SIGN_CERT) is a PEM certificate: name its private key with TREVALO_SIGN_KEY" % pem),
            ("timestamp server down", dict(cert=p12, password=self.password, timestamp_url=unreachable),
             "the timestamp server %s (TREVALO_SIGN_TIMESTAMP_URL) gave no timestamp" % unreachable),
        ]
        for label, settings, message in cases:
            with self.subTest(label):
                code, output = self.sign_build(**settings)
                self.assertNotEqual(code, 0, output)
                # The first program signed fails: a demo program, signed
                # before the installer embeds it.
                failed = re.findall(r"Signing (\S+) failed: " + re.escape(message), flat(output))
                self.assertTrue(failed, output)
                # Nothing unsigned is left to ship by mistake.
                for name in failed:
                    self.assertIn(name, ("TREVALO.exe", "Uninstall.exe", INSTALLER))
                    folder = BUILD_B if name == INSTALLER else os.path.join(BUILD_B, "demo")
                    self.assertFalse(os.path.exists(os.path.join(folder, name)), name)
                self.assertFalse(os.path.exists(self.installer()))

    def test_configure_refuses_unsafe_or_incomplete_settings(self):
        cases = [
            ("password given to CMake",
             ["-DTREVALO_SIGN_CERT=" + self.file("signer.p12"), "-DTREVALO_SIGN_PASSWORD=" + self.password],
             "TREVALO_SIGN_PASSWORD must not be given to CMake: it would be stored in CMakeCache.txt"),
            ("key without certificate",
             ["-DTREVALO_SIGN_CERT=", "-DTREVALO_SIGN_KEY=" + self.file("signer.key")],
             "TREVALO_SIGN_KEY is set but TREVALO_SIGN_CERT is not"),
        ]
        for label, options, message in cases:
            with self.subTest(label):
                result = configure(TREE_B, BUILD_B, ["-DTREVALO_SIGN_KEY=", "-DTREVALO_SIGN_PASSWORD_FILE=",
                                                     "-DTREVALO_SIGN_TIMESTAMP_URL="] + options)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, flat(result.stderr))
                self.assert_secret_kept(result.stdout + result.stderr)
        # A relative name from the environment would depend on the build step's folder.
        result = configure(TREE_B, BUILD_B, ["-DTREVALO_SIGN_CERT=", "-DTREVALO_SIGN_KEY="],
                           clean_environment(TREVALO_SIGN_CERT="signer.p12"))
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("The environment variable TREVALO_SIGN_CERT must name an absolute path, not signer.p12",
                      flat(result.stderr))


def exit_with(result):
    """Exit code for CTest: 77 ("Not Run") when a test skipped and none failed."""
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if result.skipped else 0)


if __name__ == "__main__":
    exit_with(unittest.main(verbosity=2, exit=False).result)
