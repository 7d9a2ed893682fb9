#!/usr/bin/env python3
"""How long kavlo-local takes to import a font into a new UFO (to its announced address), to
list the glyphs, and to export each format, with the runtime's peak memory; then what layout
costs on export: the imported UFO exported bare (no kerning, anchors or features.fea), with its
kerning, and with its kerning plus mark anchors (a "_top" and a "top" on every combining mark,
a "top" on every other drawn glyph) and a features.fea of single substitutions (every glyph by
the next) and ligatures (every pair of the first hundred glyphs). Prints figures; asserts
nothing.

    python3 bench/font_round_trip.py build/share/kavlo/local-runtime/kavlo-local/kavlo-local \
        [font] [runs]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

FORMATS = ["zip", "ttf", "otf", "woff", "woff2"]
LAYOUT_FORMATS = ["otf", "ttf"]
LAYOUTS = ["bare", "kerning", "kerning + marks + features"]


def timed(action):
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def call(url, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method="GET" if body is None else "POST")
    with urllib.request.urlopen(request, timeout=600) as response:
        return response.read()


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def export_times(runtime, ufo):
    child = subprocess.Popen([runtime, "--open-existing", "--project", ufo, "--port", "0",
                              "--parent-stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        address = child.stdout.readline().decode().split(": ", 1)[1].strip()
        figures = {}
        for format in LAYOUT_FORMATS:
            def export():
                token = json.loads(call(address + "api/export", {"format": format}))["token"]
                return call(address + "api/download/" + token)
            figures[format], _ = timed(export)
        return figures
    finally:
        child.stdin.close()
        child.wait(timeout=10)


def glyph_files(ufo):
    folder = os.path.join(ufo, "glyphs")
    return [os.path.join(folder, name) for name in sorted(os.listdir(folder))
            if name.endswith(".glif")]


def strip_layout(ufo):
    for name in ("kerning.plist", "groups.plist", "features.fea"):
        if os.path.exists(os.path.join(ufo, name)):
            os.remove(os.path.join(ufo, name))
    for path in glyph_files(ufo):
        with open(path) as file:
            text = file.read()
        with open(path, "w") as file:
            file.write(re.sub(r"\s*<anchor [^>]*/>", "", text))


def add_marks_and_features(ufo):
    names = []
    for path in glyph_files(ufo):
        with open(path) as file:
            text = file.read()
        name = re.search(r'<glyph name="([^"]+)"', text).group(1)
        names.append(name)
        if "<contour" not in text and "<component" not in text:
            continue
        width = re.search(r'<advance [^>]*width="([-0-9.]+)"', text)
        x = float(width.group(1)) / 2 if width else 250
        codes = [int(code, 16) for code in re.findall(r'<unicode hex="([0-9A-Fa-f]+)"', text)]
        anchors = f'<anchor x="{x}" y="700" name="top"/>'
        if any(0x300 <= code <= 0x36F for code in codes):
            anchors = f'<anchor x="{x}" y="500" name="_top"/><anchor x="{x}" y="800" name="top"/>'
        with open(path, "w") as file:
            file.write(text.replace("</glyph>", anchors + "\n</glyph>"))
    safe = [name for name in names if re.fullmatch(r"[A-Za-z_][A-Za-z0-9._]*", name)]
    singles = "".join(f"  sub {a} by {b};\n" for a, b in zip(safe, safe[1:]))
    firsts = safe[:100]
    ligatures = "".join(f"  sub {a} {b} by {firsts[0]};\n" for a in firsts for b in firsts)
    with open(os.path.join(ufo, "features.fea"), "w") as file:
        file.write(f"languagesystem DFLT dflt;\nfeature ss01 {{\n{singles}}} ss01;\n"
                   f"feature liga {{\n{ligatures}}} liga;\n")


def layout_costs(runtime, ufo, folder):
    """Each layout's export times, from copies of the imported UFO."""
    copies = {}
    for layout in LAYOUTS:
        copy = os.path.join(folder, layout.replace(" ", "").replace("+", "-") + ".ufo")
        shutil.copytree(ufo, copy)
        if layout == "bare":
            strip_layout(copy)
        elif layout != "kerning":
            add_marks_and_features(copy)
        copies[layout] = copy
    return {layout: export_times(runtime, copy) for layout, copy in copies.items()}


def one_run(runtime, font):
    folder = tempfile.mkdtemp(prefix="kavlo-font-bench-")
    try:
        ufo = os.path.join(folder, "Bench.ufo")
        args = [runtime, "--destination", "new", "--import-file", font, "--project", ufo,
                "--port", "0", "--parent-stdin"]
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        seconds, line = timed(child.stdout.readline)
        figures = {"import": seconds}
        address = line.decode().split(": ", 1)[1].strip()
        figures["glyphs"], listed = timed(lambda: json.loads(call(address + "api/glyphs")))
        for format in FORMATS:
            def export():
                token = json.loads(call(address + "api/export", {"format": format}))["token"]
                return call(address + "api/download/" + token)
            figures[format], _ = timed(export)
        figures["peak_rss_mib"] = peak_rss_kib(child.pid) / 1024
        figures["glyph_count"] = len(listed["glyphs"])
        child.stdin.close()
        child.wait(timeout=10)
        figures["layouts"] = layout_costs(runtime, ufo, folder)
        return figures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    runtime = sys.argv[1]
    font = (sys.argv[2] if len(sys.argv) > 2 else "") or "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    results = [one_run(runtime, font) for _ in range(runs)]
    print(f"{os.path.basename(font)}: {results[0]['glyph_count']} glyphs, {runs} runs (median)")
    for key in ["import", "glyphs"] + FORMATS:
        values = sorted(result[key] for result in results)
        print(f"  {key:>8}: {values[len(values) // 2] * 1000:8.0f} ms")
    rss = sorted(result["peak_rss_mib"] for result in results)
    print(f"  peak RSS: {rss[len(rss) // 2]:8.1f} MiB")
    print("export by layout (median ms): " + ", ".join(LAYOUT_FORMATS))
    for layout in LAYOUTS:
        medians = []
        for format in LAYOUT_FORMATS:
            values = sorted(result["layouts"][layout][format] for result in results)
            medians.append(f"{values[len(values) // 2] * 1000:8.0f}")
        print(f"  {layout:>26}: " + " ".join(medians))


if __name__ == "__main__":
    main()
