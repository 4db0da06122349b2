#!/usr/bin/python3
"""The program's exports judged by the standard tools, through its real listener.

    export_checkers_test.py QUORVEL epubcheck|pandoc|python-docx

epubcheck must report no error and no warning; pandoc must read every paragraph of
every chapter of the Word file back, in order, character for character (the typed
indent aside); python-docx must find one "Heading 1" per chapter. The books carry
emoji, characters beyond the BMP, markup characters and control characters XML
forbids, an empty chapter, a chapter of 200,000 characters and a work of 500 chapters.
A missing tool makes the test skip (exit 77) with the reason.
"""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
HOSTILE = "表情😀👨‍👩‍👧 扩展B𠀀𠀁𪜀 <b>标记</b> & &amp; ]]> \"引号\" 'x'"
CONTROLS = "\x01\x08\x0b\x1f\x7f\u0085\ufffe"  # each one dropped


def skip(reason):
    print(f"skipped: {reason}", file=sys.stderr)
    sys.exit(SKIP)


def sample_book():
    long_text = "\n\n".join(f"第{i}段，长章里的一句话。" for i in range(12000))
    assert len(long_text) >= 200000
    return {
        "title": "测试 <书名> & ]]>",
        "author": "作者😀",
        "chapters": [
            {"title": "第一章 " + HOSTILE,
             "text": "\u3000\u3000第一段第一行。\n第一段第二行" + HOSTILE + "\n\n\n"
                     "第二段" + CONTROLS + "到此。\r\n\r\n第三段：a<b && c>d。"},
            {"title": "", "text": ""},
            {"title": "第三章 长章", "text": long_text},
        ],
    }


def many_chapters():
    return {"title": "五百章", "author": "",
            "chapters": [{"title": f"第{i}章", "text": f"第{i}章的正文。\n第二行。"}
                         for i in range(1, 501)]}


class Program:
    """The program on a free loopback port with a data folder of its own."""

    def __init__(self, binary, work):
        self.proc = None
        for _ in range(5):
            port = random.randint(20000, 32000)
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    continue
            env = {"PATH": os.environ.get("PATH", ""), "HOME": work,
                   "QUOR_PORT": str(port), "QUOR_DATA_DIR": os.path.join(work, "data"),
                   "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}
            self.proc = subprocess.Popen([binary, "--headless"], cwd=work, env=env,
                                         stderr=open(os.path.join(work, "host.err"), "w"))
            self.url = f"http://127.0.0.1:{port}"
            for _ in range(200):
                if self.proc.poll() is not None:
                    break
                try:
                    urllib.request.urlopen(self.url + "/api/health", timeout=2).read()
                    return
                except OSError:
                    time.sleep(0.05)
        sys.exit("the program did not start")

    def export(self, kind, book):
        req = urllib.request.Request(self.url + "/api/export/" + kind,
                                     data=json.dumps(book, ensure_ascii=False).encode(),
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as answer:
            return answer.read(), int(answer.headers["X-Dropped-Characters"])

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=30)


def blocks_of(text):
    """The paragraphs as the exports divide them: blank lines separate, the first
    line's typed indent is left out."""
    text = text.replace("\r\n", "\n")
    for c in CONTROLS:
        text = text.replace(c, "")
    out, current = [], []
    for line in text.split("\n") + [""]:
        if line.strip():
            current.append(line.lstrip() if not current else line)
        elif current:
            out.append("\n".join(current))
            current = []
    return out


def check_epubcheck(program, work):
    tool = shutil.which("epubcheck")
    java = shutil.which("java")
    if not tool or not java:
        skip("epubcheck (Debian's package) is not installed")
    failures = 0
    for name, book, dropped in (("sample", sample_book(), len(CONTROLS)),
                                ("five-hundred", many_chapters(), 0)):
        data, got = program.export("epub", book)
        if got != dropped:
            print(f"FAIL {name}: {got} characters dropped, expected {dropped}")
            failures += 1
        path = os.path.join(work, name + ".epub")
        with open(path, "wb") as f:
            f.write(data)
        # Debian installs the checker as an executable jar.
        run = subprocess.run([java, "-jar", tool, path], capture_output=True, text=True)
        report = run.stdout + run.stderr
        clean = run.returncode == 0 and "No errors or warnings detected" in report
        print(("ok   " if clean else "FAIL ") + f"epubcheck {name}")
        if not clean:
            print(report)
            failures += 1
    return failures


def check_pandoc(program, work):
    tool = shutil.which("pandoc")
    if not tool:
        skip("pandoc is not installed")
    book = sample_book()
    data, _ = program.export("docx", book)
    path = os.path.join(work, "sample.docx")
    with open(path, "wb") as f:
        f.write(data)
    # Without wrapping, each paragraph stays as its lines.
    run = subprocess.run([tool, "-f", "docx", "-t", "plain", "--wrap=none", path],
                         capture_output=True, text=True, check=True)
    got = run.stdout.split("\n\n")
    expected = []
    for chapter in book["chapters"]:
        expected.append(chapter["title"].strip() or "未命名章节")
        expected.extend(blocks_of(chapter["text"]))
    got[-1] = got[-1].rstrip("\n")
    failures = 0
    if len(got) != len(expected):
        print(f"FAIL pandoc read {len(got)} blocks, expected {len(expected)}")
        failures += 1
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            print(f"FAIL block {i}:\n  got      {g[:200]!r}\n  expected {e[:200]!r}")
            failures += 1
            break
    if not failures:
        print(f"ok   pandoc read all {len(got)} headings and paragraphs back")
    return failures


def check_python_docx(program, work):
    python = "/usr/bin/python3"
    probe = subprocess.run([python, "-c", "import docx"], capture_output=True)
    if probe.returncode != 0:
        skip("python3-docx (Debian's package) is not installed")
    failures = 0
    for name, book in (("sample", sample_book()), ("five-hundred", many_chapters())):
        data, _ = program.export("docx", book)
        path = os.path.join(work, name + ".docx")
        with open(path, "wb") as f:
            f.write(data)
        script = ("import docx, json, sys\n"
                  "d = docx.Document(sys.argv[1])\n"
                  "print(json.dumps([p.text for p in d.paragraphs"
                  " if p.style.name == 'Heading 1'], ensure_ascii=False))\n")
        run = subprocess.run([python, "-c", script, path], capture_output=True, text=True)
        headings = json.loads(run.stdout) if run.returncode == 0 else None
        expected = [c["title"].strip() or "未命名章节" for c in book["chapters"]]
        ok = headings == expected
        print(("ok   " if ok else "FAIL ") + f"python-docx headings of {name}")
        if not ok:
            print(run.stderr, (headings or [])[:5], expected[:5])
            failures += 1
    return failures


def main():
    binary, tool = sys.argv[1], sys.argv[2]
    checks = {"epubcheck": check_epubcheck, "pandoc": check_pandoc,
              "python-docx": check_python_docx}
    work = tempfile.mkdtemp()
    program = None
    try:
        if tool == "epubcheck" and not (shutil.which("epubcheck") and shutil.which("java")):
            skip("epubcheck (Debian's package) is not installed")
        program = Program(binary, work)
        failures = checks[tool](program, work)
    finally:
        if program:
            program.stop()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
