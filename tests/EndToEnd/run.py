#!/usr/bin/env python3
"""The real quivane under Xvfb with openbox, driven by X key and mouse events.

Each scenario starts the program on a fresh copy of the workspace beside this
file, with private home, data, configuration and runtime folders, replays a
person's keys and clicks with xdotool and checks each step by the file's text
on disk after the save. Every wait polls with a time limit; every process
started here is ended here.

usage: run.py QUIVANE [SCENARIO...]   (exit 77: skipped, the tools are missing)
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIPPED = 77
HERE = Path(__file__).resolve().parent


class Failure(Exception):
    pass


def poll(what, test, limit=20.0, step=0.05):
    """test() until it gives something true, at most `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {limit:.0f} s waiting for {what}")
        time.sleep(step)


def poll_quietly(test, limit):
    """Like poll, but false instead of a failure when the time is up."""
    try:
        return poll("", test, limit)
    except Failure:
        return False


def visible_windows(q):
    """The ids of the program's windows that show."""
    found = q.display.tool("xdotool", "search", "--onlyvisible", "--pid", str(q.process.pid)).stdout.split()
    return set(found)


def window_over(q, known, what="a new window", limit=20):
    """The window that came up over the windows in `known`; a failure when
    the program ends instead."""
    def new():
        if q.process.poll() is not None:
            raise Failure(f"quivane ended with {q.process.returncode} instead of asking")
        fresh = visible_windows(q) - known
        return sorted(fresh)[-1] if fresh else None
    return poll(what, new, limit)


def end_group(process, grace=5.0):
    """Ends a process started in a session of its own, with all it started."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Display:
    """Xvfb on a free display number with openbox managing its windows."""

    def __init__(self, work):
        self.processes = []
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        self.env["HOME"] = str(work / "wm-home")
        (work / "wm-home").mkdir()
        # Xvfb chooses a free display itself and writes its number to a pipe
        # once it accepts clients, so two runs at once never race for one.
        read_end, write_end = os.pipe()
        # Without auto-repeat: a key whose release a loaded machine delays
        # past the repeat delay would otherwise arrive two or more times.
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                                   "-nolisten", "tcp", "-r"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, pass_fds=(write_end,))
        os.close(write_end)
        self.processes.append(server)
        number = b""
        end = time.monotonic() + 60
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if server.poll() is not None or time.monotonic() > end:
                os.close(read_end)
                raise Failure("the X server did not start")
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                chunk = b""
            if chunk:
                number += chunk
            else:
                time.sleep(0.05)
        os.close(read_end)
        self.env["DISPLAY"] = f":{number.decode().strip()}"
        wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
        self.processes.append(wm)
        poll("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
             self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout, 60)

    def tool(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30)

    def shot(self, path):
        self.tool("import", "-window", "root", str(path))

    def close(self):
        for process in reversed(self.processes):
            end_group(process)


def app_version():
    """The version the program calls itself, from the project's CMakeLists.txt."""
    text = (HERE.parent.parent / "CMakeLists.txt").read_text()
    return re.search(r"project\(Quivane VERSION ([0-9.]+)", text).group(1)


class Quivane:
    """One run of the program on `work`'s workspace and private folders."""

    def __init__(self, display, binary, work, preset, open_file=None):
        self.display = display
        self.work = work
        home = work / "home"
        env = dict(display.env)
        env.pop("QT_QPA_PLATFORM", None)
        for name in ("data", "config", "runtime", "home/.config", "home/.local/share"):
            (work / name).mkdir(parents=True, exist_ok=True)
        os.chmod(work / "runtime", 0o700)
        (work / "config" / "config.toml").write_text(f'[quivane]\nkeymap = "{preset}"\nsave = "explicit"\n')
        # A person who has used quivane before: the welcome and this version's
        # release notes seen, so that no sheet takes the keys of the scenario.
        settings = work / "config" / "settings.json"
        if not settings.exists():
            settings.write_text(json.dumps({"welcomeShown": True, "whatsNew.seenVersion": app_version()}))
        env.update(HOME=str(home), QUIVANE_DATA_DIR=str(work / "data"), QUIVANE_CONFIG_DIR=str(work / "config"),
                   XDG_RUNTIME_DIR=str(work / "runtime"), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", TZ="UTC",
                   QUIVANE_ROOT=str(work / "workspace"))
        env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS"), f"suppressions={HERE / 'lsan.supp'}"]))
        env.pop("QUIVANE_OPEN", None)
        if open_file:
            env["QUIVANE_OPEN"] = str(work / "workspace" / open_file)
        self.env = env
        self.log_path = work / "quivane.log"
        self.log = open(self.log_path, "ab")
        self.process = subprocess.Popen([binary], env=env, stdout=self.log, stderr=self.log, start_new_session=True)
        self.window = poll("the quivane window", self.find_window, 60)
        self.display.tool("xdotool", "windowactivate", "--sync", self.window)
        if open_file:
            self.wait_title(open_file)
        # The title shows the file a moment before the configuration's keymap
        # reaches its editor, later still on a loaded machine; keys sent at
        # once would meet the default preset. Start-up is over once the main
        # thread rests.
        self.wait_idle()

    def find_window(self):
        if self.process.poll() is not None:
            raise Failure(f"quivane ended with {self.process.returncode} before showing its window")
        found = self.display.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split()
        return found[-1] if found else None

    def main_thread_time(self):
        """The processor time the program's main thread has used, in clock ticks."""
        stat = Path(f"/proc/{self.process.pid}/task/{self.process.pid}/stat").read_text()
        fields = stat.rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # user and system time

    def wait_idle(self, quiet=0.3, limit=30):
        """Until the main thread has used no processor time for `quiet` seconds,
        at most `limit` seconds."""
        if not Path(f"/proc/{self.process.pid}/task").exists():
            time.sleep(1.0)  # no process table to ask: the usual start-up time
            return
        end = time.monotonic() + limit
        used, since = self.main_thread_time(), time.monotonic()
        while time.monotonic() - since < quiet:
            if self.process.poll() is not None:
                raise Failure(f"quivane ended with {self.process.returncode} while starting")
            if time.monotonic() > end:
                return  # never at rest: go on, as a fixed wait would
            time.sleep(0.05)
            now = self.main_thread_time()
            if now != used:
                used, since = now, time.monotonic()

    def title(self):
        return self.display.tool("xdotool", "getwindowname", self.window).stdout.strip()

    def wait_title(self, name, limit=30):
        poll(f'the title "{name}" (it is "{self.title()}")', lambda: self.title().startswith(name), limit)

    def keys(self, *names):
        """xdotool key names: "ctrl+x", "2", "Tab", "shift+Tab", "alt+Return"."""
        self.display.tool("xdotool", "key", "--delay", "60", *names)
        time.sleep(0.15)

    def type(self, text):
        self.display.tool("xdotool", "type", "--delay", "40", text)
        time.sleep(0.15)

    def geometry(self):
        out = self.display.tool("xdotool", "getwindowgeometry", "--shell", self.window).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y, modifier=None):
        self.display.tool("xdotool", "mousemove", "--window", self.window, str(x), str(y))
        if modifier:
            self.display.tool("xdotool", "keydown", modifier, "click", "1", "keyup", modifier)
        else:
            self.display.tool("xdotool", "click", "1")
        time.sleep(0.1)

    def quit(self, *keys):
        self.keys(*keys)
        try:
            code = self.process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("quivane did not quit within 60 s")
        if code != 0:
            raise Failure(f"quivane quit with {code}")

    def close(self):
        end_group(self.process)
        self.log.close()

    def terminal(self):
        return self.log_path.read_text(errors="replace")


class Scenario:
    """A fresh workspace copy, and checks of its files on disk."""

    def __init__(self, display, binary, root, name):
        self.display = display
        self.binary = binary
        self.work = root / name
        self.work.mkdir()
        shutil.copytree(HERE / "workspace", self.work / "workspace")
        self.program = None

    def file(self, name):
        return self.work / "workspace" / name

    def text(self, name):
        return self.file(name).read_text()

    def start(self, preset, open_file=None):
        self.program = Quivane(self.display, self.binary, self.work, preset, open_file)
        return self.program

    def expect(self, name, what, test, limit=15):
        """Polls the file until test(text) holds; the failure shows the text."""
        try:
            poll(what, lambda: test(self.text(name)), limit)
        except Failure as failure:
            raise Failure(f"{failure}; {name} holds:\n{self.text(name)}") from None

    def expect_text(self, name, what, wanted, limit=15):
        self.expect(name, what, lambda text: text == wanted, limit)

    def close(self):
        if self.program:
            self.program.close()


# ---- The scenarios -------------------------------------------------------

def replace_once(text, old, new):
    assert old in text, old
    return text.replace(old, new, 1)


def emacs_editing(s):
    """Typing, the outline and table keys, prompts, checkboxes and clicks."""
    q = s.start("emacs", "plans.org")
    save = ("ctrl+x", "ctrl+s")
    text = s.text("plans.org")

    # Typing after an incremental search.
    q.keys("ctrl+s")
    q.type("ferns")
    q.keys("Return")
    q.type(" and cacti")
    q.keys(*save)
    text = replace_once(text, "The ferns need", "The ferns and cacti need")
    s.expect_text("plans.org", "typing after C-s, saved by C-x C-s", text)

    # Editing keys: DEL, C-a, C-k (the line's text, as in Emacs), C-y twice.
    q.keys("BackSpace", "BackSpace", "ctrl+a", "ctrl+k", "ctrl+y", "ctrl+y", *save)
    line = "The ferns and cac need it most."
    text = replace_once(text, "The ferns and cacti need it most.", line + line)
    s.expect_text("plans.org", "DEL, C-a, C-k and two C-y", text)
    q.keys("ctrl+a", "ctrl+k")
    q.type("Keep watering.")
    q.keys(*save)
    text = replace_once(text, line + line, "Keep watering.")
    s.expect_text("plans.org", "C-k at a line start, then typing", text)

    # TAB folds the heading: the next line down is the next heading.
    q.keys("ctrl+p", "Tab", "ctrl+n", "ctrl+e")
    q.type("!")
    q.keys(*save)
    text = replace_once(text, "* Shopping\n", "* Shopping!\n")
    s.expect_text("plans.org", "TAB folding a heading (the caret went to the next heading)", text)
    q.keys("ctrl+p", "Tab", "Tab")

    # S-TAB shows the overview, and the keys stay in the editor.
    q.keys("shift+Tab", "ctrl+n", "ctrl+e")
    q.type("?")
    q.keys("shift+Tab", "shift+Tab", *save)
    text = replace_once(text, "* Shopping!\n", "* Shopping!?\n")
    s.expect_text("plans.org", "S-TAB overview, then typing on the next heading", text)

    # TAB in a table goes to the next field (the number column aligns right,
    # the caret at the field's start), and TAB in the last field adds a row.
    q.keys("ctrl+s")
    q.type("eggs")
    q.keys("Return", "Tab")
    q.type("12")
    q.keys("Tab", *save)
    text = replace_once(text, "| item | qty |\n|------+-----|\n| eggs | 6   |\n",
                        "| item | qty   |\n|------+-------|\n| eggs | 12  6 |\n|      |       |\n")
    s.expect_text("plans.org", "TAB in a table field, typing, TAB", text)

    # C-c C-c on a checkbox.
    q.keys("ctrl+s")
    q.type("bread")
    q.keys("Return", "ctrl+c", "ctrl+c", *save)
    text = replace_once(text, "- [ ] bread", "- [X] bread")
    s.expect_text("plans.org", "C-c C-c on a checkbox", text)

    # C-c C-t on the first heading.
    q.keys("alt+less", "ctrl+n", "ctrl+n", "ctrl+c", "ctrl+t", *save)
    text = replace_once(text, "* TODO Water", "* NEXT Water")
    s.expect_text("plans.org", "C-c C-t", text)

    # C-c C-q with a typed tag.
    q.keys("ctrl+c", "ctrl+q")
    q.type("garden")
    q.keys("Return", *save)
    s.expect("plans.org", "C-c C-q with the tag garden", lambda t: "* NEXT Water the plants" in t and
             ":garden:" in t.splitlines()[2])
    text = s.text("plans.org")

    # C-c C-s with a typed date.
    q.keys("ctrl+c", "ctrl+s")
    q.type("2027-03-04")
    q.keys("Return", *save)
    s.expect("plans.org", "C-c C-s with a typed date", lambda t: "SCHEDULED: <2027-03-04 Thu>" in t)
    text = s.text("plans.org")

    # M-RET, then M-right and M-left, M-down and M-up.
    q.keys("alt+Return")
    q.type("Sow seeds")
    q.keys(*save)
    s.expect("plans.org", "M-RET and a title", lambda t: "\n* Sow seeds\n" in t)
    q.keys("alt+Right", *save)
    s.expect("plans.org", "M-right demotes", lambda t: "\n** Sow seeds\n" in t)
    q.keys("alt+Left", *save)
    s.expect("plans.org", "M-left promotes", lambda t: "\n* Sow seeds\n" in t)
    q.keys("ctrl+s")
    q.type("Links")
    q.keys("Return", "alt+Up", *save)
    s.expect("plans.org", "M-up moves the subtree above Shopping",
             lambda t: t.index("* Links") < t.index("* Shopping"))
    q.keys("alt+Down", *save)
    s.expect("plans.org", "M-down moves it back", lambda t: t.index("* Shopping") < t.index("* Links"))
    text = s.text("plans.org")

    # A click after an edit above it lands where it points. First where a
    # point in the window lands in a fresh layout: it types a Q there.
    width, height = q.geometry()
    # The probe falls on a plain line: a link line that M-down moved still
    # shows its markup until the next edit restyles it.
    point = (int(width * 0.55), int(height * 0.30))
    q.wait_idle()
    q.click(*point)
    q.type("Q")
    q.keys(*save)
    s.expect("plans.org", "a click and a Q", lambda t: t.count("Q") == 1)
    clicked = s.text("plans.org")
    line_no = next(i for i, l in enumerate(clicked.splitlines()) if "Q" in l)
    column = clicked.splitlines()[line_no].index("Q")
    if line_no <= 3:
        raise Failure(f"the probe click landed on line {line_no + 1}, too high to edit above it")
    q.keys("BackSpace", *save)
    s.expect_text("plans.org", "DEL of the Q", text)
    # Then an edit on a line above it (same line count), and the same click at once.
    q.keys("alt+less", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+e")
    q.type("xyz")
    q.click(*point)
    q.type("Q")
    q.keys(*save)
    s.expect("plans.org", "a Q after typing above", lambda t: t.count("Q") == 1)
    lines = s.text("plans.org").splitlines()
    at = next((i, l.index("Q")) for i, l in enumerate(lines) if "Q" in l)
    if at != (line_no, column):
        raise Failure(f"after typing above, the click landed at line {at[0] + 1} column {at[1]}, "
                      f"not line {line_no + 1} column {column}")
    q.keys("BackSpace", *save)
    # A line added and another taken away above it: the same line under the point.
    q.keys("alt+less", "ctrl+n", "ctrl+n", "ctrl+n", "ctrl+e", "Return")
    q.type("new")
    q.keys("alt+less", "ctrl+k", "ctrl+k")
    q.click(*point)
    q.type("Q")
    q.keys(*save)
    s.expect("plans.org", "a Q after a line break above", lambda t: t.count("Q") == 1)
    lines = s.text("plans.org").splitlines()
    at = next((i, l.index("Q")) for i, l in enumerate(lines) if "Q" in l)
    if at != (line_no, column):
        raise Failure(f"after a line break above, the click landed at line {at[0] + 1} column {at[1]}, "
                      f"not line {line_no + 1} column {column}")
    q.quit("ctrl+x", "ctrl+c")
    noise(q)


def emacs_panes_and_links(s):
    """C-x 2 and typing, C-x o, C-x 0; C-c C-o on an id: link and a file link; restart."""
    q = s.start("emacs", "plans.org")
    save = ("ctrl+x", "ctrl+s")
    text = s.text("plans.org")
    q.keys("ctrl+x", "2")
    q.type("A")
    q.keys("ctrl+x", "o")
    q.type("B")
    q.keys("ctrl+x", "0")
    q.type("C")
    q.keys("ctrl+x", "3")
    q.type("D")
    q.keys("ctrl+x", "1", *save)
    s.expect_text("plans.org", "typing after C-x 2, C-x o, C-x 0 and C-x 3", "ABCD" + text)
    q.keys("ctrl+a", "ctrl+k", "ctrl+y")  # keeps the line, caret at its end
    q.keys("ctrl+a", "ctrl+d", "ctrl+d", "ctrl+d", "ctrl+d", *save)
    s.expect_text("plans.org", "C-d four times", text)

    # An id: link into a file that is not open yet. The index that knows the
    # id is built after the window shows: the link is followed again until
    # the file opens.
    q.keys("ctrl+s")
    q.type("the target")
    q.keys("Return", "ctrl+b")

    def followed():
        q.keys("ctrl+c", "ctrl+o")
        return poll_quietly(lambda: q.title().startswith("other.org"), 2)

    poll("C-c C-o on the id: link to open other.org", followed, 40)
    q.keys("ctrl+e")
    q.type(" found")
    q.keys(*save)
    s.expect("other.org", "C-c C-o on an id: link goes to the heading", lambda t: "* Target found\n" in t)
    # Back, and the file link.
    q.keys("ctrl+x", "Left")
    q.wait_title("plans.org")
    q.keys("ctrl+s")
    q.type("other file")
    q.keys("Return", "ctrl+b", "ctrl+c", "ctrl+o")
    q.wait_title("other.org")
    q.keys("alt+less", "ctrl+e")
    q.type(" seen")
    q.keys(*save)
    s.expect("other.org", "C-c C-o on a file link", lambda t: t.startswith("* Other heading seen\n"))
    q.quit("ctrl+x", "ctrl+c")

    # The buffers come back, the current one in front.
    q = s.start("emacs")
    q.wait_title("other.org")
    q.keys("ctrl+e")
    q.type("!")
    q.keys(*save)
    s.expect("other.org", "typing after the restart", lambda t: t.startswith("* Other heading seen!\n"))
    q.keys("ctrl+x", "Left")
    q.wait_title("plans.org")
    q.quit("ctrl+x", "ctrl+c")
    noise(q)


def copy_paste_undo(s, preset, select_copy, paste, undo, save, before=(), after=()):
    q = s.start(preset, "plans.org")
    text = s.text("plans.org")
    q.keys(*before)
    q.keys(*select_copy)
    q.keys(*paste)
    q.keys(*after)
    q.keys(*save)
    s.expect("plans.org", f"copy and paste in the {preset} preset", lambda t: "plantsplants" in t)
    q.keys(*undo)
    q.keys(*save)
    s.expect_text("plans.org", f"undo in the {preset} preset", text)
    return q


def emacs_clipboard(s):
    # M-w keeps the region here: C-g lets it go, so the yank inserts.
    q = copy_paste_undo(s, "emacs", ("ctrl+space", "alt+b", "alt+w", "ctrl+g"), ("ctrl+y",), ("ctrl+slash",),
                        ("ctrl+x", "ctrl+s"), before=("ctrl+s", "p", "l", "a", "n", "t", "s", "Return"))
    q.quit("ctrl+x", "ctrl+c")


def mac_clipboard(s):
    # The caret starts at the top: down to the heading, then to its end.
    down = ("Down", "Down", "End")
    q = copy_paste_undo(s, "mac", ("ctrl+shift+Left", "ctrl+c", "End"), ("ctrl+v",), ("ctrl+z",), ("ctrl+s",),
                        before=down)
    q.keys("ctrl+shift+z", "ctrl+s")
    s.expect("plans.org", "redo in the mac preset", lambda t: "plantsplants" in t)
    q.keys("super+z", "ctrl+s")
    s.expect("plans.org", "Super+Z undoes", lambda t: "plantsplants" not in t)
    q.quit("ctrl+q")


def doom_clipboard(s):
    save = ("Escape", "space", "f", "s")
    # Vim puts after the character under the caret: "e" goes to the word's last letter.
    q = copy_paste_undo(s, "doom", ("y", "i", "w", "e"), ("p",), ("u",), save,
                        before=("g", "g", "j", "j", "dollar", "b"))
    q.quit("space", "q", "q")


def doom_vim_changes(s):
    """ciw, u, ., dd, u in the Doom preset."""
    q = s.start("doom", "words.org")
    save = ("Escape", "space", "f", "s")
    original = s.text("words.org")
    q.keys("w", "c", "i", "w")
    q.type("told")
    q.keys("Escape", *save)
    s.expect_text("words.org", "ciw told", original.replace("two", "told", 1))
    q.keys("u", *save)
    s.expect_text("words.org", "one u undoes the whole change", original)
    q.keys("w", "period", *save)
    s.expect_text("words.org", ". repeats the change on the word under the caret", original.replace("three", "told"))
    q.keys("j", "d", "d", *save)
    s.expect_text("words.org", "dd", "one two told\nsix\n")
    q.keys("u", "x", *save)
    # The caret came back to the start of the restored line: x takes its first letter.
    s.expect_text("words.org", "u of dd, then x at the caret", "one two told\nour five\nsix\n")
    q.quit("space", "q", "q")
    noise(q)


def widgets_open_entry(s):
    """quivane-widgets beside the program: a click on a Today row opens its heading there."""
    widgets = Path(s.binary).resolve().parent.parent / "QuivaneWidgets" / "quivane-widgets"
    if not widgets.exists():
        raise Failure(f"{widgets} is not built")
    if not shutil.which("xdg-open"):
        raise Failure("xdg-open (xdg-utils) is not installed; the widgets open links through it")
    q = s.start("emacs", "other.org")
    text = s.text("plans.org")
    heading = text.index("* Shopping")
    offset = len(text[:heading].encode("utf-16-le")) // 2
    # The desktop hands "quivane:" links to this build, as the installed launcher does.
    apps = s.work / "home/.local/share/applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "quivane-e2e.desktop").write_text(
        f"[Desktop Entry]\nType=Application\nName=Quivane\nExec={s.binary} %U\n"
        "MimeType=x-scheme-handler/quivane;\n")
    (s.work / "home/.config/mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/quivane=quivane-e2e.desktop\n")
    # Today's agenda as the program writes it: one untimed row for the heading.
    day = time.strftime("%Y-%m-%dT00:00:00Z", time.gmtime())
    row = {"category": "home", "gutter": "Due today", "id": "shopping", "isDone": False, "isEvent": False,
           "offset": offset, "path": str(s.file("plans.org")), "status": "normal", "title": "Shopping"}
    (s.work / "data/Widgets").mkdir(parents=True, exist_ok=True)
    (s.work / "data/Widgets/agenda.json").write_text(json.dumps(
        {"colors": {}, "days": [{"date": day, "day": 0, "header": "Today", "overdue": [], "rows": [row]}],
         "generated": day}))
    env = {k: v for k, v in q.env.items() if k != "XDG_CURRENT_DESKTOP"}
    log = open(s.work / "widgets.log", "ab")
    process = subprocess.Popen([str(widgets), "--kind", "today", "--family", "medium"], env=env, stdout=log,
                               stderr=log, start_new_session=True)
    try:
        window = poll("the Today widget", lambda: s.display.tool(
            "xdotool", "search", "--onlyvisible", "--pid", str(process.pid)).stdout.split(), 60)[-1]
        s.display.tool("xdotool", "windowactivate", "--sync", window)
        # The first row lies under the header, 14 points in from the edges.
        s.display.tool("xdotool", "mousemove", "--window", window, "60", "46")
        s.display.tool("xdotool", "click", "1")
        q.wait_title("plans.org")
        s.display.tool("xdotool", "windowactivate", "--sync", q.window)
        q.type("Z")
        q.keys("ctrl+x", "ctrl+s")
        s.expect_text("plans.org", "typing at the heading the widget opened", text[:heading] + "Z" + text[heading:])
    finally:
        end_group(process)
        log.close()
    q.quit("ctrl+x", "ctrl+c")


def noise(q):
    """Nothing on the terminal that a person did not ask for."""
    for line in q.terminal().splitlines():
        if "setWindowModified" in line or line.startswith("quivane perf:"):
            raise Failure(f"the terminal shows: {line}")


SCENARIOS = {
    "emacs-editing": emacs_editing,
    "emacs-panes-and-links": emacs_panes_and_links,
    "emacs-clipboard": emacs_clipboard,
    "mac-clipboard": mac_clipboard,
    "doom-clipboard": doom_clipboard,
    "doom-vim-changes": doom_vim_changes,
    "widgets-open-entry": widgets_open_entry,
}


def load_scenario_files():
    """Scenarios kept in scenarios/*.py, each file with a SCENARIOS table of its own.

    They import what they share from this file as the module "run", the one
    that is running, so that a Failure raised there is the one caught here.
    """
    import importlib.util
    sys.modules.setdefault("run", sys.modules[__name__])
    for path in sorted((HERE / "scenarios").glob("*.py")):
        spec = importlib.util.spec_from_file_location(f"scenarios_{path.stem}", path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for name, scenario in module.SCENARIOS.items():
            if name in SCENARIOS:
                raise SystemExit(f"{path.name}: scenario {name} is defined twice")
            SCENARIOS[name] = scenario


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xdpyinfo") if not shutil.which(tool)]
    if missing:
        print(f"end-to-end tests skipped: {', '.join(missing)} not installed (scripts/setup installs them)")
        return SKIPPED
    binary = os.path.abspath(sys.argv[1])
    load_scenario_files()
    wanted = sys.argv[2:] or list(SCENARIOS)
    root = Path(tempfile.mkdtemp(prefix="quivane-e2e-"))
    keep = os.environ.get("QUIVANE_E2E_KEEP")
    failures = 0
    display = None
    try:
        display = Display(root)
        for name in wanted:
            s = Scenario(display, binary, root, name)
            began = time.monotonic()
            try:
                SCENARIOS[name](s)
                print(f"ok    {name} ({time.monotonic() - began:.1f} s)", flush=True)
            except Failure as failure:
                failures += 1
                shots = Path(keep) if keep else Path.cwd() / "end-to-end-shots"
                shots.mkdir(parents=True, exist_ok=True)
                shot = shots / f"{name}-failed.png"
                display.shot(shot)
                print(f"FAIL  {name}: {failure}\n      screenshot: {shot}", flush=True)
                if s.program:
                    print("      terminal:\n" + s.program.terminal()[-3000:], flush=True)
            finally:
                s.close()
    except Failure as failure:
        print(f"FAIL  setting up the display: {failure}")
        failures += 1
    finally:
        if display:
            display.close()
        if keep:
            shutil.copytree(root, Path(keep) / root.name, dirs_exist_ok=True)
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
