"""Undo steps across panes and Vim repeats, and searches that land in folded text."""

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


def doom_search_into_fold(s):
    """/ to a word in a folded entry, from below (wrapping round) and from above: the fold opens at the match."""
    q = s.start("doom", "plans.org")
    save = ("Escape", "space", "f", "s")
    text = s.text("plans.org")
    # The entry above the caret, folded; the search wraps round the end.
    q.keys("g", "g", "j", "j", "z", "a", "G", "slash")
    q.type("ferns")
    q.keys("Return", "c", "w")
    q.type("palms")
    q.keys(*save)
    text = replace_once(text, "The ferns need", "The palms need")
    s.expect_text("plans.org", "/ from below into a fold, then cw at the match", text)
    # An entry below the caret, folded.
    q.keys("slash")
    q.type("Shopping")
    q.keys("Return", "z", "a", "g", "g", "slash")
    q.type("milk")
    q.keys("Return", "c", "w")
    q.type("honey")
    q.keys(*save)
    text = replace_once(text, "- [ ] milk", "- [ ] honey")
    s.expect_text("plans.org", "/ from above into a fold, then cw at the match", text)
    q.quit("space", "q", "q")
    noise(q)


def emacs_search_into_fold(s):
    """C-r and a wrapped C-s into folded entries: the fold opens and typing goes in at the match."""
    q = s.start("emacs", "plans.org")
    save = ("ctrl+x", "ctrl+s")
    text = s.text("plans.org")
    q.keys("ctrl+s")
    q.type("Water")
    q.keys("Return", "Tab", "alt+greater", "ctrl+r")
    q.type("ferns")
    q.keys("Return")
    q.type("X")
    q.keys(*save)
    text = replace_once(text, "The ferns need", "The Xferns need")
    s.expect_text("plans.org", "C-r from below into a fold, then typing at the match", text)
    q.keys("alt+less", "ctrl+s")
    q.type("Shopping")
    q.keys("Return", "Tab", "alt+greater", "ctrl+s")
    q.type("milk")
    q.keys("ctrl+s", "Return")
    q.type("Y")
    q.keys(*save)
    text = replace_once(text, "- [ ] milk", "- [ ] milkY")
    s.expect_text("plans.org", "C-s wrapped round into a fold, then typing at the match", text)
    q.quit("ctrl+x", "ctrl+c")
    noise(q)


SCENARIOS = {
    "emacs-undo-per-pane": emacs_undo_per_pane,
    "doom-repeat-undo": doom_repeat_undo,
    "doom-search-into-fold": doom_search_into_fold,
    "emacs-search-into-fold": emacs_search_into_fold,
}
