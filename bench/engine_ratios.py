#!/usr/bin/env python3
"""kavlo against the bare engine (bench/engine_floor), in interleaved runs on one display.

Prints figures and ratios; asserts nothing.

    scripts/with-desktop python3 bench/engine_ratios.py build [rounds]

Per round, kavlo then the floor:
- start-up: process start to the launcher page's load event (the page's loadEventEnd);
- idle memory: RSS summed over the process tree (shell, web, network processes), launcher only;
- page fetches: N sequential fetches of a small file of the editor page (/editor.css) through
  kavlo-editor, against the same fetch from the floor's scheme plus a direct keep-alive request
  to the runtime: what the shell adds to a request, whatever the runtime does with it.
Once: per-window memory with one and three project windows; the main thread's largest stall
while 100 MiB goes up to the runtime and comes back (as base64 JSON), and the floor's under the
same load; the shell's threads with
1000 requests in flight to a runtime that never answers; kavlo's own start-up trace.
"""
import http.client
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FETCHES = 200
MIB = 1024 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


def marked_processes(matches):
    """Processes with an entry of their environment for which `matches` holds: every process of
    a run carries the run's marker."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as env:
                if any(matches(entry) for entry in env.read().split(b"\0")):
                    yield pid
        except OSError:
            continue


def kib(pid, field, source="status"):
    """A figure in KiB of a process's status (or another file of /proc in its format)."""
    with open(f"/proc/{pid}/{source}") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field))


def memory_of_tree(marker, field="VmRSS:", source="status"):
    """Memory (KiB) of every process whose environment carries this run's marker: RSS by default,
    which counts shared pages once per process, or PSS (field "Pss:", source "smaps_rollup"),
    which shares them out."""
    total = 0
    for pid in marked_processes(lambda entry: entry == marker.encode()):
        try:
            total += kib(pid, field, source)
        except (OSError, StopIteration):
            continue  # it ended meanwhile
    return total


def rss_and_pss(marker):
    entry = f"KAVLO_BENCH_RUN={marker}"
    return memory_of_tree(entry), memory_of_tree(entry, "Pss:", "smaps_rollup")


def threads_of(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def sockets_of(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            continue
    return count


def wait(condition, limit=60, what="a condition"):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError(f"gave up waiting for {what}")


def listening_port(pid):
    """The TCP port a process listens on, from its socket descriptors and /proc/net/tcp."""
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    with open("/proc/net/tcp") as table:
        for line in list(table)[1:]:
            fields = line.split()
            if fields[3] == "0A" and fields[9] in inodes:
                return int(fields[1].split(":")[1], 16)
    return None


def children(pid):
    """Children of every thread of the process: each thread's own list names those it forked."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as listed:
                found += [int(child) for child in listed.read().split()]
        except OSError:
            continue
    return found


def bench_processes():
    """How many processes of earlier runs are left."""
    return sum(1 for _ in marked_processes(lambda entry: entry.startswith(b"KAVLO_BENCH_RUN=")))


def settle():
    """Each start begins alone: the processes of the run before (WebKit's children outlive their
    parent for a moment) would otherwise slow it down."""
    wait(lambda: bench_processes() == 0, limit=30, what="the earlier run's processes to end")
    time.sleep(0.5)


def fresh_home_env(home, marker):
    """An environment whose home and XDG folders are new: WebKit's stores start empty, as on a
    first run, for kavlo and for the floor alike."""
    return dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config",
                XDG_DATA_HOME=f"{home}/data", XDG_CACHE_HOME=f"{home}/cache",
                KAVLO_BENCH_RUN=marker)


class Kavlo:
    """kavlo-e2e with a private home, driven through its test control socket."""

    def __init__(self, build, marker, runtime=None):
        settle()
        self.home = tempfile.mkdtemp(prefix="kavlo-bench-")
        control = os.path.join(self.home, "control.sock")
        env = dict(fresh_home_env(self.home, marker), KAVLO_TEST_CONTROL=control)
        if runtime:
            env["KAVLO_LOCAL_RUNTIME"] = runtime
        self.started_ms = time.time() * 1000
        env["KAVLO_STARTUP_TRACE"] = str(time.monotonic() * 1000)  # its steps count from here
        self.process = subprocess.Popen([os.path.join(build, "kavlo-e2e")], env=env,
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.trace = []
        threading.Thread(target=self._read_trace, daemon=True).start()
        wait(lambda: os.path.exists(control), what="the control socket")
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(control)
        self.reader = self.sock.makefile()
        self.lock = threading.Lock()

    def _read_trace(self):
        for line in self.process.stderr:
            if line.startswith("kavlo start-up: "):
                self.trace.append(line[len("kavlo start-up: "):].strip())

    def request(self, message):
        with self.lock:
            self.sock.sendall((json.dumps(message) + "\n").encode())
            return json.loads(self.reader.readline())

    def eval(self, view, script):
        return self.request({"op": "eval", "view": view, "script": script}).get("value")

    def load_ms(self):
        end = wait(lambda: self.eval("launcher", "performance.timing.loadEventEnd"),
                   what="the launcher's load event")
        return end - self.started_ms

    def views(self):
        return [view["label"] for window in self.request({"op": "state"})["windows"]
                for view in window["views"]]

    def create_project(self, launcher, path):
        """Creates a UFO from a launcher view; returns the label of its editor view."""
        before = set(self.views())
        wait(lambda: self.eval(launcher, "document.readyState === 'complete' && !!window.kavlo"),
             what="the launcher page")
        self.request({"op": "panel", "answer": path})
        self.eval(launcher, "document.getElementById('new-project').click(), true")
        label = wait(lambda: next((v for v in self.views()
                                   if v.startswith("editor-") and v not in before), None),
                     what="an editor view")
        # The view shows a blank document until the editor page has come.
        wait(lambda: self.eval(label, "location.protocol === 'kavlo-editor:' && "
                                      "document.readyState === 'complete'"), what="the editor")
        return label

    def new_window(self, launcher):
        before = set(self.views())
        self.eval(launcher, "window.kavlo.invoke('new_project_window', {})")
        return wait(lambda: next((v for v in self.views()
                                  if v.startswith("launcher") and v not in before), None),
                    what="a new window")

    def quit(self):
        try:
            self.request({"op": "quit"})
            self.process.wait(timeout=30)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            shutil.rmtree(self.home, ignore_errors=True)


def timed_fetches(kavlo, view, count):
    """Per-fetch times and the mean from the total (the page's clock is coarse per fetch)."""
    answer = kavlo.eval(view, f"""(async () => {{
        const times = []; const first = performance.now();
        for (let i = 0; i < {count}; ++i) {{
          const start = performance.now();
          await (await fetch('/editor.css')).arrayBuffer();
          times.push(performance.now() - start); }}
        return JSON.stringify({{times, total: performance.now() - first}}); }})()""")
    result = json.loads(answer)
    return result["times"], result["total"] / count


def direct_fetches(port, count):
    connection = http.client.HTTPConnection("127.0.0.1", port)
    times = []
    for _ in range(count):
        start = time.perf_counter()
        connection.request("GET", "/editor.css")
        body = connection.getresponse().read()
        times.append((time.perf_counter() - start) * 1000)
    connection.close()
    return times, body


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def kavlo_round(build, page_dir, index):
    marker = f"kavlo-{os.getpid()}-{index}"
    kavlo = Kavlo(build, marker)
    try:
        load = kavlo.load_ms()
        time.sleep(3)  # settle into idle
        rss, pss = rss_and_pss(marker)
        editor = kavlo.create_project("launcher", os.path.join(kavlo.home, "Bench.ufo"))
        runtime = next(child for child in children(kavlo.process.pid)
                       if listening_port(child) is not None)
        direct, body = direct_fetches(listening_port(runtime), FETCHES)
        with open(os.path.join(page_dir, "editor.css"), "wb") as out:
            out.write(body)  # the floor answers the same bytes
        proxied, proxied_mean = timed_fetches(kavlo, editor, FETCHES)
        return {"load": load, "rss": rss, "pss": pss, "proxied": proxied, "proxied_mean": proxied_mean,
                "direct": direct, "trace": list(kavlo.trace)}
    finally:
        kavlo.quit()


def floor_round(build, page_dir, index):
    marker = f"floor-{os.getpid()}-{index}"
    home = tempfile.mkdtemp(prefix="kavlo-bench-floor-")
    settle()
    started_ms = time.time() * 1000
    floor = subprocess.Popen([os.path.join(build, "bench", "engine_floor"), page_dir,
                              str(FETCHES)], env=fresh_home_env(home, marker),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        lines = {}
        while "idle" not in lines:
            line = floor.stdout.readline()
            if not line:
                raise RuntimeError("the floor ended early")
            name, _, value = line.strip().partition(" ")
            lines[name] = value
        time.sleep(3)
        rss, pss = rss_and_pss(marker)
        times = json.loads(lines["fetch"])
        return {"load": float(lines["load"]) - started_ms, "rss": rss, "pss": pss, "fetch": times}
    finally:
        floor.stdin.close()
        floor.wait(timeout=30)
        shutil.rmtree(home, ignore_errors=True)


def window_memory(build):
    marker = f"windows-{os.getpid()}"
    kavlo = Kavlo(build, marker)
    try:
        kavlo.load_ms()
        kavlo.create_project("launcher", os.path.join(kavlo.home, "One.ufo"))
        time.sleep(3)
        one = rss_and_pss(marker)
        for name in ("Two", "Three"):
            launcher = kavlo.new_window("launcher")
            kavlo.create_project(launcher, os.path.join(kavlo.home, f"{name}.ufo"))
        time.sleep(3)
        three = rss_and_pss(marker)
        return one, three
    finally:
        kavlo.quit()


def largest_stall(build):
    """The longest answer of the main thread to the control socket while 100 MiB goes through,
    and how far the shell process's memory rose above its level before (its peak RSS, VmHWM)."""
    kavlo = Kavlo(build, f"stall-{os.getpid()}")
    try:
        kavlo.load_ms()
        editor = kavlo.create_project("launcher", os.path.join(kavlo.home, "Big.ufo"))
        before = kib(kavlo.process.pid, "VmRSS:")
        kavlo.eval(editor, f"""window.__big = fetch('/api/echo', {{method: 'POST',
            body: new Uint8Array({100 * MIB}).fill(65)}}).then(r => r.json())
            .then(j => window.__bigSize = j.size, e => window.__bigSize = String(e)), true""")
        worst = 0.0
        probes = 0
        # Probes back to back would keep the main thread busy with nothing but them; a few
        # milliseconds apart they still see any stall longer than a frame.
        while probes % 50 or not kavlo.eval(editor, "window.__bigSize || 0"):
            start = time.perf_counter()
            kavlo.request({"op": "state"})
            worst = max(worst, (time.perf_counter() - start) * 1000)
            probes += 1
            time.sleep(0.005)
        rise = kib(kavlo.process.pid, "VmHWM:") - before
        return worst, kavlo.eval(editor, "window.__bigSize"), rise / 1024
    finally:
        kavlo.quit()


def floor_stall(build, page_dir, what):
    """The floor's main thread while 100 MiB goes up and back ("echo") or only up ("upload"),
    by a 5 ms timer's lateness."""
    floor = subprocess.Popen([os.path.join(build, "bench", "engine_floor"), page_dir, "0", "echo"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        lines = {}

        def read_until(name):
            while name not in lines:
                line = floor.stdout.readline()
                if not line:
                    raise RuntimeError("the floor ended early")
                key, _, value = line.strip().partition(" ")
                lines[key] = value

        read_until("idle")
        del lines["idle"]
        floor.stdin.write(what + "\n")
        floor.stdin.flush()
        read_until("idle")
        return float(lines["stall"]), lines["echo"]
    finally:
        floor.stdin.close()
        floor.wait(timeout=30)


def threads_in_flight(build):
    kavlo = Kavlo(build, f"hung-{os.getpid()}", runtime=os.path.join(HERE, "hanging_runtime.py"))
    try:
        kavlo.load_ms()
        editor = kavlo.create_project("launcher", os.path.join(kavlo.home, "Hung.ufo"))
        runtime = next(child for child in children(kavlo.process.pid)
                       if listening_port(child) is not None)
        before = threads_of(kavlo.process.pid)
        kavlo.eval(editor, "for (let i = 0; i < 1000; ++i) fetch('/hang').catch(() => {}); true")
        # Each request the shell passed on holds one connection at the runtime (besides its
        # listening socket).
        try:
            wait(lambda: sockets_of(runtime) - 1 >= 1000, limit=60, what="1000 held requests")
        except TimeoutError:
            pass  # printed below: fewer than 1000 reached the runtime
        return before, threads_of(kavlo.process.pid), sockets_of(runtime) - 1
    finally:
        kavlo.quit()


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    page_dir = tempfile.mkdtemp(prefix="kavlo-floor-page-")
    for name in ("index.html", "launcher.js"):
        shutil.copy(os.path.join(HERE, "..", "ui", name), page_dir)

    kavlos, floors = [], []
    for index in range(rounds):
        kavlos.append(kavlo_round(build, page_dir, index))
        floors.append(floor_round(build, page_dir, index))

    def median(runs, key):
        return statistics.median(run[key] for run in runs)

    load_k, load_f = median(kavlos, "load"), median(floors, "load")
    rss_k, rss_f = median(kavlos, "rss") / 1024, median(floors, "rss") / 1024
    pss_k, pss_f = median(kavlos, "pss") / 1024, median(floors, "pss") / 1024
    proxied = [t for run in kavlos for t in run["proxied"]]
    direct = [t for run in kavlos for t in run["direct"]]
    floor_fetch = [t for run in floors for t in run["fetch"]]
    mean_k = statistics.mean(run["proxied_mean"] for run in kavlos)
    mean_floor = statistics.mean(floor_fetch) + statistics.mean(direct)
    print(f"{rounds} interleaved rounds, {FETCHES} fetches each; medians unless named")
    print(f"start-up to load event   kavlo {load_k:7.0f} ms   floor {load_f:7.0f} ms   "
          f"ratio {load_k / load_f:.2f}")
    print(f"idle RSS, process tree   kavlo {rss_k:7.1f} MiB  floor {rss_f:7.1f} MiB  "
          f"ratio {rss_k / rss_f:.2f}")
    print(f"idle PSS, process tree   kavlo {pss_k:7.1f} MiB  floor {pss_f:7.1f} MiB  "
          f"ratio {pss_k / pss_f:.2f}")
    print(f"page fetch, mean         kavlo {mean_k:7.3f} ms   floor + direct "
          f"{statistics.mean(floor_fetch):.3f} + {statistics.mean(direct):.3f} ms   "
          f"ratio {mean_k / mean_floor:.2f}")
    print(f"page fetch, p99          kavlo {p99(proxied):7.3f} ms   floor + direct "
          f"{p99(floor_fetch):.3f} + {p99(direct):.3f} ms   "
          f"ratio {p99(proxied) / (p99(floor_fetch) + p99(direct)):.2f}")
    one, three = window_memory(build)
    for index, name in enumerate(("RSS", "PSS")):
        print(f"process tree {name}         one project window {one[index] / 1024:.1f} MiB, three "
              f"{three[index] / 1024:.1f} MiB, each further window "
              f"{(three[index] - one[index]) / 2048:.1f} MiB")
    stall, size, rise = largest_stall(build)
    print(f"main thread, 100 MiB up and back ({size} bytes echoed): largest stall {stall:.1f} ms; "
          f"shell's peak memory {rise:.0f} MiB above its level before")
    for what, how in (("echo", "up and back"), ("upload", "up only")):
        stall_f, _ = floor_stall(build, page_dir, what)
        print(f"floor's main thread, 100 MiB {how}: largest stall {stall_f:.1f} ms")
    before, during, held = threads_in_flight(build)
    print(f"shell threads            idle {before}, with 1000 requests sent {during} "
          f"({held} of them held at the runtime)")
    print("kavlo start-up trace (last round, ms since the process began):")
    for line in kavlos[-1]["trace"]:
        print(f"  {line}")
    shutil.rmtree(page_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
