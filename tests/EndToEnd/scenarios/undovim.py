"""Undo steps across panes and Vim repeats."""

from run import noise, replace_once


def emacs_undo_per_pane(s):
    """Typing in a second pane is an undo step of its own, not the tail of the first pane's typing."""
    q = s.start("emacs", "plans.org")
    save = ("ctrl+x", "ctrl+s")
    original = s.text("plans.org")
    q.keys("ctrl+s")
    q.type("most")
    q.keys("Return")
    q.type(" EEE")
    q.keys("ctrl+x", "2", "ctrl+x", "o")
    q.type("FFF")
    q.keys("ctrl+slash", *save)
    typed = replace_once(original, "it most.", "it most EEE.")
    s.expect_text("plans.org", "C-/ in the second pane takes back only its own typing", typed)
    q.keys("ctrl+slash", *save)
    s.expect_text("plans.org", "a second C-/ takes back the first pane's typing", original)
    q.keys("ctrl+x", "0")
    q.quit("ctrl+x", "ctrl+c")
    noise(q)


def doom_repeat_undo(s):
    """ciw, w, . and u: one u takes back the whole repeat, as it does the change."""
    q = s.start("doom", "words.org")
    save = ("Escape", "space", "f", "s")
    original = s.text("words.org")
    q.keys("w", "c", "i", "w")
    q.type("told")
    q.keys("Escape", "w", "period", *save)
    s.expect_text("words.org", ". repeats ciw on the next word", "one told told\nfour five\nsix\n")
    q.keys("u", *save)
    s.expect_text("words.org", "u after . takes back the whole repeat", "one told three\nfour five\nsix\n")
    q.keys("u", *save)
    s.expect_text("words.org", "a second u takes back the change", original)
    q.quit("space", "q", "q")
    noise(q)


SCENARIOS = {
    "emacs-undo-per-pane": emacs_undo_per_pane,
    "doom-repeat-undo": doom_repeat_undo,
}
