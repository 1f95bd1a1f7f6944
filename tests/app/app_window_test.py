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
    found = x11window.find_window("Zorvane Viewer Lite", timeout=60)
    assert found is not None, "main window did not appear"
    window, width, height = found
    assert (width, height) == (1200, 900), f"window is {width}x{height}"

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
