"""Keys where a draft, a heading's title, a table or a view ends: the capture
draft's own keys, Return before a heading's tags, a table and a list as the
file's last line in each preset, and a new pane or window of the same file."""

from run import noise, poll

COSTS = "* Costs\n|Item|Cost|"
ERRANDS = "* Errands\n- [ ] buy string"


def lines(text):
    return text.split("\n")


def table_and_item(text):
    """The table grown from its last line by TAB, typing and RET, and the new item after the last one."""
    rows = [line for line in lines(text) if line.startswith("|")]
    return (
        "\t" not in text
        and len(rows) == 3
        and rows[0].startswith("| Item")
        and "Rope" in rows[1]
        and "24" in rows[1]
        and set(rows[2]) <= {"|", " "}
    )


def capture_window(s):
    found = s.display.tool("xdotool", "search", "--onlyvisible", "--name", "^Capture$").stdout.split()
    return found[-1] if found else None


def emacs_edges(s):
    """The capture draft takes C-a, C-k, C-y and C-/, Escape asks before a typed
    draft goes and C-c C-c files it; RET after a heading's title keeps its tags;
    TAB, RET and M-RET work on a table and an item that end the file; C-x 3 and
    C-x 5 2 open where the caret stands."""
    s.file("hinge.org").write_text("* NEXT [#B] Fix the shed hinge :house:\nOld note.\n")
    s.file("costs.org").write_text(COSTS)
    s.file("errands.org").write_text(ERRANDS)
    q = s.start("emacs", "hinge.org")
    save = ("ctrl+x", "ctrl+s")

    # Return at the end of a tagged heading's title.
    q.keys("ctrl+s")
    q.type("hinge")
    q.keys("Return", "Return")
    q.type("See the box")
    q.keys(*save)

    def kept(text):
        first, second = lines(text)[:2]
        return first.startswith("* NEXT [#B] Fix the shed hinge ") and first.endswith(":house:") and second == "See the box"

    s.expect("hinge.org", "RET before the tags keeps them on the heading", kept)

    # The capture draft: line start, kill, yank and undo, a question on Escape, C-c C-c files.
    q.keys("ctrl+c", "c")
    window = poll("the Capture window", lambda: capture_window(s), 30)
    s.display.tool("xdotool", "windowactivate", "--sync", window)
    q.wait_idle()
    q.keys("t")
    q.type("Buy milk")
    q.keys("ctrl+a", "ctrl+k", "ctrl+y", "ctrl+slash", "ctrl+slash", "ctrl+e")
    q.type(" now")
    q.keys("Escape")
    poll("the question before the draft goes", lambda: s.display.tool(
        "xdotool", "search", "--onlyvisible", "--name", "^Capture$").stdout.split()[1:], 15)
    q.keys("Return")  # Keep Editing, the default
    q.wait_idle()
    s.display.tool("xdotool", "windowactivate", "--sync", window)
    q.keys("ctrl+c", "ctrl+c")
    s.expect("todo.org", "C-c C-c files the draft as it was edited",
             lambda text: "* TODO Buy milk now\n" in text)
    q.wait_idle()
    s.display.tool("xdotool", "windowactivate", "--sync", q.window)

    # A table and a list item on the file's last line.
    q.keys("ctrl+x", "ctrl+f")
    q.type("costs.org")
    q.keys("Return")
    q.wait_title("costs.org")
    q.wait_idle()
    q.keys("alt+greater", "Tab")
    q.type("Rope")
    q.keys("Tab")
    q.type("24")
    q.keys("Return", *save)
    s.expect("costs.org", "TAB and RET on a table that ends the file", table_and_item)
    q.keys("ctrl+x", "ctrl+f")
    q.type("errands.org")
    q.keys("Return")
    q.wait_title("errands.org")
    q.wait_idle()
    q.keys("alt+greater", "alt+Return")
    q.type("tape")
    q.keys(*save)
    s.expect_text("errands.org", "M-RET on an item that ends the file", ERRANDS + "\n- tape")

    # A new pane and a new window of the file start where the caret stands.
    q.keys("ctrl+x", "ctrl+f")
    q.type("hinge.org")
    q.keys("Return")
    q.wait_title("hinge.org")
    q.wait_idle()
    q.keys("ctrl+s")
    q.type("Old")
    q.keys("Return", "ctrl+x", "3", "ctrl+x", "o")
    q.type("A")
    q.keys(*save)
    s.expect("hinge.org", "C-x 3 then C-x o types where the caret stood", lambda text: "OldA note." in text)
    q.keys("ctrl+x", "5", "2")
    poll("the second window", lambda: len(s.display.tool(
        "xdotool", "search", "--onlyvisible", "--pid", str(q.process.pid)).stdout.split()) > 1, 30)
    q.wait_idle()
    q.type("B")
    q.keys(*save)
    s.expect("hinge.org", "C-x 5 2 types where the caret stood", lambda text: "OldAB note." in text)
    s.display.tool("xdotool", "windowactivate", "--sync", q.window)
    q.wait_idle()
    q.quit("ctrl+x", "ctrl+c")
    noise(q)


def mac_last_line(s):
    """TAB, RET and Super+RET on a table and an item that end the file, in the mac preset."""
    s.file("costs.org").write_text(COSTS)
    s.file("errands.org").write_text(ERRANDS)
    q = s.start("mac", "costs.org")
    save = ("ctrl+s",)
    q.keys("ctrl+End", "Tab")
    q.type("Rope")
    q.keys("Tab")
    q.type("24")
    q.keys("Return", *save)
    s.expect("costs.org", "TAB and RET on a table that ends the file", table_and_item)
    q.keys("ctrl+p")
    q.type("errands.org")
    q.keys("Return")
    q.wait_title("errands.org")
    q.wait_idle()
    q.keys("ctrl+End", "super+Return")
    q.type("tape")
    q.keys(*save)
    s.expect_text("errands.org", "Super+RET on an item that ends the file", ERRANDS + "\n- tape")
    q.quit("ctrl+q")
    noise(q)


def doom_last_line(s):
    """TAB and RET in insert mode and M-RET on a table and an item that end the file."""
    s.file("costs.org").write_text(COSTS)
    s.file("errands.org").write_text(ERRANDS)
    q = s.start("doom", "costs.org")
    save = ("Escape", "space", "f", "s")
    q.keys("G", "A", "Tab")
    q.type("Rope")
    q.keys("Tab")
    q.type("24")
    q.keys("Return", *save)
    s.expect("costs.org", "TAB and RET in insert mode on a table that ends the file", table_and_item)
    q.keys("space", "period")
    q.type("errands.org")
    q.keys("Return")
    q.wait_title("errands.org")
    q.wait_idle()
    q.keys("G", "A", "alt+Return")
    q.type("tape")
    q.keys(*save)
    s.expect_text("errands.org", "M-RET on an item that ends the file", ERRANDS + "\n- tape")
    q.quit("space", "q", "q")
    noise(q)


SCENARIOS = {
    "emacs-edges": emacs_edges,
    "mac-last-line": mac_last_line,
    "doom-last-line": doom_last_line,
}
