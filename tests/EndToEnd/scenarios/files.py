"""Files and what follows them: a running clock through a refile to another file."""

import re

from run import Failure


def open_clock(text):
    """The CLOCK lines of a text that have a start and no end."""
    return re.findall(r"^\s*CLOCK: \[[^\]]*\]\s*$", text, re.M)


def clock_follows_refile(s):
    """C-c C-x C-i, C-c C-w to a heading of another file, C-x C-s, C-c C-x C-o."""
    q = s.start("emacs", "plans.org")
    q.keys("ctrl+s")
    q.type("Shopping")
    q.keys("Return", "ctrl+c", "ctrl+x", "ctrl+i")
    q.wait_idle()
    q.keys("ctrl+c", "ctrl+w")
    q.type("other.org/Target")
    q.keys("Return")
    s.expect("other.org", "the clocked entry refiled under Target with its open clock",
             lambda t: "** Shopping" in t and len(open_clock(t)) == 1)
    q.keys("ctrl+x", "ctrl+s")
    s.expect("plans.org", "plans.org saved without the entry", lambda t: "* Shopping" not in t)
    q.wait_idle()
    q.keys("ctrl+c", "ctrl+x", "ctrl+o")
    s.expect("other.org", "the clock stopped where the entry now is", lambda t: not open_clock(t))
    if "* Shopping" in s.text("plans.org"):
        raise Failure("the entry came back to plans.org")
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {
    "clock-follows-refile": clock_follows_refile,
}
