"""Closing buffers and windows with unsaved text, again and again, and quitting
in every state from every window: no crash, one question, nothing lost."""

import shutil
import time

from run import HERE, Failure, poll, visible_windows, window_over

SAVE_ANSWER = ("Return",)
# "Save", "Don't Save", "Cancel": the default button has the focus; Tab
# moves it on in the order the buttons stand.
DONT_SAVE_ANSWER = ("Tab", "space")
CANCEL_ANSWER = ("Escape",)


windows = visible_windows


def question(q, known, limit=20):
    return window_over(q, known, "a question", limit)


def answer(q, known, keys, name=None):
    """Waits for a question over `known`, shoots it when named, and answers it."""
    box = question(q, known)
    q.display.tool("xdotool", "windowactivate", "--sync", box)
    time.sleep(0.3)
    if name:
        q.display.shot(q.work / f"{name}.png")
    q.keys(*keys)
    poll("the question to go", lambda: q.process.poll() is not None or box not in windows(q), 10)


def expect_gone(q, known, what):
    """The program ends by itself, asking nothing more, with status 0."""
    end = time.monotonic() + 60
    while q.process.poll() is None:
        if windows(q) - known:
            q.display.shot(q.work / "asked-again.png")
            raise Failure(f"{what}: a second question came up")
        if time.monotonic() > end:
            raise Failure(f"{what}: quivane did not end within 60 s")
        time.sleep(0.1)
    if q.process.returncode != 0:
        raise Failure(f"{what}: quivane ended with {q.process.returncode}")
    if "AddressSanitizer" in q.terminal() or "runtime error:" in q.terminal():
        raise Failure(f"{what}: the sanitizer spoke:\n{q.terminal()[-3000:]}")


def kept(s, text):
    """Whether a recovery copy holds exactly `text`."""
    for copy in (s.work / "data" / "Recovery").rglob("*"):
        if copy.is_file() and copy.read_bytes() == text.encode():
            return True
    return False


def quick_open(q, name, keys=("ctrl+x", "ctrl+f")):
    # Typing goes to the dialog only once it has the focus: on a loaded
    # machine it can take longer than any fixed wait to come up.
    known = windows(q)
    q.keys(*keys)
    dialog = question(q, known)
    q.display.tool("xdotool", "windowactivate", "--sync", dialog)
    q.wait_idle()
    q.type(name.split(".")[0])
    q.keys("Return")
    q.wait_title(name)


def kill_buffer_rounds(s):
    """C-x k on a buffer with unsaved text, 20 times in one run: each time one
    question, the answer honoured, the text on disk or in the recovery folder."""
    q = s.start("emacs", "plans.org")
    original = s.text("plans.org")
    quick_open(q, "other.org")
    quick_open(q, "plans.org")
    text = original
    main = windows(q)
    for n in range(20):
        mark = f"r{n:02d} "
        q.keys("alt+less")
        q.type(mark)
        q.keys("ctrl+x", "k")
        save = n % 2 == 1
        answer(q, main, SAVE_ANSWER if save else DONT_SAVE_ANSWER, "kill-buffer-question" if n == 0 else None)
        q.wait_title("other.org")
        if save:
            text = mark + text
            s.expect_text("plans.org", f"round {n}: Save wrote the text", text)
        else:
            if s.text("plans.org") != text:
                raise Failure(f"round {n}: Don't Save wrote the file")
            poll(f"round {n}: the text in the recovery folder", lambda: kept(s, mark + text), 10)
        quick_open(q, "plans.org")
    q.quit("ctrl+x", "ctrl+c")
    if "AddressSanitizer" in q.terminal():
        raise Failure("the sanitizer spoke:\n" + q.terminal()[-3000:])


def close_buffer_menu_rounds(s):
    """File ▸ Close Buffer (Ctrl+W in the mac preset) with unsaved text, 20 times."""
    q = s.start("mac", "plans.org")
    text = s.text("plans.org")
    main = windows(q)
    for n in range(20):
        mark = f"m{n:02d} "
        q.keys("ctrl+Home")
        q.type(mark)
        q.keys("ctrl+w")
        answer(q, main, DONT_SAVE_ANSWER)
        poll(f"round {n}: the buffer closed", lambda: not q.title().startswith("plans.org"), 10)
        if s.text("plans.org") != text:
            raise Failure(f"round {n}: Don't Save wrote the file")
        poll(f"round {n}: the text in the recovery folder", lambda: kept(s, mark + text), 10)
        quick_open(q, "plans.org", ("ctrl+p",))
    q.quit("ctrl+q")


def doom_window_rounds(s):
    """:q in a second window, 20 times, with text typed there; then :q in the
    main window quits, asking once."""
    q = s.start("doom", "plans.org")
    text = s.text("plans.org")
    main = windows(q)
    for n in range(20):
        q.keys("space", "w", "n")
        second = poll("the second window", lambda: sorted(windows(q) - main)[-1] if windows(q) - main else None)
        q.display.tool("xdotool", "windowactivate", "--sync", second)
        time.sleep(0.3)
        q.keys("g", "g", "i")
        q.type(f"w{n:02d} ")
        # Every other window goes by the window manager's close instead.
        q.keys("Escape", *(("colon", "q", "Return") if n % 2 == 0 else ("alt+F4",)))
        poll(f"round {n}: the second window closed", lambda: second not in windows(q), 10)
        # Back to the main window's text, by a click as a person would.
        q.display.tool("xdotool", "windowactivate", "--sync", q.window)
        width, height = q.geometry()
        q.click(int(width * 0.7), int(height * 0.6))
        text = f"w{n:02d} " + text
        if q.process.poll() is not None:
            raise Failure(f"round {n}: quivane ended with {q.process.returncode}")
    q.keys("colon", "q", "Return")
    answer(q, main, DONT_SAVE_ANSWER, "doom-quit-question")
    expect_gone(q, main, ":q in the main window")
    if s.text("plans.org") == text:
        raise Failure("Don't Save wrote the file")
    if not kept(s, text):
        raise Failure("the typed text is not in the recovery folder")


def start_in(s, state, preset="emacs"):
    """The program on plans.org in a state; the text a quit must keep."""
    q = s.start(preset, "plans.org")
    text = s.text("plans.org")
    if state == "clean":
        return q, None
    q.keys("alt+less" if preset == "emacs" else "ctrl+Home")
    q.type("typed ")
    typed = "typed " + text
    if state == "conflict":
        time.sleep(1.0)  # watching starts with the first refresh
        sheet_known = windows(q)
        s.file("plans.org").write_text("changed outside\n" + text)
        # The conflict sheet comes up over the window; it is left undecided.
        box = question(q, sheet_known)
        q.display.tool("xdotool", "windowactivate", "--sync", box)
        time.sleep(0.3)
        q.display.shot(s.work / "conflict-sheet.png")
        q.keys("Escape")
        poll("the sheet to go", lambda: box not in windows(q), 10)
    elif state == "failed-save":
        # The workspace folder moved away under the open file.
        s.file("plans.org").parent.rename(s.work / "moved")
    return q, typed


def quit_in_every_state(s):
    """Quit by Ctrl+Q, C-x C-c and the window manager's close, in every state:
    one question (two when a save fails), the answer honoured, nothing lost."""
    cases = [
        ("clean", ("ctrl+q",), []),
        ("unsaved", ("ctrl+q",), [DONT_SAVE_ANSWER]),
        ("unsaved", ("ctrl+x", "ctrl+c"), [SAVE_ANSWER]),
        ("unsaved", ("alt+F4",), [DONT_SAVE_ANSWER]),
        ("conflict", ("ctrl+x", "ctrl+c"), [SAVE_ANSWER, SAVE_ANSWER]),
        ("failed-save", ("ctrl+q",), [SAVE_ANSWER, SAVE_ANSWER]),
        ("unsaved", "agenda", [DONT_SAVE_ANSWER]),
        # The main window closed in front of the agenda: only it goes, and
        # Ctrl+Q in the agenda window quits.
        ("unsaved", "agenda-alone", [DONT_SAVE_ANSWER]),
    ]
    for number, (state, keys, answers) in enumerate(cases):
        what = f"{state} by {keys}"
        root = s.work
        if number:
            # A fresh copy of the workspace and folders for each run.
            for name in ("workspace", "data", "config", "runtime", "home", "moved"):
                shutil.rmtree(root / name, ignore_errors=True)
            shutil.copytree(HERE / "workspace", root / "workspace")
        q, typed = start_in(s, state)
        original = (typed or "")[len("typed "):]
        known = windows(q)
        if keys in ("agenda", "agenda-alone"):
            q.keys("ctrl+c", "a")
            agenda = poll("the agenda window", lambda: sorted(windows(q) - known)[-1] if windows(q) - known else None)
            if keys == "agenda-alone":
                q.display.tool("xdotool", "windowactivate", "--sync", q.window)
                time.sleep(0.3)
                q.keys("alt+F4")
                poll("the main window to close alone", lambda: q.window not in windows(q), 10)
                if windows(q) != {agenda}:
                    raise Failure(f"{what}: closing the main window in front of the agenda asked or closed more")
            q.display.tool("xdotool", "windowactivate", "--sync", agenda)
            time.sleep(0.5)
            known = windows(q)
            q.keys("ctrl+q")
        else:
            q.keys(*keys)
        for i, reply in enumerate(answers):
            answer(q, known, reply, f"quit-{number}-{i}")
        expect_gone(q, known, what)
        s.program.close()
        if state == "clean":
            continue
        on_disk = s.text("plans.org") if state != "failed-save" else (root / "moved/plans.org").read_text()
        saved = answers[0] == SAVE_ANSWER and state == "unsaved"
        if saved:
            if on_disk != typed:
                raise Failure(f"{what}: Save did not write the text")
        else:
            if state == "conflict":
                if not on_disk.startswith("changed outside\n"):
                    raise Failure(f"{what}: the outside change is gone from the file")
            elif on_disk != original:
                raise Failure(f"{what}: the file changed")
            if not kept(s, typed):
                raise Failure(f"{what}: the typed text is not in the recovery folder")


SCENARIOS = {
    "quitclose-kill-buffer-rounds": kill_buffer_rounds,
    "quitclose-close-buffer-menu-rounds": close_buffer_menu_rounds,
    "quitclose-doom-window-rounds": doom_window_rounds,
    "quitclose-quit-in-every-state": quit_in_every_state,
}
