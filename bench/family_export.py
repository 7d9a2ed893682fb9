#!/usr/bin/env python3
"""What interpolation costs: kavlo-local imports a variable font into a family (three masters),
an instance halfway along its first axis is added to the designspace, and each font format is
exported from the first master and from the instance. Prints the median times; asserts nothing.

    python3 bench/family_export.py build/share/kavlo/local-runtime/kavlo-local/kavlo-local \
        [variable font] [runs]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from font_round_trip import call, timed

FORMATS = ["ttf", "otf"]


def add_instance(document):
    with open(document) as file:
        text = file.read()
    axis = re.search(r'<axis [^>]*name="([^"]+)" minimum="([^"]+)" maximum="([^"]+)"', text)
    name, low, high = axis.group(1), float(axis.group(2)), float(axis.group(3))
    instance = (f'  <instances>\n    <instance name="Bench Mid" familyname="Bench" '
                f'stylename="Mid">\n      <location>\n        <dimension name="{name}" '
                f'xvalue="{(low + high) / 2}"/>\n      </location>\n    </instance>\n'
                f'  </instances>\n')
    with open(document, "w") as file:
        file.write(text.replace("</designspace>", instance + "</designspace>"))


def one_run(runtime, font):
    folder = tempfile.mkdtemp(prefix="kavlo-family-bench-")
    try:
        document = os.path.join(folder, "Bench", "Bench.designspace")
        args = [runtime, "--import-file", font, "--project", document, "--port", "0",
                "--parent-stdin"]
        child = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        address = child.stdout.readline().decode().split(": ", 1)[1].strip()
        add_instance(document)
        # The runtime reads the changed document in again before anything is timed.
        deadline = time.monotonic() + 120
        while not json.loads(call(address + "api/project"))["instances"]:
            if time.monotonic() > deadline:
                raise RuntimeError("the runtime did not read the new instance")
            time.sleep(0.1)
        figures = {}
        for format in FORMATS:
            for what, body in [("master", {"format": format}),
                               ("instance", {"format": format, "instance": "Bench Mid"})]:
                def export():
                    token = json.loads(call(address + "api/export", body))["token"]
                    return call(address + "api/download/" + token)
                figures[f"{format} {what}"], _ = timed(export)
        child.stdin.close()
        child.wait(timeout=30)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return figures


def main():
    arguments = sys.argv[1:] + ["", ""]
    font = arguments[1] or "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"
    runs = int(arguments[2] or 3)
    results = [one_run(arguments[0], font) for _ in range(runs)]
    print(f"{os.path.basename(font)}: {runs} runs (median)")
    for key in results[0]:
        values = sorted(result[key] for result in results)
        print(f"  {key:>13}: {values[len(values) // 2] * 1000:8.0f} ms")


if __name__ == "__main__":
    main()
