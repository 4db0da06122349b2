#!/usr/bin/env python3
"""Start to first health answer of `quorvel.exe --headless` under Wine beside the Linux
binary, in the same run: the two are started in turn, 10 times each (RUNS), each with a
fresh data folder, and the medians and their ratio are printed. Wine runs in a throw-away
prefix whose server is started once before the first run and kept (as scripts/test-windows
does), so the figure holds Wine's start of one program, not the prefix's boot.

    bench/windows_start.py [LINUX_BINARY [WINDOWS_EXE]]
    (defaults build/quorvel and build-windows/quorvel.exe: scripts/build, scripts/build-windows)
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

from health_probe import answered

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
linux = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "quorvel"))
exe = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build-windows", "quorvel.exe"))
port = int(os.environ.get("PORT", "40519"))
runs = int(os.environ.get("RUNS", "10"))


def one_start(command, env, data):
    shutil.rmtree(data, ignore_errors=True)
    start = time.perf_counter()
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not answered(port):
        if p.poll() is not None:
            sys.exit(f"{command[-2]} ended with {p.returncode} before answering")
        time.sleep(0.002)
    ms = (time.perf_counter() - start) * 1000
    p.kill()
    p.wait()
    while answered(port):  # Wine's process may outlive its loader for a moment
        time.sleep(0.01)
    return ms


with tempfile.TemporaryDirectory() as work:
    data = f"{work}/data"
    base = dict(os.environ, QUOR_PORT=str(port), QUOR_DATA_DIR=data)
    wine = dict(base, WINEPREFIX=f"{work}/wine", WINEDEBUG="-all", WINEARCH="win64",
                WINEDLLOVERRIDES="mscoree,mshtml=", QUOR_DATA_DIR="Z:" + data.replace("/", "\\"))
    wine.pop("DISPLAY", None)
    wine.pop("WAYLAND_DISPLAY", None)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=wine)
    subprocess.run(["wineboot", "--init"], **quiet, check=True)
    subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                    "/d", "x11,null", "/f"], **quiet)
    subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.Popen(["wineserver", "-p"], **quiet).wait()
    try:
        subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, **quiet)
        times = {"linux": [], "wine": []}
        for _ in range(runs):
            times["linux"].append(one_start([linux, "--headless"], base, data))
            times["wine"].append(one_start(["wine", exe, "--headless"], wine, data))
    finally:
        subprocess.run(["wineserver", "-k"], **quiet)
    for name, t in times.items():
        print(f"{name:5}: start to first health answer, median {statistics.median(t):7.1f} ms over "
              f"{runs} runs (min {min(t):.1f}, max {max(t):.1f})")
    print(f"wine / linux: {statistics.median(times['wine']) / statistics.median(times['linux']):.1f}x")
