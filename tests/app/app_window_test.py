"""The real application on the virtual display: window size and title, settings folder under the
application-data folder, and a clean exit (code 0) when the window's close button is used."""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support", "python"))
import x11window  # noqa: E402
from appdata import support_folder  # noqa: E402

binary = sys.argv[1]
home = tempfile.mkdtemp(prefix="zv-app-home-")
env = dict(os.environ, HOME=home)
app = subprocess.Popen([binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
try:
    # Watched from launch: the window appears once, already in its size and place (no stand-in
    # flashes at the screen's corner first).
    seen, deadline, shown_at = set(), time.monotonic() + 60, None
    while time.monotonic() < deadline and (shown_at is None or time.monotonic() < shown_at + 2):
        now_seen = x11window.windows_named("Zorvane Viewer Lite")
        seen.update(now_seen)
        if now_seen and shown_at is None:
            shown_at = time.monotonic()
    assert seen, "main window did not appear"
    assert len(seen) == 1, f"windows shown at start-up: {sorted(seen)}"
    (window, geometry), = seen
    assert geometry.split("+")[0] == "1200x900", f"window is {geometry}"

    settings_folder = support_folder(home)
    assert os.path.isdir(settings_folder), "settings folder was not created"

    time.sleep(1.0)
    x11window.request_close(window)
    code = app.wait(timeout=30)
    assert code == 0, f"exit code {code}"
    print("window 1200x900, settings folder created, closed with exit code 0")
finally:
    # Only clean up here: an exit from `finally` would replace a failed assertion (and its
    # message) with a bare exit code. The assertion itself ends the script non-zero.
    if app.poll() is None:
        app.kill()
        print(app.communicate()[0].decode(errors="replace"))
