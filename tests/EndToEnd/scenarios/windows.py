"""A second editor window as the window a person works in: the palette it opens
gives the keys back to it, and C-x 5 0 closes the window the keys are in."""

from run import Failure, poll


def visible(q):
    found = q.display.tool("xdotool", "search", "--onlyvisible", "--pid", str(q.process.pid)).stdout.split()
    return set(found)


def active(q):
    return q.display.tool("xdotool", "getactivewindow").stdout.strip()


def second_window_keeps_the_keys(s):
    """C-x 5 2; M-x "split pane below" in it, then typing and C-x C-s there;
    C-x 5 0 closes it and the main window takes the keys again."""
    q = s.start("emacs", "plans.org")
    main = q.window
    before = visible(q)
    q.keys("ctrl+x", "5", "2")
    second = poll("the second window", lambda: sorted(visible(q) - before)[-1] if visible(q) - before else None)
    q.display.tool("xdotool", "windowactivate", "--sync", second)
    poll("the second window to be active", lambda: active(q) == second)
    q.wait_idle()
    with_second = visible(q)
    q.keys("alt+x")
    palette = poll("the palette", lambda: sorted(visible(q) - with_second)[-1] if visible(q) - with_second else None)
    poll("the palette to take the keys", lambda: active(q) == palette)
    q.type("split pane below")
    q.keys("Return")
    poll("the palette to go", lambda: palette not in visible(q))
    q.wait_idle()
    if active(q) != second:
        q.display.shot(q.work / "palette-gave-keys-away.png")
        raise Failure(f"after the palette the active window is {active(q)}, not the second window {second}")
    q.keys("ctrl+Home")
    q.type("ZQ")
    q.keys("ctrl+x", "ctrl+s")
    s.expect("plans.org", "the keys typed in the second window after its palette, saved",
             lambda t: t.startswith("ZQ# scratch line"))
    q.keys("ctrl+x", "5", "0")
    poll("the second window to close", lambda: second not in visible(q))
    if main not in visible(q):
        raise Failure("C-x 5 0 in the second window closed the main window")
    q.display.tool("xdotool", "windowactivate", "--sync", main)
    poll("the main window to be active", lambda: active(q) == main)
    q.wait_idle()
    q.keys("ctrl+Home")
    q.type("W")
    q.keys("ctrl+x", "ctrl+s")
    s.expect("plans.org", "the main window's text takes the keys again", lambda t: t.startswith("WZQ#"))
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {
    "second-window-keeps-the-keys": second_window_keeps_the_keys,
}
