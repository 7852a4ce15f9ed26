"""What reaches the program from outside it: links any program or web page can open."""

import subprocess

from run import Failure, poll


def capture_link_opens_the_window(s):
    """A quivane://capture link with text files nothing by itself: the Capture
    window opens on the text, and the entry is filed when the person files it."""
    q = s.start("emacs", "other.org")
    todo = s.file("todo.org")
    link = subprocess.run([s.binary, "quivane://capture?template=t&text=From%20a%20page"], env=q.env,
                          capture_output=True, text=True, timeout=60)
    if link.returncode != 0 or link.stdout:
        raise Failure(f"the link ended with {link.returncode}, printing {link.stdout!r} {link.stderr!r}")

    def capture_window():
        found = s.display.tool("xdotool", "search", "--onlyvisible", "--name", "^Capture$").stdout.split()
        return found[-1] if found else None

    window = poll("the Capture window", capture_window, 30)
    if todo.exists() and "From a page" in todo.read_text():
        raise Failure(f"the link filed its text before the window was used:\n{todo.read_text()}")
    s.display.tool("xdotool", "windowactivate", "--sync", window)
    q.wait_idle()
    q.type("Read it")
    q.keys("ctrl+Return")
    s.expect("todo.org", "the entry filed from the window",
             lambda text: "* TODO Read it\n" in text and "From a page\n" in text)
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {"capture-link-opens-the-window": capture_link_opens_the_window}
