#!/usr/bin/env python3
"""The font API of kavlo-local on a generated 2,500-glyph master: the glyph list plus every
outline (what the overview draws), one glyph saved to durable storage, and how long an edit by
another program takes to reach a waiting /api/changes. Each call's wall time ends when its last
byte has arrived (the script's own JSON parsing is left out); the runtime's CPU time over the
same span, summed over its threads, is the figure a busy machine disturbs least. Prints figures;
asserts nothing.

    python3 bench/font_api.py build/share/kavlo/local-runtime/kavlo-local/kavlo-local [runs]
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

GLYPHS = 2500
PLIST_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST '
              '1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">\n')


def plist_dict(entries):
    body = "".join(f"\t<key>{key}</key>\n\t{value}\n" for key, value in entries)
    return PLIST_HEAD + "<dict>\n" + body + "</dict>\n</plist>\n"


def glif(index):
    """A glyph of two contours of 16 curve segments (about 100 points), a third with a component."""
    name = f"g{index:04d}"
    lines = [f'<?xml version="1.0" encoding="UTF-8"?>\n<glyph name="{name}" format="2">',
             '  <advance width="600"/>', f'  <unicode hex="{0x4E00 + index:04X}"/>',
             '  <anchor x="300" y="700" name="top"/>', "  <outline>"]
    if index % 3 == 0 and index > 0:
        lines.append(f'    <component base="g{index - 1:04d}" xOffset="10"/>')
    for radius in (300, 200):
        lines.append("    <contour>")
        for step in range(16):
            x, y = 300 + radius * (step % 4), 350 + radius * (step // 4)
            lines.append(f'      <point x="{x + 10}" y="{y}"/>')
            lines.append(f'      <point x="{x + 20}" y="{y + 5}"/>')
            lines.append(f'      <point x="{x + 30}" y="{y + 10}" type="curve" smooth="yes"/>')
        lines.append("    </contour>")
    lines += ["  </outline>", "</glyph>", ""]
    return name, "\n".join(lines)


def make_ufo(folder):
    ufo = os.path.join(folder, "Bench.ufo")
    os.makedirs(os.path.join(ufo, "glyphs"))
    contents, order = [], []
    for index in range(GLYPHS):
        name, text = glif(index)
        with open(os.path.join(ufo, "glyphs", name + ".glif"), "w") as file:
            file.write(text)
        contents.append((name, f"<string>{name}.glif</string>"))
        order.append(f"<string>{name}</string>")
    files = {
        "metainfo.plist": plist_dict([("creator", "<string>bench</string>"),
                                      ("formatVersion", "<integer>3</integer>")]),
        "fontinfo.plist": plist_dict([("familyName", "<string>Bench</string>"),
                                      ("unitsPerEm", "<integer>1000</integer>")]),
        "layercontents.plist": PLIST_HEAD + "<array>\n\t<array>\n\t\t<string>public.default</string>"
                               "\n\t\t<string>glyphs</string>\n\t</array>\n</array>\n</plist>\n",
        "lib.plist": plist_dict([("public.glyphOrder", "<array>" + "".join(order) + "</array>")]),
        "glyphs/contents.plist": plist_dict(contents),
    }
    for path, text in files.items():
        with open(os.path.join(ufo, path), "w") as file:
            file.write(text)
    return ufo


def fetch(address, path, method="GET", body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(address + path, data=data, method=method, headers=headers or {})
    with urllib.request.urlopen(request, timeout=60) as response:
        return response.read()


def call(address, path, method="GET", body=None, headers=None):
    return json.loads(fetch(address, path, method, body, headers))


def cpu_ms(pid):
    """The CPU time the process's threads have had so far."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as file:
                total += int(file.read().split()[0])
        except OSError:
            pass  # a thread that has just ended
    return total / 1e6


def durable_write(folder, name, data):
    """What one save must do at the least, done by the script: the whole file written beside its
    target, synced, renamed over it, and the folder synced."""
    temporary = os.path.join(folder, "." + name + ".new")
    with open(temporary, "wb") as file:
        file.write(data)
        file.flush()
        os.fsync(file.fileno())
    os.rename(temporary, os.path.join(folder, name))
    handle = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(handle)
    finally:
        os.close(handle)


def timed(action, pid=None):
    """The wall time of `action`, the runtime's CPU time over it (when `pid` is given), and what
    it returned."""
    cpu = cpu_ms(pid) if pid else 0
    start = time.perf_counter()
    result = action()
    wall = (time.perf_counter() - start) * 1000
    return wall, (cpu_ms(pid) - cpu if pid else 0), result


def main():
    runtime = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    folder = tempfile.mkdtemp(prefix="kavlo-font-api-bench-")
    try:
        ufo = make_ufo(folder)
        scratch = os.path.join(folder, "scratch")
        os.makedirs(scratch)
        child = subprocess.Popen([runtime, "--open-existing", "--project", ufo, "--port", "0",
                                  "--parent-stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        opened, _, line = timed(child.stdout.readline)
        address = line.decode().split(": ", 1)[1].strip()
        figures = {"list + outlines, first after opening": [], "list + outlines": [], "glyph save": [],
                   "the same durable write by the script": [], "external change notice": []}
        cpu = {"list + outlines, first after opening": [], "list + outlines": [], "glyph save": [],
               "glyph save and the watcher's look at it": [], "external change notice": []}
        for run in range(runs):
            def overview():
                fetch(address, "api/glyphs")
                return fetch(address, "api/outlines")
            elapsed, spent, answer = timed(overview, child.pid)
            outlines = json.loads(answer)
            # The first answer makes every glyph's text; the later ones join what was kept.
            label = "list + outlines" if run else "list + outlines, first after opening"
            figures.setdefault(label, []).append(elapsed)
            cpu.setdefault(label, []).append(spent)

            glyph = outlines["glyphs"][run]
            save_started = cpu_ms(child.pid)
            glyph["width"] = 600 + run + 1
            elapsed, spent, _ = timed(lambda: fetch(address, "api/glyph?name=" + glyph["name"], "PUT",
                                                    glyph, {"If-Match": glyph["revision"]}),
                                      child.pid)
            figures["glyph save"].append(elapsed)
            cpu["glyph save"].append(spent)
            # The floor under the save: the same file made durable on the same file system.
            with open(os.path.join(ufo, "glyphs", glyph["name"] + ".glif"), "rb") as file:
                data = file.read()
            elapsed, _, _ = timed(lambda: durable_write(scratch, glyph["name"] + ".glif", data))
            figures["the same durable write by the script"].append(elapsed)

            since = call(address, "api/changes")["seq"]
            name = outlines["glyphs"][GLYPHS - 1 - run]["name"]
            path = os.path.join(ufo, "glyphs", name + ".glif")
            with open(path) as file:
                text = file.read().replace('<advance width="600"/>', f'<advance width="{700 + run}"/>')

            def edit():
                # The poll below is waiting by then, and the watcher has passed the save's own
                # events, whose coalescing would otherwise shorten this wait.
                time.sleep(0.3)
                edit.at = time.perf_counter()
                edit.cpu = cpu_ms(child.pid)
                with open(path + ".new", "w") as file:
                    file.write(text)
                os.rename(path + ".new", path)
            writer = threading.Thread(target=edit)
            writer.start()
            while True:
                answer = call(address, f"api/changes?since={since}")
                since = answer["seq"]
                if any(name in change.get("names", []) for change in answer["changes"]):
                    break
            figures["external change notice"].append((time.perf_counter() - edit.at) * 1000)
            cpu["external change notice"].append(cpu_ms(child.pid) - edit.cpu)
            cpu["glyph save and the watcher's look at it"].append(edit.cpu - save_started)
            writer.join()
        child.stdin.close()
        child.wait(timeout=10)
        print(f"kavlo-local, {GLYPHS} glyphs (about 100 points each), {runs} runs; open took "
              f"{opened:.0f} ms")
        for label in {**figures, **cpu}:
            parts = []
            if figures.get(label):
                values = figures[label]
                parts.append(f"median {statistics.median(values):.1f} ms, max {max(values):.1f} ms")
            if cpu.get(label):
                parts.append(f"runtime CPU median {statistics.median(cpu[label]):.1f} ms")
            print(f"  {label}: " + "; ".join(parts))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
