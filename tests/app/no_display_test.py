"""The real application started with a display that cannot be reached (the number of one that
nobody serves): it says so on standard error and ends with exit code 1, without opening a window
or writing anything into its home folder but the day's log, which says it too. (With no DISPLAY at all the X library tries ":0",
which may well be served here, so that is not a case of its own.)

Usage: no_display_test.py <ZorvaneViewerLite>"""
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile

NO_DISPLAY_LINE = "No display could be opened (DISPLAY=%s): the window cannot be shown."


def display_is_served(number):
    """True when an X server answers on `number` through its abstract or its file socket."""
    for address in ("\0/tmp/.X11-unix/X%d" % number, "/tmp/.X11-unix/X%d" % number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(address)
                return True
            except OSError:
                pass
    return False


def unserved_display():
    while True:
        number = random.randint(40000, 60000)
        if not display_is_served(number):
            return ":%d" % number


def run(binary, display):
    home = tempfile.mkdtemp(prefix="zv-no-display-home-")
    # A runtime folder of its own beside the home (libraries keep their own state there).
    runtime = tempfile.mkdtemp(prefix="zv-no-display-run-")
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, DISPLAY=display)
    try:
        result = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=60)
        written = [os.path.relpath(os.path.join(folder, name), home)
                   for folder, folders, files in os.walk(home) for name in folders + files]
        logged = ""
        for name in written:
            if name.endswith(".log"):
                with open(os.path.join(home, name), encoding="utf-8") as f:
                    logged += f.read()
        return result.returncode, result.stderr, written, logged
    finally:
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)


binary = sys.argv[1]
display = unserved_display()
code, stderr, written, logged = run(binary, display)
expected = NO_DISPLAY_LINE % display
problems = []
if code != 1:
    problems.append("exit code %d (expected 1)" % code)
if expected not in stderr.splitlines():
    problems.append("standard error lacks %r: %r" % (expected, stderr[-2000:]))
# The log lives in the settings folder; nothing else may appear.
log_folder = os.path.join(".config", "Application Support", "ZorvaneViewer", "logs")
others = [name for name in written
          if not (log_folder.startswith(name) or os.path.dirname(name) == log_folder)]
if others:
    problems.append("written into the home folder: %r" % others)
if expected not in logged:
    problems.append("the log lacks %r: %r" % (expected, logged[-2000:]))
print("DISPLAY=%s: %s" % (display, "; ".join(problems) if problems else "ended with exit code 1 and said why"))
sys.exit(1 if problems else 0)
