"""The real application on a display that no window manager has ever served: a close request
(WM_DELETE_WINDOW, sent by a client that makes the protocol's atoms only when it sends, as a
show-control script does) must still end it with exit code 0, and its window must announce the
close protocol, which a window manager started later reads to close it politely rather than
killing it.

The display is a virtual one of the test's own, started without anything that would make the
window manager's atoms (the shared test display has them made at its start).

Usage: bare_display_close_test.py <ZorvaneViewerLite>"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support", "python"))
import x11window  # noqa: E402
from own_display import start_own_display  # noqa: E402

TITLE = "Zorvane Viewer Lite"
# Generous: the program normally ends about a second after the request; a lost request never.
EXIT_WITHIN = 20


def atoms():
    return set(line.split("\t", 1)[1] for line in
               subprocess.run(["xlsatoms"], capture_output=True, text=True, check=True).stdout.splitlines()
               if "\t" in line)


binary = sys.argv[1]
root = tempfile.mkdtemp(prefix="zv-bare-display-")
home, runtime = os.path.join(root, "home"), os.path.join(root, "run")
os.makedirs(home)
os.makedirs(runtime, mode=0o700)
server, display = start_own_display(root, extra=("-noreset", "+extension", "GLX"))
os.environ["DISPLAY"] = display  # for the X tools and x11window here

app = None
try:
    missing = {"WM_PROTOCOLS", "WM_DELETE_WINDOW"} - atoms()
    assert missing == {"WM_PROTOCOLS", "WM_DELETE_WINDOW"}, "the display already knows %r" % (
        {"WM_PROTOCOLS", "WM_DELETE_WINDOW"} - missing)

    app = subprocess.Popen([binary], env=dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    found = x11window.find_window(TITLE, timeout=60)
    assert found is not None, "main window did not appear"
    window = found[0]

    protocols = subprocess.run(["xprop", "-id", str(window), "WM_PROTOCOLS"],
                               capture_output=True, text=True).stdout.strip()
    assert "WM_DELETE_WINDOW" in protocols, "the window does not announce WM_DELETE_WINDOW: %r" % protocols

    time.sleep(1.0)
    requested = time.monotonic()
    x11window.request_close(window)
    try:
        code = app.wait(timeout=EXIT_WITHIN)
    except subprocess.TimeoutExpired:
        raise AssertionError("still running %d s after the close request" % EXIT_WITHIN)
    assert code == 0, "exit code %d" % code
    print("window announces %s; closed with exit code 0 after %.1f s"
          % (protocols.split(":", 1)[-1].strip(), time.monotonic() - requested))
finally:
    if app is not None and app.poll() is None:
        app.kill()
        print(app.communicate()[0].decode(errors="replace"))
    server.kill()
    server.wait()
    shutil.rmtree(root, ignore_errors=True)
