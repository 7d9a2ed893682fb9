#!/usr/bin/env python3
"""Start-up time to the launcher page's load event, and the idle memory of kavlo with its web
processes. Prints figures; asserts nothing.

    scripts/with-desktop python3 bench/startup_rss.py build/kavlo-e2e [runs]
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time


def request(sock, reader, message):
    sock.sendall((json.dumps(message) + "\n").encode())
    return json.loads(reader.readline())


def descendants_rss_kib(marker):
    """VmRSS of every process whose environment carries this run's marker."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as env:
                if marker.encode() not in env.read():
                    continue
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total


def one_run(binary):
    home = tempfile.mkdtemp(prefix="kavlo-bench-")
    control = os.path.join(home, "control.sock")
    env = dict(os.environ, KAVLO_TEST_CONTROL=control, HOME=home,
               XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache")
    started_ms = time.time() * 1000
    process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL)
    try:
        while not os.path.exists(control):
            time.sleep(0.01)
        sock = socket.socket(socket.AF_UNIX)
        sock.connect(control)
        reader = sock.makefile()
        script = "performance.timing.loadEventEnd"
        while True:
            answer = request(sock, reader, {"op": "eval", "view": "launcher", "script": script})
            if answer.get("value"):
                load_ms = answer["value"] - started_ms
                break
            time.sleep(0.02)
        time.sleep(3)  # let the page settle into idle
        rss = descendants_rss_kib(f"XDG_DATA_HOME={home}/data")
        request(sock, reader, {"op": "quit"})
        process.wait(timeout=20)
        return load_ms, rss
    finally:
        if process.poll() is None:
            process.kill()


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = [one_run(binary) for _ in range(runs)]
    loads = sorted(r[0] for r in results)
    rss = sorted(r[1] for r in results)
    print(f"start-up to launcher load event: median {loads[len(loads) // 2]:.0f} ms "
          f"(min {loads[0]:.0f}, max {loads[-1]:.0f}, {runs} runs)")
    print(f"idle RSS, shell + web processes: median {rss[len(rss) // 2] / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
