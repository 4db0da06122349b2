#!/usr/bin/env python3
"""Start of `build/quorvel --headless` (or of the program given as the argument) to its
first health answer (median of 20 runs), and the resident memory once it is idle. The
probe is an in-process socket loop, so the figure holds no process start-up of a client.
Needs a Release build (scripts/build)."""
import os, statistics, subprocess, sys, tempfile, time

from health_probe import answered

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(root, "build", "quorvel")
port = int(os.environ.get("PORT", "40517"))
runs = int(os.environ.get("RUNS", "20"))


with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, QUOR_PORT=str(port), QUOR_DATA_DIR=f"{work}/data", QUOR_WEB_DIR=f"{work}/web")
    times, rss = [], None
    for i in range(runs):
        start = time.perf_counter()
        p = subprocess.Popen([binary, "--headless"], cwd=work, env=env, stderr=subprocess.DEVNULL)
        while not answered(port):
            pass
        times.append((time.perf_counter() - start) * 1000)
        if i == runs - 1:
            time.sleep(1)
            with open(f"/proc/{p.pid}/status") as f:
                rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS"))
        p.terminate()
        p.wait()
    print(f"start to first health answer: median {statistics.median(times):.1f} ms over {runs} runs "
          f"(min {min(times):.1f}, max {max(times):.1f}; target < 100 ms)")
    print(f"idle RSS after start: {rss} KiB (target < 16384 KiB)")
