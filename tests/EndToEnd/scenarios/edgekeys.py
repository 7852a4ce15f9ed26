"""The keys a person reaches for at the edges, by real X keys in each preset:
the palette runs the command typed and asks before reverting, the Mac keys
find and replace, the Doom keys leave the menus' chords to the menus, and
C-x C-c quits from the agenda window."""

import time

from run import Failure, noise, poll, replace_once, visible_windows, window_over


windows = visible_windows


def new_window(q, known, what, limit=20):
    """The window that came up over those in `known`, brought forward."""
    found = window_over(q, known, what, limit)
    q.display.tool("xdotool", "windowactivate", "--sync", found)
    q.wait_idle()
    return found


def gone(q, window, what, limit=10):
    poll(what, lambda: q.process.poll() is not None or window not in windows(q), limit)


def back_to_main(q):
    q.display.tool("xdotool", "windowactivate", "--sync", q.window)
    q.wait_idle()


def kept(s, text):
    """Whether a recovery copy holds exactly `text`."""
    for copy in (s.work / "data" / "Recovery").rglob("*"):
        if copy.is_file() and copy.read_bytes() == text.encode():
            return True
    return False


def ended(q, what):
    try:
        code = q.process.wait(60)
    except Exception:
        raise Failure(f"{what}: quivane did not end within 60 s")
    if code != 0:
        raise Failure(f"{what}: quivane ended with {code}")
    if "AddressSanitizer" in q.terminal() or "runtime error:" in q.terminal():
        raise Failure(f"{what}: the sanitizer spoke:\n{q.terminal()[-3000:]}")


def palette(q, open_keys, query):
    known = windows(q)
    q.keys(*open_keys)
    sheet = new_window(q, known, "the command palette")
    q.type(query)
    q.keys("Return")
    gone(q, sheet, "the palette to close")
    back_to_main(q)


def palette_refile_and_revert(s, preset, open_keys, save):
    """"Refile" in the palette refiles (it asks where to) instead of reverting;
    "Revert to File" with unsaved text asks, and Cancel keeps the text."""
    q = s.start(preset, "plans.org")
    text = s.text("plans.org")
    q.keys("ctrl+End")
    q.type("typed")
    palette(q, open_keys, "Refile")
    # The refile prompt is up in the echo area: Escape leaves it.
    q.keys("Escape")
    q.keys(*save)
    typed = text + "typed"
    s.expect_text("plans.org", "the typed line survives Refile from the palette", typed)
    q.type(" more")
    known = windows(q)
    palette(q, open_keys, "Revert to File")
    box = new_window(q, known, "the question before reverting")
    q.display.shot(s.work / f"revert-question-{preset}.png")
    q.keys("Escape")
    gone(q, box, "the question to go")
    back_to_main(q)
    q.keys(*save)
    s.expect_text("plans.org", "Cancel keeps the unsaved text", typed + " more")
    q.quit(*(("ctrl+x", "ctrl+c") if preset == "emacs" else ("ctrl+q",)))
    noise(q)


def emacs_palette_refile(s):
    palette_refile_and_revert(s, "emacs", ("alt+x",), ("ctrl+x", "ctrl+s"))


def mac_palette_refile(s):
    palette_refile_and_revert(s, "mac", ("ctrl+shift+p",), ("ctrl+s",))


def mac_find_and_replace(s):
    """Ctrl+F finds, Ctrl+G goes on, Ctrl+Alt+F replaces, and Alt+Right
    stands for Ctrl+Super+Right on a heading."""
    q = s.start("mac", "plans.org")
    text = s.text("plans.org")
    q.keys("ctrl+f")
    # "the" first stands in "Water the plants", next in "The ferns".
    q.type("the")
    q.keys("ctrl+g", "Return")
    q.type(" big")
    q.keys("ctrl+s")
    text = replace_once(text, "The ferns", "The big ferns")
    s.expect_text("plans.org", "Ctrl+F then Ctrl+G stops after the second match", text)
    # After the search, Ctrl+G finds the next one from there, the "the" of
    # "other.org", and selects it: typing replaces it.
    q.keys("ctrl+g")
    q.type("a")
    q.keys("ctrl+s")
    text = replace_once(text, "file:other.org", "file:oar.org")
    s.expect_text("plans.org", "Ctrl+G after the search selects the next match", text)
    q.keys("ctrl+Home", "ctrl+f")
    q.type("Shopping")
    q.keys("Return", "alt+Right", "ctrl+s")
    text = replace_once(text, "* Shopping", "** Shopping")
    s.expect_text("plans.org", "Alt+Right demotes the heading found", text)
    q.keys("ctrl+alt+f")
    q.type("eggs")
    q.keys("Return")
    q.type("ham")
    q.keys("Return", "ctrl+s")
    text = replace_once(text, "| eggs |", "| ham |")
    s.expect_text("plans.org", "Find and Replace replaces", text)
    q.quit("ctrl+q")
    noise(q)


def doom_menu_chords(s):
    """The palette, Settings and Quit chords work in normal and insert state."""
    q = s.start("doom", "plans.org")
    for state in ("normal", "insert"):
        if state == "insert":
            q.keys("i")
        known = windows(q)
        q.keys("ctrl+shift+p")
        sheet = new_window(q, known, f"the palette by Ctrl+Shift+P in {state} state")
        q.keys("Escape")
        gone(q, sheet, "the palette to close")
        back_to_main(q)
        known = windows(q)
        q.keys("ctrl+comma")
        settings = new_window(q, known, f"Settings by Ctrl+, in {state} state")
        q.display.shot(s.work / f"doom-settings-{state}.png")
        q.keys("Escape")
        gone(q, settings, "Escape to close Settings")
        back_to_main(q)
    q.keys("ctrl+q")
    ended(q, "Ctrl+Q in insert state")
    noise(q)


def emacs_agenda_quit(s):
    """C-x C-c in the agenda window quits, asking about the unsaved text."""
    q = s.start("emacs", "plans.org")
    original = s.text("plans.org")
    q.type("zz")
    typed = "zz" + original
    known = windows(q)
    q.keys("ctrl+c", "a")
    agenda = new_window(q, known, "the agenda window")
    q.keys("ctrl+x", "ctrl+c")
    # "Save", "Don't Save", "Cancel": Tab moves from the default to Don't Save.
    box = new_window(q, known | {agenda}, "the question about unsaved text")
    q.keys("Tab", "space")
    ended(q, "C-x C-c from the agenda")
    if s.text("plans.org") != original:
        raise Failure("Don't Save changed the file")
    if not kept(s, typed):
        raise Failure("the typed text is not in the recovery folder")


SCENARIOS = {
    "edgekeys-emacs-palette-refile": emacs_palette_refile,
    "edgekeys-mac-palette-refile": mac_palette_refile,
    "edgekeys-mac-find-and-replace": mac_find_and_replace,
    "edgekeys-doom-menu-chords": doom_menu_chords,
    "edgekeys-emacs-agenda-quit": emacs_agenda_quit,
}
