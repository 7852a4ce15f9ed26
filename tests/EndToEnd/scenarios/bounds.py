"""Files that are not what a note is, where the program reads: sparse files of
gigabytes in the workspace (at its root, in a subfolder, named by #+SETUPFILE
and #+INCLUDE), and a named pipe named on the command line of a first start."""

import json
import os
import signal
import sqlite3
import subprocess
import time

from run import Failure, app_version, poll

GIB = 1 << 30


def resident_mb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) // 1024
    return 0


def most_resident(q, seconds):
    """The largest resident size over `seconds`, in MB."""
    most = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if q.process.poll() is not None:
            raise Failure(f"quivane ended with {q.process.returncode}:\n{q.terminal()[-3000:]}")
        most = max(most, resident_mb(q.process.pid))
        time.sleep(0.1)
    return most


def indexed_hash(s, name):
    """The index's fingerprint of a file of the workspace, once it has a row."""
    database = s.work / "data" / "index.sqlite"
    if not database.exists():
        return None
    try:
        with sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=1) as db:
            row = db.execute("select hash from files where path = ?", (str(s.file(name)),)).fetchone()
    except sqlite3.Error:
        return None
    return row[0] if row else None


def quit_by_signal(q, what):
    """SIGTERM, as a session's end sends it: the program ends at once."""
    began = time.monotonic()
    q.process.send_signal(signal.SIGTERM)
    try:
        q.process.wait(30)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: quivane did not end within 30 s of SIGTERM")
    took = time.monotonic() - began
    if took > 3:
        raise Failure(f"{what}: quivane took {took:.1f} s to end after SIGTERM")
    if "AddressSanitizer" in q.terminal() or "runtime error:" in q.terminal():
        raise Failure(f"{what}: the sanitizer spoke:\n{q.terminal()[-3000:]}")
    return took


def huge_files(s):
    """8 GiB sparse files are listed as too large, never read, and the program goes on."""
    (s.file("uses.org")).write_text('#+SETUPFILE: big.org\n#+INCLUDE: "sub/huge.org"\n* Uses them\n')
    q = s.start("emacs", "uses.org")
    poll("the first pass", lambda: indexed_hash(s, "uses.org"), 60)
    baseline = most_resident(q, 2)
    quit_by_signal(q, "the start without huge files")

    for name in ("big.org", "sub/huge.org"):
        s.file(name).parent.mkdir(parents=True, exist_ok=True)
        with open(s.file(name), "wb") as f:
            f.write(b"* Huge\n")
            f.truncate(8 * GIB)
    try:
        with_huge_files(s, baseline)
    finally:
        # A kept copy of the run would write them out whole.
        for name in ("big.org", "sub/huge.org"):
            s.file(name).unlink()


def with_huge_files(s, baseline):
    q = s.start("emacs", "uses.org")
    poll("the rows of the huge files", lambda: indexed_hash(s, "big.org") and indexed_hash(s, "sub/huge.org"), 60)
    q.display.shot(s.work / "huge-files.png")
    for name in ("big.org", "sub/huge.org"):
        if not indexed_hash(s, name).startswith("unread:"):
            raise Failure(f"{name} was read: its row holds {indexed_hash(s, name)}")
    most = most_resident(q, 8)
    if most - baseline > 500:
        raise Failure(f"quivane grew from {baseline} MB to {most} MB")
    print(f"      resident: {baseline} MB without the huge files, at most {most} MB with them")

    # The program keeps working: an edit is saved.
    q.keys("ctrl+n", "ctrl+n", "ctrl+e")
    q.type(" still")
    q.keys("ctrl+x", "ctrl+s")
    s.expect("uses.org", "an edit saved beside the huge files", lambda text: "* Uses them still\n" in text)
    took = quit_by_signal(q, "the start with huge files")
    print(f"      ended {took:.2f} s after SIGTERM")


def pipe_on_a_first_start(s):
    """`quivane fifo.org` on a fresh profile says why the pipe isn't opened."""
    os.mkfifo(s.file("fifo.org"))
    display = s.display
    work = s.work
    home = work / "home"
    for name in ("data", "config", "runtime", "home/.config", "home/.local/share"):
        (work / name).mkdir(parents=True, exist_ok=True)
    os.chmod(work / "runtime", 0o700)
    env = dict(display.env)
    env.update(HOME=str(home), QUIVANE_DATA_DIR=str(work / "data"), QUIVANE_CONFIG_DIR=str(work / "config"),
               XDG_RUNTIME_DIR=str(work / "runtime"), XDG_CONFIG_HOME=str(home / ".config"),
               XDG_DATA_HOME=str(home / ".local/share"), QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", TZ="UTC")
    for name in ("QUIVANE_OPEN", "QUIVANE_ROOT"):
        env.pop(name, None)
    log = open(work / "quivane.log", "ab")
    process = subprocess.Popen([s.binary, str(s.file("fifo.org"))], env=env, stdout=log, stderr=log,
                               start_new_session=True)
    try:
        def window():
            if process.poll() is not None:
                raise Failure(f"quivane ended with {process.returncode}")
            found = display.tool("xdotool", "search", "--onlyvisible", "--pid", str(process.pid)).stdout.split()
            return found if found else None
        poll("the quivane window", window, 60)
        time.sleep(2)
        display.shot(work / "first-start-sheet.png")
        # The sheets of a first start, closed as a person closes them, and
        # long after the message's four seconds.
        time.sleep(6)
        for _ in range(4):
            display.tool("xdotool", "key", "Escape")
            time.sleep(0.5)
        time.sleep(0.5)
        display.shot(work / "first-start-after-sheets.png")
        settings = json.loads((work / "config" / "settings.json").read_text())
        os.unlink(s.file("fifo.org"))  # a kept copy of the run can't copy a pipe
        if not settings.get("welcomeShown"):
            raise Failure("the welcome sheet was not offered: this was no first start")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        log.close()


SCENARIOS = {
    "huge-files": huge_files,
    "pipe-on-a-first-start": pipe_on_a_first_start,
}
