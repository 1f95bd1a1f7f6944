"""The pieces of a booth on one machine, for the whole-show end-to-end and fault tests.

A `Show` owns a temporary folder holding the application's HOME (so its settings and waveform
cache live in a temporary application-data folder) and its XDG_RUNTIME_DIR (so the published
frame's socket is private to the run), and starts and stops, as separate processes:
- the real application binary on the virtual display (DISPLAY from the test runner);
- the deck feed simulator, with its log (waveform requests are counted there);
- OSC receivers (tests/outputs/osc_receive.py, one JSON line per message);
- a JACK server with the dummy backend under a unique name, and the recorder
  (tests/outputs/jack_record.py) on the application's outputs;
- a GStreamer shmsrc reader that takes one published frame.
The window is driven with xdotool (clicks and keys at the layout's known positions) and probed
with screenshots of the display (ImageMagick `import`, raw RGB).

Every wait polls with a generous deadline; nothing assumes the machine is fast."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support", "python"))
import x11window  # noqa: E402
from appdata import cache_folder, settings_path, support_folder  # noqa: E402
from jack_server import JackServer  # noqa: E402,F401 (the scenario scripts take it from here)
from waiting import wait_until  # noqa: E402,F401
from feedfiles import read_file, read_playlist  # noqa: E402,F401 (the scenario scripts take these from here)
from ports import free_udp_port  # noqa: E402,F401
from preload import preloaded  # noqa: E402,F401 (the scenario scripts take it from here)

OUTPUTS_SCRIPTS = os.path.join(HERE, "..", "outputs")
PYTHON = "/usr/bin/python3"
TITLE = "Zorvane Viewer Lite"
DECKS = 4

# Main window layout (1200 x 900): the four minidecks on the right, waveform views on the left.
WINDOW_W, WINDOW_H = 1200, 900
MINIDECK_X, MINIDECK_W = 780, 400
ROW_Y0, ROW_H, ITEM_H = 86, 201, 181
WAVE_X, WAVE_W = 20, 760
LIVE_BUTTON = (5, 45, 90, 30)  # inside a minideck
MINIDECK_BACKGROUND = (395, 5)  # a point of a minideck's own background, right of its beat counter
LIVE_SELECTED = (0x3c, 0x5f, 0x3c)  # the background of the deck that drives the metronome
COG = (WINDOW_W - 60, 8, 40, 40)
# Settings window (700 x 470): five page buttons 94 high in a 160-wide sidebar; the pages'
# items start at (178, 16).
SETTINGS_PAGE_BUTTON_Y = {"main": 0, "audio": 94, "osc": 188, "video": 282}
LISTEN_PORT_EDITOR_Y = 16 + 24 + 8 + 30 + 8 + 24 + 8          # label, ip box, label
OSC_PORT_EDITOR_Y = 16 + 28 + 8 + 30 + 8 + 24 + 8 + 30 + 8 + 24 + 8  # heading, toggle, label, ip, label
PUBLISH_TOGGLE_Y = 16 + 28 + 8


def log(text):
    print("[%7.1f] %s" % (time.monotonic() - STARTED, text), flush=True)


STARTED = time.monotonic()


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def udp_ports_of(pid):
    """Local UDP ports the process has bound (from `ss`)."""
    out = subprocess.run(["ss", "-Hulnp"], capture_output=True, text=True).stdout
    ports = set()
    for line in out.splitlines():
        if "pid=%d," % pid in line:
            ports.add(int(line.split()[3].rsplit(":", 1)[1]))
    return ports


class OscListener:
    """tests/outputs/osc_receive.py on a free port, with its messages read back."""

    def __init__(self, folder, name):
        self.port = free_udp_port()
        self.output = os.path.join(folder, name + ".jsonl")
        ready = os.path.join(folder, name + ".ready")
        self.process = subprocess.Popen([PYTHON, os.path.join(OUTPUTS_SCRIPTS, "osc_receive.py"), str(self.port),
                                         self.output, ready])
        wait_until(lambda: os.path.exists(ready) or self.process.poll() is not None, 30, "the OSC receiver")
        if not os.path.exists(ready):
            raise AssertionError("the OSC receiver did not start")

    def messages(self):
        try:
            with open(self.output, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except OSError:
            return []

    def tracks(self):
        """Every /zorvane/deck/N/track message, in order of arrival: (deck, types, args)."""
        found = []
        for m in self.messages():
            parts = m["path"].split("/")
            if len(parts) == 5 and parts[1] == "zorvane" and parts[4] == "track":
                found.append((int(parts[3]), m["types"], m["args"]))
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class Recorder:
    """tests/outputs/jack_record.py on the application's two outputs."""

    def __init__(self, jack, folder):
        self.folder = folder
        os.makedirs(folder)
        self.process = subprocess.Popen([PYTHON, os.path.join(OUTPUTS_SCRIPTS, "jack_record.py"), jack.name, folder,
                                         "JUCEJack:out_1", "JUCEJack:out_2", "120"], env=jack.env)
        wait_until(lambda: os.path.exists(os.path.join(folder, "ready")) or self.process.poll() is not None, 30,
                   "the JACK recorder")
        if not os.path.exists(os.path.join(folder, "ready")):
            raise AssertionError("the JACK recorder could not connect to the application's outputs")

    def finish(self):
        """Stops recording; returns (channel 1 samples, [(first sample, monotonic time) per cycle])."""
        import array
        open(os.path.join(self.folder, "stop"), "w").close()
        wait_until(lambda: os.path.exists(os.path.join(self.folder, "done")), 60, "the recording to be written")
        self.process.wait(20)
        samples = array.array("f")
        with open(os.path.join(self.folder, "channel1.f32"), "rb") as f:
            samples.frombytes(f.read())
        cycles, position = [], 0
        with open(os.path.join(self.folder, "blocks.txt")) as f:
            for line in f:
                _, monotonic, frames = line.split()
                cycles.append((position, float(monotonic)))
                position += int(frames)
        return samples, cycles


def click_onsets(samples, rate=48000, quiet_seconds=0.1):
    """Sample indices where sound starts after at least `quiet_seconds` of silence."""
    onsets, last_sound = [], -10 ** 9
    gap = int(quiet_seconds * rate)
    for i, v in enumerate(samples):
        if v > 1e-4 or v < -1e-4:
            if i - last_sound > gap:
                onsets.append(i)
            last_sound = i
    return onsets


class Screen:
    """One screenshot of the virtual display as raw RGB."""

    def __init__(self, folder):
        path = os.path.join(folder, "screen-%f.rgb" % time.monotonic())
        subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:" + path], check=True, timeout=60)
        size = subprocess.run(["xdpyinfo"], capture_output=True, text=True).stdout
        dims = next(line for line in size.splitlines() if "dimensions:" in line).split()[1]
        self.width, self.height = (int(v) for v in dims.split("x"))
        self.data = read_file(path)
        os.remove(path)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        rows = []
        for yy in range(y, y + h):
            i = (yy * self.width + x) * 3
            rows.append(self.data[i:i + w * 3])
        return b"".join(rows)


class Show:
    def __init__(self, app, simulator, name):
        self.app_binary, self.simulator_binary = app, simulator
        self.root = tempfile.mkdtemp(prefix="zv-%s-" % name)
        self.home = os.path.join(self.root, "home")
        self.support = support_folder(self.home)
        self.cache = cache_folder(self.home)
        self.settings_path = settings_path(self.home)
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.shm_socket = os.path.join(self.runtime, "zorvane-viewer-lite.shm")
        self.app = None
        self.app_starts = 0
        self.simulators = []
        self.helpers = []
        self.jack = None
        self.window = None

    # ---- files --------------------------------------------------------------------------
    def write_settings(self, **values):
        settings = {"ipAddress": "127.0.0.1", "listenMulticast": False, "port": free_udp_port(), "mtGain": 1.0,
                    "sendOSC": False, "oscIP": "127.0.0.1", "oscPort": 8000, "syphonSpoutEnabled": False,
                    "touchEngineEnabled": False, "toxFile": ""}
        settings.update(values)
        os.makedirs(self.support, exist_ok=True)
        with open(self.settings_path, "w") as f:
            json.dump(settings, f, indent=2)
        return settings

    def read_settings(self):
        with open(self.settings_path, encoding="utf-8") as f:
            return json.load(f)

    def dump_tracks(self, seed, extra=()):
        """The simulator's waveform files and playlist for `seed`; returns the playlist rows."""
        self.dump = os.path.join(self.root, "dump")
        shutil.rmtree(self.dump, ignore_errors=True)
        subprocess.run([self.simulator_binary, "--dump", self.dump, "--quiet", "--seed", str(seed)] + list(extra),
                       check=True, timeout=120)
        self.playlist = read_playlist(self.dump)
        return self.playlist

    def expected_ids(self):
        return [t["id"] for t in self.playlist[:DECKS]]

    def cache_complete(self):
        return all(read_file(os.path.join(self.cache, i)) == read_file(os.path.join(self.dump, i))
                   for i in self.expected_ids())

    def cache_problems(self):
        """Every file in the cache folder must be a whole file of the simulator's; hidden
        temporary files of an interrupted write may stay but never carry a waveform's name."""
        problems = []
        if not os.path.isdir(self.cache):
            return problems
        for name in os.listdir(self.cache):
            if name.startswith("."):
                continue
            dumped = read_file(os.path.join(self.dump, name))
            if dumped is None:
                problems.append("unexpected cache file %s" % name)
            elif read_file(os.path.join(self.cache, name)) != dumped:
                problems.append("cache file %s differs from the simulator's (%d vs %d bytes)"
                                % (name, len(read_file(os.path.join(self.cache, name)) or b""), len(dumped)))
        return problems

    # ---- the application ------------------------------------------------------------------
    def start_app(self, env=None):
        self.app_starts += 1
        environment = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        environment.setdefault("XAUTHORITY", os.path.join(os.environ.get("HOME", "/root"), ".Xauthority"))
        if env:
            environment.update(env)
        self.app_log = open(os.path.join(self.root, "app-%d.log" % self.app_starts), "w")
        self.app = subprocess.Popen([self.app_binary], env=environment, stdout=self.app_log, stderr=subprocess.STDOUT)
        self.window, self.origin = wait_until(lambda: self.find_window(TITLE), 60, "the application window",
                                              interval=0.2)
        return self.app

    def find_window(self, title):
        """Id and origin of the program's viewable top-level window named `title`, or None.
        (X reuses the ids of windows that are gone, so a window is taken only once xwininfo
        has described it whole.)"""
        if self.app.poll() is not None:
            raise AssertionError("the application stopped (exit code %d)" % self.app.returncode)
        out = subprocess.run(["xdotool", "search", "--pid", str(self.app.pid)], capture_output=True, text=True).stdout
        for wid in out.split():
            origin = self.window_origin(int(wid), title)
            if origin is not None:
                return int(wid), origin
        return None

    @staticmethod
    def window_origin(window, title=None):
        info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        if (title is not None and ('"%s"' % title) not in info) or "IsViewable" not in info:
            return None
        values = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                values[key] = value.strip()
        try:
            return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
        except (KeyError, ValueError):
            return None

    def app_alive(self):
        return self.app is not None and self.app.poll() is None

    def raise_window(self, window=None):
        """Puts the window above any other test's window on the shared display."""
        subprocess.run(["xdotool", "windowraise", str(window or self.window)], capture_output=True, timeout=30)

    def screen(self):
        self.raise_window()
        return Screen(self.root)

    def click(self, x, y, origin=None):
        if origin is None:
            self.raise_window()
        ox, oy = origin or self.origin
        subprocess.run(["xdotool", "mousemove", "--sync", str(ox + x), str(oy + y), "click", "1"], check=True, timeout=30)

    def keys(self, *keys):
        subprocess.run(["xdotool", "key"] + list(keys), check=True, timeout=30)

    def type_text(self, text):
        subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=30)

    def click_live(self, deck):
        """Clicks Live on `deck`, then waits (at most 20 s) until its minideck shows that it
        drives the metronome."""
        x, y, w, h = LIVE_BUTTON
        row_y = ROW_Y0 + ROW_H * (deck - 1)
        bx, by = MINIDECK_BACKGROUND
        self.click(MINIDECK_X + x + w // 2, row_y + y + h // 2)
        pixel = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            pixel = self.screen().pixel(self.origin[0] + MINIDECK_X + bx, self.origin[1] + row_y + by)
            if all(abs(a - b) <= 8 for a, b in zip(pixel, LIVE_SELECTED)):
                return
            time.sleep(0.2)
        raise AssertionError("deck %d's minideck does not show Live (its background is %r)" % (deck, pixel))

    def open_settings(self):
        """Clicks the cog until the settings window shows (a click that reaches a program still
        starting up on a loaded machine can be lost), for at most 30 s."""
        x, y, w, h = COG
        for _ in range(3):
            self.click(x + w // 2, y + h // 2)
            found = self._wait_window(10)
            if found:
                return found
        raise AssertionError("the settings window did not open after three clicks on the cog")

    def _wait_window(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.find_window("Settings")
            if found:
                return found
            time.sleep(0.2)
        return None

    def settings_edit(self, settings_window, page, editor_y, text, confirm=True):
        """Clicks a page, then an editor on it, replaces its text and presses Return (unless
        `confirm` is false: the text stays typed and not confirmed)."""
        window, origin = settings_window
        self.raise_window(window)
        self.click(80, SETTINGS_PAGE_BUTTON_Y[page] + 47, origin)
        self.click(178 + 200, editor_y + 15, origin)
        self.clear_editor()
        self.type_text(text)
        if confirm:
            self.keys("Return")

    def clear_editor(self):
        self.keys("ctrl+a")

    def close_window(self, window):
        # A close request to a window that is gone would be a fatal X error in this process.
        if self.window_origin(window) is not None:
            x11window.request_close(window)

    def stop_app(self, timeout=30):
        """Closes the window as a user does and waits for the program to end."""
        if not self.app_alive():
            return None
        if self.window_origin(self.window) is not None:
            x11window.request_close(self.window)
        else:
            self.app.terminate()
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()
            raise AssertionError("the application did not end within %d s after its window was closed" % timeout)

    def kill_app(self):
        if self.app_alive():
            self.app.send_signal(signal.SIGKILL)
            self.app.wait()

    # ---- the feed -------------------------------------------------------------------------
    def start_simulator(self, feed_port, args, duration=600):
        """Starts the simulator sending to `feed_port`; its replies port is UDP 7000, which a
        developer machine may have busy for a moment (another suite): waited out, bounded."""
        index = len(self.simulators) + 1
        path = os.path.join(self.root, "simulator-%d.log" % index)
        deadline = time.monotonic() + 60
        while True:
            log_file = open(path, "w")
            process = subprocess.Popen([self.simulator_binary, "--target", "127.0.0.1:%d" % feed_port,
                                        "--duration", str(duration)] + list(args),
                                       stdout=log_file, stderr=subprocess.STDOUT)
            try:
                code = process.wait(0.5)
            except subprocess.TimeoutExpired:
                self.simulators.append((process, path))
                return process, path
            log_file.close()
            busy = "Address already in use" in (read_file(path) or b"").decode(errors="replace")
            if not busy or time.monotonic() > deadline:
                raise AssertionError("the simulator failed to start (exit code %d)" % code)
            time.sleep(2)

    @staticmethod
    def requests_in(path):
        """Waveform requests the simulator answered with a transfer, per deck."""
        counts = {}
        text = (read_file(path) or b"").decode(errors="replace")
        for line in text.splitlines():
            if "request for deck" in line and ": sending" in line:
                deck = int(line.split("request for deck")[1].split()[0])
                counts[deck] = counts.get(deck, 0) + 1
        return counts

    @staticmethod
    def hellos_in(path):
        return (read_file(path) or b"").decode(errors="replace").count("hello from")

    def stop_simulators(self):
        for process, _ in self.simulators:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # ---- the published frame --------------------------------------------------------------
    def read_frame(self, timeout=60):
        """One published frame through a GStreamer shmsrc reader, as RGBA bytes."""
        path = os.path.join(self.root, "frame.rgba")
        if os.path.exists(path):
            os.remove(path)
        reader = subprocess.run(
            ["gst-launch-1.0", "-q", "shmsrc", "socket-path=" + self.shm_socket, "is-live=true", "num-buffers=1", "!",
             "video/x-raw,format=RGBA,width=1920,height=1080,framerate=60/1", "!", "filesink", "location=" + path],
            capture_output=True, text=True, timeout=timeout)
        data = read_file(path)
        if reader.returncode != 0 or data is None or len(data) != 1920 * 1080 * 4:
            raise AssertionError("the shmsrc reader got no frame (exit %d, %s bytes): %s"
                                 % (reader.returncode, None if data is None else len(data), reader.stderr[-400:]))
        return data

    # ---- end ------------------------------------------------------------------------------
    def close(self, keep):
        try:
            self.stop_simulators()
            if self.app_alive():
                try:
                    self.stop_app(20)
                except AssertionError:
                    pass
            for helper in self.helpers:
                helper.stop()
            if self.jack is not None:
                self.jack.stop()
        finally:
            if keep:
                print("---- logs kept in %s" % self.root)
                for name in sorted(os.listdir(self.root)):
                    if name.endswith(".log"):
                        text = (read_file(os.path.join(self.root, name)) or b"").decode(errors="replace")
                        print("---- %s (last lines)\n%s" % (name, "\n".join(text.splitlines()[-25:])))
            else:
                shutil.rmtree(self.root, ignore_errors=True)


def run_scenarios(scenarios, argv):
    """Runs the named scenario functions (each takes a fresh Show) and reports; exit code."""
    import faulthandler
    faulthandler.dump_traceback_later(float(os.environ.get("ZV_SHOW_STACK_AFTER", "500")), exit=False)
    app, simulator = argv[1], argv[2]
    names = argv[3:] or list(scenarios)
    failed = []
    for name in names:
        show = Show(app, simulator, name)
        log("== %s" % name)
        ok = False
        try:
            scenarios[name](show)
            ok = True
            log("== %s: passed" % name)
        except Exception as error:  # a scenario's failure is reported with its logs
            import traceback
            traceback.print_exc()
            log("== %s: FAILED: %s" % (name, error))
            failed.append(name)
        finally:
            show.close(keep=not ok)
    print("result: " + ("all passed" if not failed else "FAILED: " + ", ".join(failed)), flush=True)
    return 1 if failed else 0
