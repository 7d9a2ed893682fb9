#!/usr/bin/env python3
"""How long kavlo-local takes to import a font into a new UFO (to its announced address), to
list the glyphs, and to export each format, with the runtime's peak memory. Prints figures;
asserts nothing.

    python3 bench/font_round_trip.py build/share/kavlo/local-runtime/kavlo-local/kavlo-local \
        [font] [runs]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

FORMATS = ["zip", "ttf", "otf", "woff", "woff2"]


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


if __name__ == "__main__":
    main()
