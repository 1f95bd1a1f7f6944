#!/usr/bin/python3
"""The application and the deck feed simulator together on loopback.

The real application binary runs on the virtual display (DISPLAY from the test runner) with a
temporary HOME, so its settings and waveform cache live in a temporary application-data folder;
a pre-written settings file points its feed at a free port and its OSC announcements at a
listener here. The simulator plays four decks without changing tracks. Checked, per run:
- every deck's waveform cache file appears and equals, byte for byte, the file the simulator
  dumps for that track, and no other cache file appears;
- the OSC announcement of every deck carries the simulator's title, artist, album and tempo.
Runs: type-5 chunks; type-5 chunks with 20 % of the chunks dropped, 20 % duplicated and 10 %
reordered (complete only through repeated requests); type-3 chunks named by the code-point rule.

Usage: feed_e2e_test.py <ZorvaneViewerLite> <feed_simulator>"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import liblo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "python"))
import x11window  # noqa: E402
from feedfiles import read_file, read_playlist  # noqa: E402
from ports import free_udp_port  # noqa: E402

APP, SIMULATOR = sys.argv[1], sys.argv[2]
DECKS = 4


class Announcements:
    """OSC listener: the latest /zorvane/deck/N/track arguments per deck."""

    def __init__(self):
        self.server = liblo.Server()
        self.tracks = {}
        self.server.add_method(None, None, self.received)

    def received(self, path, args, types, source):
        parts = path.split("/")
        if len(parts) == 5 and parts[1] == "zorvane" and parts[4] == "track":
            self.tracks[int(parts[3])] = (types, args)

    def poll(self, ms):
        self.server.recv(ms)

    def close(self):
        self.server.free()


class Run:
    def __init__(self, label, simulator_args, dump_args, timeout):
        self.label, self.simulator_args, self.dump_args, self.timeout = label, simulator_args, dump_args, timeout
        self.root = tempfile.mkdtemp(prefix="zv-e2e-")
        self.home = os.path.join(self.root, "home")
        self.dump = os.path.join(self.root, "dump")
        self.support = os.path.join(self.home, ".config", "Application Support", "ZorvaneViewer")
        self.cache = os.path.join(self.support, "cache")
        self.app = self.simulator = None
        self.problems = []

    def fail(self, text):
        self.problems.append(text)

    def start(self, osc_port):
        os.makedirs(self.support)
        feed_port = free_udp_port()
        settings = {
            "ipAddress": "127.0.0.1", "listenMulticast": False, "port": feed_port, "mtGain": 1.0,
            "sendOSC": True, "oscIP": "127.0.0.1", "oscPort": osc_port,
            "syphonSpoutEnabled": False, "touchEngineEnabled": False, "toxFile": "",
        }
        with open(os.path.join(self.support, "settings_lite.json"), "w") as f:
            json.dump(settings, f, indent=2)

        subprocess.run([SIMULATOR, "--dump", self.dump, "--quiet"] + self.dump_args, check=True)
        self.playlist = read_playlist(self.dump)

        env = dict(os.environ, HOME=self.home)
        self.app_log = open(os.path.join(self.root, "app.log"), "w")
        self.app = subprocess.Popen([APP], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)
        found = x11window.find_window("Zorvane Viewer Lite", timeout=60)
        if found is None:
            raise RuntimeError("%s: the application window did not appear" % self.label)
        self.window = found[0]

        # ctest's port7000 lock keeps other tests off UDP 7000; a developer machine may still
        # have another suite's test on it for a moment, so a busy port is waited out (bounded).
        self.simulator_log = open(os.path.join(self.root, "simulator.log"), "w")
        deadline = time.monotonic() + 60
        while True:
            self.simulator = subprocess.Popen(
                [SIMULATOR, "--target", "127.0.0.1:%d" % feed_port, "--load-every", "0", "--pitch-range", "0",
                 "--duration", str(self.timeout + 60)] + self.simulator_args,
                stdout=self.simulator_log, stderr=subprocess.STDOUT)
            try:
                code = self.simulator.wait(0.5)
            except subprocess.TimeoutExpired:
                return
            with open(self.simulator_log.name, errors="replace") as f:
                busy = "Address already in use" in f.read()
            if not busy or time.monotonic() > deadline:
                raise RuntimeError("%s: the simulator failed to start (exit code %d)" % (self.label, code))
            time.sleep(2)

    def expected_files(self):
        return {t["id"]: os.path.join(self.dump, t["id"]) for t in self.playlist[:DECKS]}

    def complete(self):
        for ident, dumped in self.expected_files().items():
            cached = read_file(os.path.join(self.cache, ident))
            if cached is None or cached != read_file(dumped):
                return False
        return True

    def wait(self, announcements):
        started = time.monotonic()
        while time.monotonic() - started < self.timeout:
            if self.simulator.poll() is not None:
                self.fail("the simulator stopped early (exit code %d)" % self.simulator.returncode)
                return
            announcements.poll(100)
            if self.complete() and len(announcements.tracks) == DECKS:
                print("%s: complete after %.1f s" % (self.label, time.monotonic() - started), flush=True)
                return

    def check(self, announcements):
        for ident, dumped in self.expected_files().items():
            cached = read_file(os.path.join(self.cache, ident))
            if cached is None:
                self.fail("cache file %s is missing" % ident)
            elif cached != read_file(dumped):
                self.fail("cache file %s (%d bytes) differs from the dumped file (%d bytes)"
                          % (ident, len(cached), len(read_file(dumped))))
        extra = set(os.listdir(self.cache) if os.path.isdir(self.cache) else []) - set(self.expected_files())
        if extra:
            self.fail("unexpected cache files: %s" % sorted(extra))

        for deck in range(1, DECKS + 1):
            track = self.playlist[deck - 1]
            if deck not in announcements.tracks:
                self.fail("deck %d: no /track announcement" % deck)
                continue
            types, args = announcements.tracks[deck]
            if types != "isssf" or args[0] != deck or list(args[1:4]) != [track["title"], track["artist"], track["album"]]:
                self.fail("deck %d: announced %r %r, expected %r" % (deck, types, args, track))
            elif abs(args[4] - float(track["bpm"])) > 1e-3:
                self.fail("deck %d: announced tempo %.3f, expected %s" % (deck, args[4], track["bpm"]))

    def stop(self):
        if self.simulator is not None and self.simulator.poll() is None:
            self.simulator.terminate()
            self.simulator.wait(10)
        if self.app is not None and self.app.poll() is None:
            x11window.request_close(self.window)
            try:
                self.app.wait(20)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        for log in ("app_log", "simulator_log"):
            if hasattr(self, log):
                getattr(self, log).close()

    def report(self):
        if not self.problems:
            shutil.rmtree(self.root, ignore_errors=True)
            return True
        print("%s FAILED:" % self.label)
        for p in self.problems:
            print("  " + p)
        for name in ("simulator.log", "app.log"):
            path = os.path.join(self.root, name)
            print("---- %s (last lines)" % name)
            with open(path, errors="replace") as f:
                print("".join(f.readlines()[-40:]))
        return False


def main():
    runs = [
        Run("type-5 chunks", ["--seed", "11"], ["--seed", "11"], timeout=30),
        Run("type-5 chunks, 20 % dropped / 20 % duplicated / 10 % reordered",
            ["--seed", "12", "--drop", "20", "--duplicate", "20", "--reorder", "10", "--faults-on", "chunks"],
            ["--seed", "12"], timeout=100),
        Run("type-3 chunks, code-point identifiers",
            ["--seed", "13", "--chunks", "3", "--id-rule", "codepoints"],
            ["--seed", "13", "--id-rule", "codepoints"], timeout=30),
    ]
    ok = True
    for run in runs:
        announcements = Announcements()
        try:
            run.start(announcements.server.port)
            run.wait(announcements)
            run.check(announcements)
        except Exception as error:  # a failed start is a failed run, with the logs shown
            run.fail(str(error))
        finally:
            run.stop()
            announcements.close()
        ok = run.report() and ok
    print("feed end-to-end: " + ("all runs passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
