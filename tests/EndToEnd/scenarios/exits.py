"""The program's end with a typed capture draft open: the end the system asks
for (SIGTERM, as a logout sends it) asks nobody, keeps the draft in the
recovery folder and exits; a quit asks the capture window's question, and
"Keep Editing" leaves every window where it was."""

import signal
import stat
import subprocess
import time

from run import Failure, poll, visible_windows, window_over


windows = visible_windows


def question(q, known, limit=20):
    return window_over(q, known, "a new window", limit)


def answer(q, known, keys, name):
    """Waits for a question over `known`, shoots it and answers it."""
    box = question(q, known)
    q.display.tool("xdotool", "windowactivate", "--sync", box)
    time.sleep(0.3)
    q.display.shot(q.work / f"{name}.png")
    q.keys(*keys)
    poll("the question to go", lambda: q.process.poll() is not None or box not in windows(q), 10)


def expect_gone(q, what):
    try:
        code = q.process.wait(30)
    except subprocess.TimeoutExpired:
        q.display.shot(q.work / f"{what}-still-running.png")
        raise Failure(f"{what}: quivane did not end within 30 s") from None
    if code != 0:
        raise Failure(f"{what}: quivane ended with {code}")
    if "AddressSanitizer" in q.terminal() or "runtime error:" in q.terminal():
        raise Failure(f"{what}: the sanitizer spoke:\n{q.terminal()[-3000:]}")


TEMPLATES = """[[template]]
key = "t"
name = "Todo"
file = "plans.org"
headline = "Inbox"
template = "* TODO %?"
"""
DRAFT = "* TODO Oil the hinges\n"


def draft_open(s):
    """mac keys on plans.org, and the capture window holding a typed draft."""
    (s.work / "config").mkdir(parents=True, exist_ok=True)
    (s.work / "config" / "capture.toml").write_text(TEMPLATES)
    q = s.start("mac", "plans.org")
    original = s.text("plans.org")
    known = windows(q)
    q.keys("ctrl+shift+n")
    capture = question(q, known)
    q.display.tool("xdotool", "windowactivate", "--sync", capture)
    q.wait_idle()
    q.keys("t")
    q.wait_idle()
    q.type("Oil the hinges")
    q.wait_idle()
    return q, original, capture


def draft_copies(s):
    return [copy for copy in (s.work / "data" / "Recovery").rglob("*")
            if copy.is_file() and copy.read_bytes() == DRAFT.encode()]


def expect_kept(s, original, what):
    copies = draft_copies(s)
    if len(copies) != 1:
        raise Failure(f"{what}: {len(copies)} recovery copies hold the draft")
    for path, mode in ((copies[0], 0o600), (copies[0].parent, 0o700), (s.work / "data" / "Recovery", 0o700)):
        if stat.S_IMODE(path.stat().st_mode) != mode:
            raise Failure(f"{what}: {path} is {oct(stat.S_IMODE(path.stat().st_mode))}, not {oct(mode)}")
    if s.text("plans.org") != original:
        raise Failure(f"{what}: plans.org changed")


def terminated_with_a_draft(s):
    """SIGTERM with the draft being typed: the process ends by itself."""
    q, original, _ = draft_open(s)
    q.display.shot(s.work / "draft-typed.png")
    q.process.send_signal(signal.SIGTERM)
    expect_gone(q, "SIGTERM")
    expect_kept(s, original, "SIGTERM")


def quit_kept_then_discarded(s):
    """Ctrl+Q in the capture window asks; Keep Editing keeps both windows and
    the program; a second Ctrl+Q answered with Discard keeps the draft in the
    recovery folder and ends the program."""
    q, original, capture = draft_open(s)
    before = windows(q)
    q.keys("ctrl+q")
    answer(q, before, ("Escape",), "quit-asked")
    time.sleep(1.0)
    if q.process.poll() is not None:
        raise Failure("Keep Editing ended the program")
    if windows(q) != before:
        raise Failure(f"Keep Editing changed the windows: {sorted(before)} became {sorted(windows(q))}")
    if draft_copies(s):
        raise Failure("Keep Editing kept a recovery copy")
    q.display.tool("xdotool", "windowactivate", "--sync", capture)
    q.wait_idle()
    q.keys("ctrl+q")
    # "Keep Editing" has the focus; Tab takes it to "Discard".
    answer(q, before, ("Tab", "space"), "quit-discard")
    expect_gone(q, "Discard")
    expect_kept(s, original, "Discard")


SCENARIOS = {
    "exits-terminated-with-a-draft": terminated_with_a_draft,
    "exits-quit-kept-then-discarded": quit_kept_then_discarded,
}
