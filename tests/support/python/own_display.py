"""A virtual display of a test's own (Xvfb), for tests that must not share the run's display."""
import os
import subprocess
import time


def start_own_display(folder, screen="1920x1080x24", extra=()):
    """Starts Xvfb on a display number it picks itself; returns (server process, DISPLAY).
    `folder` holds the file Xvfb writes the number to; `extra` are further Xvfb arguments."""
    number_file = os.path.join(folder, "display")
    with open(number_file, "w") as out:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", screen,
                                   "-nolisten", "tcp", *extra],
                                  pass_fds=(out.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        with open(number_file) as f:
            number = f.read().strip()
        if number:
            return server, ":" + number
        if server.poll() is not None:
            break
        time.sleep(0.05)
    server.kill()
    raise AssertionError("Xvfb did not start")
