#!/usr/bin/env python3
"""Health under idle connections: each program is started headless with a fresh data
folder, answers health on a fresh connection (the baseline, no idle connection open),
then IDLE (1000) connections are opened that send nothing, and health is asked again on a
fresh one while they stay open. Prints, for each program, the median health time of
PROBES (20) probes before and with the idle connections, and the program's threads then.
A program whose name ends in ".exe" runs under Wine, in a throw-away prefix whose server
is started before and kept (as scripts/test-windows does).

    bench/idle_connections.py [PROGRAM...]   (default build/quorvel)
"""
import os, resource, shutil, socket, statistics, subprocess, sys, tempfile, time

from health_probe import answered

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
programs = [os.path.abspath(p) for p in sys.argv[1:]] or [os.path.join(root, "build", "quorvel")]
port = int(os.environ.get("PORT", "40547"))
idle = int(os.environ.get("IDLE", "1000"))
probes = int(os.environ.get("PROBES", "20"))


def health_ms():
    start = time.perf_counter()
    if not answered(port):
        return float("inf")
    return (time.perf_counter() - start) * 1000


def median_health():
    return statistics.median(health_ms() for _ in range(probes))


def threads(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return -1


def wine_env(work, base):
    env = dict(base, WINEPREFIX=f"{work}/wine", WINEDEBUG="-all", WINEARCH="win64",
               WINEDLLOVERRIDES="mscoree,mshtml=", QUOR_DATA_DIR="Z:" + base["QUOR_DATA_DIR"].replace("/", "\\"))
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    subprocess.run(["wineboot", "--init"], **quiet, check=True)
    subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.Popen(["wineserver", "-p"], **quiet).wait()
    subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL, **quiet)
    return env


def measure(program, work):
    data = f"{work}/data"
    shutil.rmtree(data, ignore_errors=True)
    env = dict(os.environ, QUOR_PORT=str(port), QUOR_DATA_DIR=data)
    command = [program, "--headless"]
    if program.endswith(".exe"):
        env = wine_env(work, env)
        command = ["wine"] + command
    p = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not answered(port):
            if p.poll() is not None:
                sys.exit(f"{program} ended with {p.returncode} before answering")
            time.sleep(0.01)
        quiet = median_health()
        held = []
        for _ in range(idle):
            held.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        time.sleep(1)  # the program takes them all in
        busy = median_health()
        count = threads(p.pid)
        for s in held:
            s.close()
        return quiet, busy, count
    finally:
        p.kill()
        p.wait()
        if program.endswith(".exe"):
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        while answered(port):
            time.sleep(0.01)


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
with tempfile.TemporaryDirectory() as work:
    for program in programs:
        quiet, busy, count = measure(program, work)
        print(f"{program}: health {quiet:.2f} ms alone, {busy:.2f} ms with {idle} idle "
              f"connections open; {count} threads then (target < 50 ms, no thread per connection)")
