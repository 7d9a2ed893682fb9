#!/usr/bin/python3
"""The real runtime killed at many points of every write it makes.

Each write operation (a new UFO, a UFO replaced, a font imported, a single UFO turned into a
family, a project duplicated) runs under strace, which kills the runtime at the N-th call of one
system call (counted, never timed), for a spread of N over the calls the operation makes. After
each kill the destination holds the old project or the new one, whole, as fontTools' ufoLib
reads it; after the next run in that folder no staging folder or temporary file is left.
"""

import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

from fontTools import ufoLib
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

RUNTIME = os.environ["KAVLO_LOCAL"]
# strace ends itself with the signal that killed the runtime.
KILLED = (-9, 128 + 9)
# The calls at which a write can be caught half-way: creating folders and files, writing,
# flushing, and the renames that place the result.
CALLS = ["mkdir", "openat", "write", "fsync", "syncfs", "renameat2", "rename", "unlinkat"]
# Calls that a copy of a project makes and a start does not, so that each kill falls inside it.
COPY_CALLS = ["mkdir", "copy_file_range", "sendfile", "syncfs", "renameat2"]
PREFIX = "Kavlo local prototype: "


def kill_points():
    """1, 2, 3, 5, 8, …: every early call and a spread of the later ones."""
    a, b = 1, 2
    yield a
    while True:
        yield b
        a, b = b, a + b


def start(args, kill=None, **kwargs):
    """The runtime, under strace when `kill` names a call and the count at which it dies."""
    command = [RUNTIME, *args, "--port", "0", "--parent-stdin"]
    if kill:
        call, n = kill
        # The leak checker of a sanitizer build cannot run under a tracer.
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                   "-e", f"trace={call}", "-e", f"inject={call}:signal=KILL:when={n}",
                   *command]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            **kwargs)


def run_to_end(args, kill=None):
    """Runs a session that ends as soon as it has started; its exit status."""
    process = start(args, kill, stdin=subprocess.DEVNULL)
    process.communicate(timeout=120)
    return process.returncode


def glyph_names(path):
    """Every glyph of every layer, read whole; the default layer's names."""
    reader = ufoLib.UFOReader(path, validate=True)
    for layer in reader.getLayerNames():
        glyph_set = reader.getGlyphSet(layer)
        for name in glyph_set.keys():
            glyph_set.readGlyph(name, type("Glyph", (), {})())
    return set(reader.getGlyphSet().keys())


def leftovers(folder):
    return sorted(name for name in os.listdir(folder)
                  if ".kavlo-" in name and name.startswith("."))


def request(url, method, body, revision):
    """The status of a JSON call made with `revision` in If-Match."""
    sent = urllib.request.Request(url, method=method, data=json.dumps(body).encode(),
                                  headers={"Content-Type": "application/json",
                                           "If-Match": f'"{revision}"'})
    with urllib.request.urlopen(sent, timeout=60) as answer:
        return answer.status


def tiny_font(path):
    builder = FontBuilder(1000, isTTF=True)
    names = [".notdef", "A", "B", "C", "D", "E", "F"]
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({ord(n): n for n in names[1:]})
    glyphs = {}
    for index, name in enumerate(names):
        pen = TTGlyphPen(None)
        pen.moveTo((0, 0))
        pen.lineTo((100 + index * 10, 0))
        pen.lineTo((100, 700))
        pen.closePath()
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({n: (500, 0) for n in names})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Tiny", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    builder.save(path)


def mtime_token(path):
    return str(os.stat(path).st_mtime_ns)


class CrashConsistency(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kavlo-crash-")
        self.font = os.path.join(self.home, "Tiny.ttf")
        tiny_font(self.font)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def fresh_folder(self, name):
        folder = os.path.join(self.home, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def make_ufo(self, path, charset):
        self.assertEqual(run_to_end(["--charset", charset, "--project", path]), 0)
        return glyph_names(path)

    def create_beside(self, folder):
        """A next run that works in `folder`: it creates another project there."""
        other = os.path.join(folder, "Other.ufo")
        shutil.rmtree(other, ignore_errors=True)
        self.make_ufo(other, "greek")

    def kill_everywhere(self, operation, check, calls=CALLS):
        """Runs `operation((call, n))` for each call and kill point until a run ends by itself;
        `check()` judges the folder after every kill."""
        kills = 0
        for call in calls:
            for n in kill_points():
                status = operation((call, n))
                if status not in KILLED:
                    self.assertEqual(status, 0, f"{call} #{n}")
                    break
                kills += 1
                with self.subTest(call=call, n=n):
                    check()
        self.assertGreater(kills, 0)

    def check_old_or_new(self, folder, path, old, new, next_run):
        names = glyph_names(path) if os.path.exists(path) else None
        self.assertIn(names, (old, new))
        next_run()
        self.assertEqual(leftovers(folder), [])

    def test_a_new_ufo_is_there_whole_or_not_at_all(self):
        reference = self.make_ufo(os.path.join(self.fresh_folder("reference"), "R.ufo"), "greek")
        folder = self.fresh_folder("new")
        target = os.path.join(folder, "New.ufo")

        def operation(kill):
            shutil.rmtree(target, ignore_errors=True)
            return run_to_end(["--destination", "new", "--charset", "greek", "--project", target],
                              kill)

        # The next run creates another project in the same folder.
        self.kill_everywhere(operation, lambda: self.check_old_or_new(
            folder, target, None, reference,
            lambda: self.create_beside(folder)))

    def test_a_replaced_ufo_is_the_old_or_the_new(self):
        folder = self.fresh_folder("replace")
        target = os.path.join(folder, "Sans.ufo")
        old = self.make_ufo(target, "basic-latin")
        new = self.make_ufo(os.path.join(self.fresh_folder("reference"), "R.ufo"), "greek")

        def operation(kill):
            if glyph_names(target) != old:
                shutil.rmtree(target)
                self.make_ufo(target, "basic-latin")
            return run_to_end(["--destination", mtime_token(target), "--charset", "greek",
                               "--project", target], kill)

        # The next run opens the project that is there.
        self.kill_everywhere(operation, lambda: self.check_old_or_new(
            folder, target, old, new,
            lambda: self.assertEqual(
                run_to_end(["--open-existing", "--project", target]), 0)))

    def test_an_import_is_there_whole_or_not_at_all(self):
        folder = self.fresh_folder("import")
        target = os.path.join(folder, "Tiny.ufo")
        expected = {".notdef", "A", "B", "C", "D", "E", "F"}

        def operation(kill):
            shutil.rmtree(target, ignore_errors=True)
            return run_to_end(["--destination", "new", "--import-file", self.font,
                               "--project", target], kill)

        self.kill_everywhere(operation, lambda: self.check_old_or_new(
            folder, target, None, expected,
            lambda: self.create_beside(folder)))

    def call_under_kill(self, kill, source, send, env=None):
        """Starts a session for `source`, makes the calls `send(address)` makes as the page would,
        and ends it; the exit status."""
        runtime = start(["--open-existing", "--project", source], kill,
                        stdin=subprocess.PIPE, env=env)
        line = runtime.stdout.readline().decode()
        runtime.stdout.close()
        if line.startswith(PREFIX):
            try:
                send(line[len(PREFIX):].strip())
            except (OSError, http.client.HTTPException):
                pass  # killed before it answered
        runtime.stdin.close()
        runtime.wait(timeout=60)
        return runtime.returncode

    def post_under_kill(self, kill, source, path, body, env):
        def send(address):
            with urllib.request.urlopen(address + "api/project", timeout=60) as answer:
                revision = json.load(answer)["revision"]
            self.assertEqual(request(address + path, "POST", body, revision), 200)
        return self.call_under_kill(kill, source, send, env)

    def session(self):
        folder = self.fresh_folder("session")
        return folder, dict(os.environ, KAVLO_FAMILY_DESTINATION=os.path.join(folder, "family"))

    def test_a_new_family_is_there_whole_or_not_at_all(self):
        folder = self.fresh_folder("family")
        source = os.path.join(folder, "Sans.ufo")
        names = self.make_ufo(source, "greek")
        family = os.path.join(folder, "Sans Family")
        session, env = self.session()
        with open(os.path.join(session, "family"), "w") as chosen:
            chosen.write(family)

        def operation(kill):
            shutil.rmtree(family, ignore_errors=True)
            return self.post_under_kill(kill, source, "api/family", {}, env)

        def check():
            if os.path.exists(family):
                self.assertEqual(glyph_names(os.path.join(family, "Sans.ufo")), names)
                self.assertEqual(run_to_end(["--open-existing", "--project",
                                             os.path.join(family, "Sans Family.designspace")]), 0)
            self.create_beside(folder)
            self.assertEqual(leftovers(folder), [])

        self.kill_everywhere(operation, check, COPY_CALLS)

    def test_a_duplicate_is_there_whole_or_not_at_all(self):
        folder = self.fresh_folder("duplicate")
        source = os.path.join(folder, "Sans.ufo")
        names = self.make_ufo(source, "greek")
        copy = os.path.join(folder, "Copy.ufo")
        session, env = self.session()
        with open(os.path.join(session, "duplicate-Ab3xY9"), "w") as ticket:
            ticket.write(copy)

        def operation(kill):
            shutil.rmtree(copy, ignore_errors=True)
            return self.post_under_kill(kill, source, "api/duplicate",
                                        {"ticket": "duplicate-Ab3xY9"}, env)

        self.kill_everywhere(operation, lambda: self.check_old_or_new(
            folder, copy, None, names, lambda: self.create_beside(folder)), COPY_CALLS)

    def test_a_saved_glyph_is_the_old_or_the_new(self):
        folder = self.fresh_folder("glyph")
        target = os.path.join(folder, "Sans.ufo")
        self.make_ufo(target, "basic-latin")
        glyphs = os.path.join(target, "glyphs")
        listing = sorted(os.listdir(glyphs))
        glif = os.path.join(glyphs, "A_.glif")
        with open(glif, "rb") as file:
            old = file.read()

        def save(address):
            with urllib.request.urlopen(address + "api/glyph?name=A", timeout=60) as answer:
                glyph = json.load(answer)
            glyph["width"] += 7
            self.assertEqual(request(address + "api/glyph?name=A", "PUT", glyph,
                                     glyph["revision"]), 200)

        self.assertEqual(self.call_under_kill(None, target, save), 0)
        with open(glif, "rb") as file:
            new = file.read()
        self.assertNotEqual(new, old)

        def operation(kill):
            with open(glif, "wb") as file:
                file.write(old)
            return self.call_under_kill(kill, target, save)

        def check():
            with open(glif, "rb") as file:
                self.assertIn(file.read(), (old, new))
            # The next start in that folder clears what the killed save left.
            self.assertEqual(run_to_end(["--open-existing", "--project", target]), 0)
            self.assertEqual(sorted(os.listdir(glyphs)), listing)

        # A start makes no fsync and no rename, so every kill of those falls inside the save:
        # between the temporary file's write and its rename, and after the rename.
        self.kill_everywhere(operation, check, ["fsync", "rename", "write", "openat"])


if __name__ == "__main__":
    unittest.main(verbosity=1)
