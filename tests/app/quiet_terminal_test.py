"""The real application started where no JACK server runs (most desktops): its standard output
and standard error hold only the program's own lines. Two starts: the first start of all (no
settings file: "Errpr" for the missing device state, the default device) and a start whose
saved device is a JACK output (the program probes for it in the background while it runs).

Usage: quiet_terminal_test.py <ZorvaneViewerLite>"""
import json
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support", "python"))
import x11window  # noqa: E402
from appdata import settings_path, support_folder  # noqa: E402

NO_OUTPUT_LINE = "No audio output could be opened: the metronome stays silent until one appears."
JACK_DEVICE = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""'
               ' audioDeviceRate="48000" audioDeviceBufferSize="256"/>')


def machine_has_sound_cards():
    try:
        with open("/proc/asound/cards") as f:
            return "no soundcards" not in f.read()
    except OSError:
        return False


def run(binary, settings):
    """Starts the program, lets it run (and probe) for a while, closes its window; returns
    (exit code, stdout, stderr)."""
    home = tempfile.mkdtemp(prefix="zv-quiet-home-")
    if settings is not None:
        os.makedirs(support_folder(home))
        with open(settings_path(home), "w") as f:
            json.dump(settings, f)
    out_path, err_path = os.path.join(home, "stdout.txt"), os.path.join(home, "stderr.txt")
    # A server name nobody runs, so that no JACK server of another test can answer; a runtime
    # folder of its own, so that no frame reader of another test connects to the published frame.
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
               JACK_DEFAULT_SERVER="zv-quiet-none-%d-%04x" % (os.getpid(), random.getrandbits(16)))
    with open(out_path, "w") as out, open(err_path, "w") as err:
        app = subprocess.Popen([binary], env=env, stdout=out, stderr=err)
        try:
            found = x11window.find_window("Zorvane Viewer Lite", timeout=60)
            if found is None:
                raise AssertionError("the main window did not appear")
            time.sleep(5)  # the device probe runs every 2 s
            x11window.request_close(found[0])
            code = app.wait(timeout=30)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()
    with open(out_path, encoding="utf-8", errors="replace") as f:
        stdout = f.read()
    with open(err_path, encoding="utf-8", errors="replace") as f:
        stderr = f.read()
    return code, stdout, stderr


def check(name, binary, settings, expected_stdout):
    code, stdout, stderr = run(binary, settings)
    problems = []
    if code != 0:
        problems.append("exit code %d" % code)
    if stdout.replace("Errpr", "") != "" or (expected_stdout and expected_stdout not in stdout):
        problems.append("standard output: %r" % stdout[:2000])
    lines = stderr.splitlines()
    expected = [] if machine_has_sound_cards() else [NO_OUTPUT_LINE]
    if [line for line in lines if line != NO_OUTPUT_LINE] or len(lines) > 1 or (expected and lines != expected):
        problems.append("standard error (%d lines): %r" % (len(lines), stderr[:2000]))
    print("%s: %s" % (name, "; ".join(problems) if problems else "only our own lines (stdout %r, stderr %r)"
                      % (stdout, lines)))
    return not problems


binary = sys.argv[1]
ok = check("first start, no settings file", binary, None, "Errpr")
ok = check("saved JACK device, no server", binary,
           {"ipAddress": "127.0.0.1", "port": 0, "sendOSC": False, "syphonSpoutEnabled": False,
            "audioDevice": JACK_DEVICE}, None) and ok

sys.exit(0 if ok else 1)
