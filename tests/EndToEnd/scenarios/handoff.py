"""Links handed to the running program by a second quivane, as a desktop
shortcut or the tray runs it."""

import os
import subprocess
import time
from pathlib import Path

from run import Failure, poll


def windows(q):
    return q.display.tool("xdotool", "search", "--onlyvisible", "--pid", str(q.process.pid)).stdout.split()


def agenda_from_outside(s):
    """`quivane quivane://agenda` while the program runs: the second quivane
    hands the link over and ends at once, and the running program shows its
    agenda window with the workspace's scheduled entry; closed and asked for
    again, it shows once more."""
    today = time.strftime("%Y-%m-%d %a", time.gmtime())
    s.file("plans.org").write_text(f"#+TODO: TODO NEXT | DONE\n* TODO Call the plumber\n  SCHEDULED: <{today}>\n")
    q = s.start("emacs")
    before = set(windows(q))
    for attempt in range(2):
        began = time.monotonic()
        second = subprocess.run([s.binary, "quivane://agenda"], env=q.env, capture_output=True, timeout=30)
        if second.returncode != 0:
            raise Failure(f"the second quivane ended with {second.returncode}: {second.stderr.decode()}")
        if time.monotonic() - began > 10:
            raise Failure("the second quivane took more than 10 s to hand the link over")
        agenda = poll("the agenda window", lambda: next((w for w in windows(q) if w not in before), None), 30)
        poll("the agenda's title", lambda: q.display.tool("xdotool", "getwindowname", agenda).stdout.strip(), 10)
        folder = os.environ.get("QUIVANE_DESKTOP_SHOTS")
        if folder:
            Path(folder).mkdir(parents=True, exist_ok=True)
            q.wait_idle()
            s.display.shot(Path(folder) / f"agenda-from-outside-{attempt + 1}.png")
        q.display.tool("xdotool", "windowactivate", "--sync", agenda)
        # The window manager closes it, as its close button does.
        q.display.tool("xdotool", "key", "alt+F4")
        poll("the agenda window to close", lambda: agenda not in windows(q), 15)
    if q.process.poll() is not None:
        raise Failure("the running program ended")


SCENARIOS = {
    "agenda-from-outside": agenda_from_outside,
}
