"""Guards against what others plant or send: links inside a publishing
directory, idle connections to the instance socket."""

import socket
import time

from run import Failure, poll


def publishing_refuses_a_planted_link(s):
    """An attachment project whose out/att/deep is a link to a folder outside:
    C-c C-e P a copies the other files, writes nothing through the link, and
    the run counts the one refused."""
    site = s.work / "workspace" / "site"
    for name in ("one.png", "two.png", "att/three.png", "att/four.png", "att/deep/pic.png"):
        (site / name).parent.mkdir(parents=True, exist_ok=True)
        (site / name).write_bytes(b"PNG")
    elsewhere = s.work / "elsewhere"
    elsewhere.mkdir()
    (s.work / "workspace" / "out" / "att").mkdir(parents=True)
    (s.work / "workspace" / "out" / "att" / "deep").symlink_to(elsewhere)
    q = s.start("emacs", "other.org")
    with open(s.work / "config" / "config.toml", "a") as config:
        config.write(f'\n[[publish]]\nname = "pics"\nbase-directory = "{site}"\n'
                     f'publishing-directory = "{s.work / "workspace" / "out"}"\nbase-extension = "png"\n'
                     'recursive = true\npublishing-function = "org-publish-attachment"\n')
    q.keys("ctrl+c", "ctrl+e", "P", "a")
    out = s.work / "workspace" / "out"
    poll("the four files published", lambda: all((out / n).exists() for n in
                                                  ("one.png", "two.png", "att/three.png", "att/four.png")), 30)
    q.wait_idle()
    s.display.shot(s.work / "publishing.png")
    if (elsewhere / "pic.png").exists():
        raise Failure("publishing wrote through the link to the folder outside")
    q.quit("ctrl+x", "ctrl+c")


def idle_connections_to_the_instance_say_nothing(s):
    """64 connections to the instance socket that send nothing are closed at
    the request timeout without a line on standard error, and the program
    goes on."""
    q = s.start("emacs", "other.org")
    path = str(s.work / "runtime" / "quivane" / "instance")
    poll("the instance socket", lambda: (s.work / "runtime" / "quivane" / "instance").exists(), 30)
    idle = []
    for _ in range(64):
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.setblocking(False)
        try:
            connection.connect(path)
        except BlockingIOError:
            pass
        idle.append(connection)

    def all_closed():
        closed = 0
        for connection in idle:
            try:
                closed += connection.recv(1) == b""
            except BlockingIOError:
                pass
            except OSError:
                closed += 1
        return closed == len(idle)

    try:
        poll("the server closing the idle connections", all_closed, 60, step=0.2)
    finally:
        for connection in idle:
            connection.close()
    time.sleep(0.5)
    noise = [line for line in q.terminal().splitlines() if "device not open" in line]
    if noise:
        raise Failure(f"{len(noise)} lines of noise on standard error: {noise[0]}")
    q.quit("ctrl+x", "ctrl+c")


SCENARIOS = {
    "publishing-refuses-a-planted-link": publishing_refuses_a_planted_link,
    "idle-connections-to-the-instance-say-nothing": idle_connections_to_the_instance_say_nothing,
}
