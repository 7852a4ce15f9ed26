"""Other programs changing the files the person works on."""

import threading
import time

from run import Failure, poll


def appender_and_typing_merge_silently(s):
    """Another program appends a line to the open file every 300 ms while the
    person types words near its top for about 20 s, with saving automatic:
    every change on disk merges without a conflict sheet, and once both stop
    the file holds every appended line, in order, and every typed word."""
    log = s.file("log.org")
    log.write_text("* Notes\ntop\n* Log\nfirst\n")
    q = s.start("emacs", "log.org")
    config = s.work / "config" / "config.toml"
    config.write_text(config.read_text().replace('save = "explicit"', 'save = "automatic"'))
    time.sleep(1.0)
    q.wait_idle()
    q.keys("ctrl+Home", "Down", "End")

    stop = threading.Event()
    appended = []

    def append():
        while not stop.is_set():
            line = f"theirs {len(appended) + 1}"
            with open(log, "a") as out:
                out.write(line + "\n")
            appended.append(line)
            time.sleep(0.3)

    def conflict_sheet():
        return s.display.tool("xdotool", "search", "--onlyvisible", "--name", "^Conflicting changes$").stdout.split()

    writer = threading.Thread(target=append)
    writer.start()
    typed = []
    try:
        end = time.monotonic() + 20
        while time.monotonic() < end:
            word = f"w{len(typed) + 1}"
            q.type(" " + word)
            typed.append(word)
            if conflict_sheet():
                raise Failure(f"the conflict sheet opened after {len(typed)} words and {len(appended)} appended lines")
            time.sleep(0.2)
    finally:
        stop.set()
        writer.join()

    def settled(text):
        lines = text.splitlines()
        if len(lines) < 2 or lines[1] != "top" + "".join(f" {word}" for word in typed):
            return False
        return [line for line in lines if line.startswith("theirs ")] == appended

    try:
        poll("every typed word and appended line on disk", lambda: settled(log.read_text()), 20)
    except Failure as failure:
        raise Failure(f"{failure}; log.org holds:\n{log.read_text()}") from None
    if conflict_sheet():
        raise Failure("the conflict sheet opened once the writing stopped")
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {"appender-and-typing-merge-silently": appender_and_typing_merge_silently}
