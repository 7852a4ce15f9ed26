"""The program's end with a typed capture draft open: the end the system asks
for (SIGTERM, as a logout sends it) asks nobody, keeps the draft in the
recovery folder and exits; a quit asks the capture window's question, and
"Keep Editing" leaves every window where it was. The main window closed in
front of the capture window closes alone, and the capture window filed then
is the last window going: the program ends, asking about the file the entry
went into. A question about unsaved text comes up above the floating capture
window."""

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


def draft_open(s, preset="mac", capture_keys=("ctrl+shift+n",), unsaved=None):
    """`preset` keys on plans.org, and the capture window holding a typed
    draft; `unsaved` typed at the file's end first, when given."""
    (s.work / "config").mkdir(parents=True, exist_ok=True)
    (s.work / "config" / "capture.toml").write_text(TEMPLATES)
    q = s.start(preset, "plans.org")
    original = s.text("plans.org")
    if unsaved:
        q.keys("ctrl+End")
        q.type(unsaved)
        q.wait_idle()
    known = windows(q)
    q.keys(*capture_keys)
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


def filed_after_the_main_window(s):
    """Emacs keys: C-x 5 0 closes the main window alone in front of the
    capture window; C-c C-c files the draft and, the last window gone, the
    program ends once "Save" answers for plans.org."""
    q, original, capture = draft_open(s, "emacs", ("ctrl+c", "c"))
    main = q.window
    q.display.tool("xdotool", "windowactivate", "--sync", main)
    q.wait_idle()
    q.keys("ctrl+x", "5", "0")
    poll("the main window to close", lambda: q.process.poll() is not None or main not in windows(q), 10)
    time.sleep(1.0)
    if q.process.poll() is not None:
        raise Failure(f"closing the main window ended the program ({q.process.returncode})")
    if windows(q) != {capture}:
        q.display.shot(s.work / "main-closed.png")
        raise Failure(f"the capture window should be the only one left: {sorted(windows(q))}")
    q.display.shot(s.work / "main-closed.png")
    q.display.tool("xdotool", "windowactivate", "--sync", capture)
    q.wait_idle()
    q.keys("ctrl+c", "ctrl+c")
    answer(q, {capture}, ("Return",), "save-asked")
    expect_gone(q, "C-c C-c as the last window")
    text = s.text("plans.org")
    if text != original + "* Inbox\n** TODO Oil the hinges\n":
        raise Failure(f"plans.org holds:\n{text}")
    if draft_copies(s):
        raise Failure("the filed draft was kept in the recovery folder too")


def stacked(q):
    """The window ids from the bottom of the stack to its top, as the window
    manager keeps them."""
    out = q.display.tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING").stdout
    return [str(int(word.strip(","), 16)) for word in out.split("#", 1)[-1].split()] if "#" in out else []


def unsaved_question_over_the_draft(s):
    """Unsaved text in the main window and a draft in the floating capture
    window: the quit's question about the text comes up above the capture
    window, where it can be read, before anything raises it. Don't Save, then
    Discard for the draft: the program ends with both texts kept."""
    q, original, capture = draft_open(s, "mac", unsaved="unsaved")
    before = windows(q)
    q.display.tool("xdotool", "windowactivate", "--sync", q.window)
    q.wait_idle()
    q.keys("ctrl+q")
    box = question(q, before)
    q.wait_idle()
    order = stacked(q)
    if box not in order or capture not in order or order.index(box) < order.index(capture):
        q.display.shot(s.work / "question-under-the-draft.png")
        raise Failure(f"the question is under the capture window: stack {order}, question {box}, capture {capture}")
    # "Save" has the focus; Tab takes it to "Don't Save".
    answer(q, before, ("Tab", "space"), "unsaved-asked")
    # Then the draft's question: "Keep Editing" has the focus, Tab takes it to "Discard".
    answer(q, before, ("Tab", "space"), "draft-asked")
    expect_gone(q, "Don't Save, then Discard")
    expect_kept(s, original, "Don't Save, then Discard")
    unsaved = [copy for copy in (s.work / "data" / "Recovery").rglob("*")
               if copy.is_file() and copy.read_bytes().endswith(b"unsaved")]
    if len(unsaved) != 1:
        raise Failure(f"{len(unsaved)} recovery copies hold the unsaved text")


SCENARIOS = {
    "exits-unsaved-question-over-the-draft": unsaved_question_over_the_draft,
    "exits-terminated-with-a-draft": terminated_with_a_draft,
    "exits-quit-kept-then-discarded": quit_kept_then_discarded,
    "exits-filed-after-the-main-window": filed_after_the_main_window,
}
