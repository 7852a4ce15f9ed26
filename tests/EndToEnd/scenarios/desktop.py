"""The desktop as a person meets it: text at the size the layout expects,
long menus, and where the other windows open."""

import os
import shutil
import time
from pathlib import Path

from run import HERE, Failure, poll, poll_quietly

SCREEN = (1600, 1000)  # the size run.py gives Xvfb
EXAMPLES = HERE.parent.parent / "examples" / "workspace"


def shot(s, name):
    """A picture for a person to look at, with QUIVANE_DESKTOP_SHOTS naming a folder."""
    folder = os.environ.get("QUIVANE_DESKTOP_SHOTS")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        s.display.shot(Path(folder) / f"{name}.png")


def with_inbox(s):
    shutil.copy(EXAMPLES / "inbox.org", s.file("inbox.org"))
    return s.text("inbox.org")


def geometry(s, window):
    """x, y, width, height of a window on the screen."""
    out = s.display.tool("xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def windows(q):
    return q.display.tool("xdotool", "search", "--onlyvisible", "--pid", str(q.process.pid)).stdout.split()


def new_window(s, q, before, what):
    """A window of the program that was not there before and is no menu or tooltip."""
    def find():
        for window in windows(q):
            if window not in before and geometry(s, window)[2] > 300:
                return window
        return None
    return poll(f"the {what} window", find, 30)


def tags_on_the_heading_line(s):
    """At the default window size a heading's tags stay on its line, so Down
    goes to the next line and End to the end of the tags."""
    text = with_inbox(s)
    q = s.start("emacs", "inbox.org")
    width, height = q.geometry()
    if (width, height) != (1280, 860):
        raise Failure(f"the main window opens at {width} x {height}, not 1280 x 860")
    shot(s, "inbox")
    save = ("ctrl+x", "ctrl+s")
    q.keys("ctrl+s")
    q.type("Renew")
    q.keys("Return", "ctrl+a", "Down")
    q.type("X")
    q.keys(*save)
    s.expect_text("inbox.org", "Down from a tagged heading to the next heading",
                  text.replace("* NEXT Reply", "X* NEXT Reply", 1))
    q.keys("BackSpace", "End", "Return")
    q.type("text")
    q.keys(*save)
    heading = "* NEXT Reply to Ines about the garden plot                      :mail:garden:\n"
    s.expect_text("inbox.org", "End RET after a tagged heading opens a line below the whole heading",
                  text.replace(heading, heading + "text\n", 1))
    q.quit("ctrl+x", "ctrl+c")


def org_menu_in_one_column(s):
    """The Org menu, taller than the screen, scrolls in one column on the screen."""
    q = s.start("emacs", "plans.org")
    x, y, _, _ = geometry(s, q.window)
    before = set(windows(q))
    # The menu bar's titles: File, Edit, View, Org. A click along the bar
    # opens each in turn; the Org menu is the one taller than any other.
    menu = None
    for left in range(10, 260, 12):
        q.click(left, 10)
        opened = [w for w in windows(q) if w not in before]
        if opened:
            box = geometry(s, opened[-1])
            if box[3] > 700:
                menu = box
                break
        q.keys("Escape")
    if not menu:
        raise Failure("no menu along the menu bar was taller than 700 pixels")
    shot(s, "org-menu")
    mx, my, mw, mh = menu
    if mx < 0 or my < 0 or mx + mw > SCREEN[0] or my + mh > SCREEN[1]:
        raise Failure(f"the Org menu at {menu} leaves the {SCREEN[0]} x {SCREEN[1]} screen")
    # A column is as wide as its widest title and key; two would take most of the screen.
    if mw > SCREEN[0] // 2:
        raise Failure(f"the Org menu is {mw} pixels wide: more than one column")
    # Escape closes the menu, a second one leaves the menu bar to the editor.
    q.keys("Escape", "Escape")
    q.quit("ctrl+x", "ctrl+c")


def windows_open_over_the_main_window(s):
    """Agenda, board, graph, settings and a second editor open wholly on the
    screen, centred over the main window, and come back where they were left."""
    with_inbox(s)
    q = s.start("emacs", "inbox.org")
    main = geometry(s, q.window)
    centre = (main[0] + main[2] // 2, main[1] + main[3] // 2)

    def check(title, box):
        x, y, w, h = box
        if x < 0 or y < 0 or x + w > SCREEN[0] or y + h > SCREEN[1]:
            raise Failure(f"the {title} window at {box} is not wholly on the screen")

    def opened(title, *keys):
        before = set(windows(q))
        q.keys(*keys)
        window = new_window(s, q, before, title)
        q.display.tool("xdotool", "windowactivate", "--sync", window)
        time.sleep(0.3)
        box = geometry(s, window)
        check(title, box)
        return window, box

    for title, keys in (("Agenda", ("ctrl+shift+a",)), ("Board", ("ctrl+shift+b",)),
                        ("Settings", ("ctrl+comma",)), ("Editor", ("ctrl+alt+n",)), ("Graph", None)):
        if keys is None:
            q.keys("ctrl+shift+p")
            q.type("Show Node Graph")
            keys = ("Return",)
        window, box = opened(title, *keys)
        # Centred over the main window, unless the screen's edge holds it back.
        middle = (box[0] + box[2] // 2, box[1] + box[3] // 2)
        held = box[1] <= 40 or box[1] + box[3] >= SCREEN[1] - 10 or box[0] <= 10 or box[0] + box[2] >= SCREEN[0] - 10
        if not held and (abs(middle[0] - centre[0]) > 40 or abs(middle[1] - centre[1]) > 40):
            raise Failure(f"the {title} window at {box} is not centred over the main window at {main}")
        shot(s, title.lower())
        if title == "Agenda":
            # Moved, closed and opened again: where it was left.
            q.display.tool("xdotool", "windowmove", window, "200", "90")
            moved = poll("the agenda window to move", lambda: (lambda b: b if (b[0], b[1]) != box[:2] else None)(
                geometry(s, window)), 10)
            q.keys("ctrl+shift+w")
            poll("the agenda window to close", lambda: window not in windows(q), 10)
            window, again = opened(title, "ctrl+shift+a")
            if abs(again[0] - moved[0]) > 12 or abs(again[1] - moved[1]) > 12:
                raise Failure(f"the agenda window came back at {again}, not where it was left at {moved}")
        q.keys("ctrl+shift+w")
        if not poll_quietly(lambda: window not in windows(q), 10):
            raise Failure(f"Ctrl+Shift+W did not close the {title} window")
        q.display.tool("xdotool", "windowactivate", "--sync", q.window)
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {
    "desktop-tags-on-the-heading-line": tags_on_the_heading_line,
    "desktop-org-menu-in-one-column": org_menu_in_one_column,
    "desktop-windows-open-over-the-main-window": windows_open_over_the_main_window,
}
