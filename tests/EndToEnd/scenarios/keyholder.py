"""Keys go to the window that has them, whatever the program finds meanwhile:
a conflict met while a capture draft is being typed waits on the main window
instead of taking the draft's keys from under the floating capture window."""

import time

from run import Failure, poll, visible_windows, window_over

TEMPLATES = """[[template]]
key = "t"
name = "Todo"
file = "other.org"
headline = "Inbox"
template = "* TODO %?"
"""


def active(q):
    return q.display.tool("xdotool", "getactivewindow").stdout.strip()


def conflict_waits_for_the_main_window(s):
    """Unsaved text in plans.org, a draft being typed, and plans.org changed
    by another program on the same line: the draft keeps the keys (a Return
    typed there stays in the draft, choosing nothing), the Conflict sheet
    comes up once the main window is back, and Escape leaves both versions."""
    (s.work / "config").mkdir(parents=True, exist_ok=True)
    (s.work / "config" / "capture.toml").write_text(TEMPLATES)
    q = s.start("mac", "plans.org")
    q.keys("ctrl+End")
    q.type("mine")
    q.wait_idle()
    known = visible_windows(q)
    q.keys("ctrl+shift+n")
    capture = window_over(q, known, "the capture window")
    q.display.tool("xdotool", "windowactivate", "--sync", capture)
    q.wait_idle()
    q.keys("t")
    q.wait_idle()
    q.type("Oil")
    q.wait_idle()
    with_draft = visible_windows(q)
    theirs = s.text("plans.org") + "theirs"
    s.file("plans.org").write_text(theirs)
    # The program notices within a few seconds; the Conflict button says so.
    time.sleep(4.0)
    q.wait_idle()
    if active(q) != capture:
        q.display.shot(s.work / "keys-taken.png")
        raise Failure(f"the capture window lost the keys to {active(q)}")
    q.keys("Return")
    q.type("the hinges")
    q.wait_idle()
    if s.text("plans.org") != theirs:
        raise Failure(f"plans.org was written while the draft was typed:\n{s.text('plans.org')}")
    q.display.tool("xdotool", "windowactivate", "--sync", q.window)
    sheet = window_over(q, with_draft, "the Conflict sheet")
    name = q.display.tool("xdotool", "getwindowname", sheet).stdout.strip()
    if name != "Conflicting changes":
        raise Failure(f"the window over the main one is {name!r}")
    q.display.tool("xdotool", "windowactivate", "--sync", sheet)
    q.wait_idle()
    q.keys("Escape")
    poll("the sheet to go", lambda: sheet not in visible_windows(q), 10)
    if s.text("plans.org") != theirs:
        raise Failure(f"Escape changed plans.org:\n{s.text('plans.org')}")


SCENARIOS = {"keyholder-conflict-waits-for-the-main-window": conflict_waits_for_the_main_window}
