#!/usr/bin/python3
"""A long night for the soak run (started by scripts/soak.sh, which builds first).

The real application on the display, in a temporary HOME, with everything a show uses switched on:
the published frame, OSC track announcements, the overlay server and the set list. Beside it:
- the deck feed simulator: four decks, 20 % of the datagrams dropped, 5 % repeated and 5 %
  reordered, tracks changing every 30-60 s, deck 1's pitch ridden; deck 1 is the Live deck and
  pauses for 20 s every 10 minutes;
- feed gaps: the simulator is stopped (SIGSTOP) for 1 s and for 5 s, one after the other, every
  7 minutes;
- a settings change every 4 minutes through the settings window: the OSC port moves between two
  receivers, or the listen port is typed again unchanged;
- three overlay clients: two WebSocket readers that reconnect whenever they are dropped (and read
  /api/state now and then) and one that connects and never reads;
- two OSC receivers.

Every second it checks that the program and the simulator still run and samples the program's
resident memory, threads and open files. At the end it closes the window as a user does and checks:
exit code 0; every cached waveform equals the simulator's; every track that played long enough
(by the simulator's log) is in the set list and none that played too briefly, each once and whole;
every track load reached an OSC receiver; both overlay readers kept receiving. Memory, threads and
open files must stay within bounds from the start (after a one-minute warm-up) to the end.

usage: soak.py <ZorvaneViewerLite> <feed_simulator> <minutes>"""

import asyncio
import csv
import os
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from show_harness import (LISTEN_PORT_EDITOR_Y, OSC_PORT_EDITOR_Y, OscListener, Show,  # noqa: E402
                          free_udp_port, log, read_file, rss_kib)

import websockets  # noqa: E402

SET_LIST_MIN_SECONDS = 20
# Play times this far from the set list's limit may go either way (a feed gap, a dropped datagram
# and the tick's moment decide).
SET_LIST_MARGIN = 8
# ZV_SOAK_EVENTS_EVERY_SCALE (default 1) shortens these for a trial of the run itself.
SCALE = float(os.environ.get("ZV_SOAK_EVENTS_EVERY_SCALE", "1"))
GAP_EVERY = int(7 * 60 * SCALE)
SETTINGS_EVERY = int(4 * 60 * SCALE)
LIVE_PAUSE_EVERY = int(10 * 60 * SCALE)
LIVE_PAUSE_SECONDS = 20
MAX_GROWTH_MIB = int(os.environ.get("ZV_SOAK_MAX_GROWTH_MIB", "64"))
MAX_NEW_THREADS = int(os.environ.get("ZV_SOAK_MAX_NEW_THREADS", "4"))
MAX_NEW_FILES = int(os.environ.get("ZV_SOAK_MAX_NEW_FILES", "8"))
# A reader that hears nothing for this long (the server restarts within a few seconds) was lost.
READER_SILENCE_LIMIT = 30


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def threads_of(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def open_files_of(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return 0


class OverlayClients:
    """Two readers and one client that never reads, on a thread of their own."""

    def __init__(self, port):
        self.url = "ws://127.0.0.1:%d/ws" % port
        self.origin = "http://127.0.0.1:%d" % port
        self.port = port
        self.messages = [0, 0]
        self.connects = [0, 0]
        self.last_message = [time.monotonic(), time.monotonic()]
        self.longest_silence = [0.0, 0.0]
        self.state_reads = 0
        self.state_failures = 0
        self.silent_connects = 0
        self.running = True
        self.thread = threading.Thread(target=lambda: asyncio.run(self._main()), daemon=True)
        self.thread.start()

    async def _main(self):
        await asyncio.gather(self._reader(0), self._reader(1), self._never_reads(), self._poll_state())

    async def _reader(self, index):
        while self.running:
            try:
                async with websockets.connect(self.url, origin=self.origin, max_size=2 ** 24,
                                              open_timeout=10) as ws:
                    self.connects[index] += 1
                    while self.running:
                        try:
                            await asyncio.wait_for(ws.recv(), 2)
                        except asyncio.TimeoutError:
                            self._silence(index)
                            continue
                        self._silence(index)
                        self.messages[index] += 1
                        self.last_message[index] = time.monotonic()
            except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
                self._silence(index)
                await asyncio.sleep(1)

    def _silence(self, index):
        self.longest_silence[index] = max(self.longest_silence[index], time.monotonic() - self.last_message[index])

    async def _never_reads(self):
        """Sends the upgrade and never reads a byte; when the server drops it, comes back later."""
        request = ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Origin: %s\r\n\r\n" % (self.port, self.origin)).encode()
        while self.running:
            try:
                reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", self.port), 10)
                transport_socket = writer.get_extra_info("socket")
                transport_socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                writer.transport.pause_reading()
                writer.write(request)
                await writer.drain()
                self.silent_connects += 1
                # Until the server gives up on it (its writes wait 5 s at most).
                while self.running and not writer.is_closing():
                    await asyncio.sleep(5)
                    if reader.at_eof():
                        break
                writer.close()
            except (OSError, asyncio.TimeoutError):
                pass
            await asyncio.sleep(30)

    async def _poll_state(self):
        while self.running:
            await asyncio.sleep(10)
            try:
                reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", self.port), 10)
                writer.write(("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n"
                              % self.port).encode())
                answer = await asyncio.wait_for(reader.read(), 10)
                writer.close()
                if answer.startswith(b"HTTP/1.1 200"):
                    self.state_reads += 1
                else:
                    self.state_failures += 1
            except (OSError, asyncio.TimeoutError):
                self.state_failures += 1

    def stop(self):
        self.running = False
        self.thread.join(15)


def simulator_plays(log_path):
    """Each track load of the simulator's log: [deck, title, start, seconds played], from its lines
    "deck N loads "title" ...", "deck N plays", "deck N pauses", "deck N reached the end ..."."""
    loads = []
    current = {}
    playing_since = {}
    end = 0.0
    for line in (read_file(log_path) or b"").decode(errors="replace").splitlines():
        if not line.startswith("[") or "] deck " not in line:
            continue
        stamp, _, rest = line[1:].partition("] ")
        try:
            now = float(stamp)
            deck = int(rest.split()[1])
        except (ValueError, IndexError):
            continue
        end = now
        what = rest.split(None, 2)[2]

        def stop_playing():
            if deck in playing_since and deck in current:
                current[deck][3] += now - playing_since.pop(deck)
            playing_since.pop(deck, None)

        if what.startswith("loads "):
            stop_playing()
            title = what[len("loads "):].split('" by ')[0].strip('"')
            current[deck] = [deck, title, now, 0.0]
            loads.append(current[deck])
            playing_since[deck] = now
        elif what.startswith("plays"):
            playing_since.setdefault(deck, now)
        elif what.startswith("pauses") or what.startswith("reached the end"):
            stop_playing()
    for deck, since in playing_since.items():
        if deck in current:
            current[deck][3] += end - since
    return loads, end


def set_list_rows(folder):
    rows = []
    problems = []
    if not os.path.isdir(folder):
        return rows, ["no set list folder"]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".csv"):
            continue
        data = read_file(os.path.join(folder, name)) or b""
        if data and not data.endswith(b"\r\n"):
            problems.append("%s ends in a torn row" % name)
        text = data.decode("utf-8", errors="replace")
        table = list(csv.reader(text.splitlines()))
        if not table or table[0][:3] != ["Start", "Since first", "Deck"]:
            problems.append("%s has no header" % name)
            continue
        for row in table[1:]:
            if len(row) != 7:
                problems.append("%s: a row of %d cells: %r" % (name, len(row), row))
                continue
            title = row[3][1:] if row[3].startswith("'") else row[3]
            rows.append((int(row[2]), title, row[0]))
    return rows, problems


def main():
    app_binary, simulator_binary, minutes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seconds = minutes * 60
    show = Show(app_binary, simulator_binary, "soak")
    log("soak: %d minutes; files in %s" % (minutes, show.root))
    failures = []
    clients = None
    osc = []
    try:
        show.dump_tracks(41)
        osc = [OscListener(show.root, "osc-a"), OscListener(show.root, "osc-b")]
        feed_port = free_udp_port()
        overlay_port = free_tcp_port()
        set_list_folder = os.path.join(show.root, "set lists")
        show.write_settings(port=feed_port, syphonSpoutEnabled=True, sendOSC=True, oscIP="127.0.0.1",
                            oscPort=osc[0].port, overlayEnabled=True, overlayPort=overlay_port,
                            setListEnabled=True, setListMinSeconds=SET_LIST_MIN_SECONDS,
                            setListFolder=set_list_folder)
        show.start_app()
        pauses = []
        for start in range(LIVE_PAUSE_EVERY, seconds + 60, LIVE_PAUSE_EVERY):
            pauses += ["--pause", "1:%d-%d" % (start, start + LIVE_PAUSE_SECONDS)]
        simulator, simulator_log = show.start_simulator(
            feed_port, ["--seed", "41", "--drop", "20", "--duplicate", "5", "--reorder", "5", "--pitch-ride", "1:10"]
            + pauses, duration=seconds + 120)
        show.click_live(1)
        clients = OverlayClients(overlay_port)
        pid = show.app.pid
        log("program %d, simulator %d; overlay on port %d, OSC to ports %d/%d"
            % (pid, simulator.pid, overlay_port, osc[0].port, osc[1].port))

        samples = {}
        highest = {"rss": 0, "threads": 0, "files": 0}
        gaps = settings_changes = 0
        osc_index = 0
        started = time.monotonic()
        next_gap, next_settings = GAP_EVERY, SETTINGS_EVERY
        while True:
            elapsed = time.monotonic() - started
            if elapsed >= seconds:
                break
            time.sleep(1)
            if not show.app_alive():
                raise AssertionError("the program stopped after %d s (exit code %s)" % (elapsed, show.app.returncode))
            if simulator.poll() is not None:
                raise AssertionError("the simulator stopped after %d s" % elapsed)
            now = {"rss": rss_kib(pid) or 0, "threads": threads_of(pid), "files": open_files_of(pid)}
            for key in highest:
                highest[key] = max(highest[key], now[key])
            minute = int(elapsed // 60)
            if minute >= 1 and minute not in samples:
                samples[minute] = now
                log("minute %d: resident memory %d MiB, %d threads, %d open files; overlay readers %d/%d "
                    "messages, %d/%d connects; set list rows %d"
                    % (minute, now["rss"] // 1024, now["threads"], now["files"], clients.messages[0],
                       clients.messages[1], clients.connects[0], clients.connects[1],
                       len(set_list_rows(set_list_folder)[0])))
            if elapsed >= next_gap:
                next_gap += GAP_EVERY
                length = 1 if gaps % 2 == 0 else 5
                gaps += 1
                simulator.send_signal(signal.SIGSTOP)
                time.sleep(length)
                simulator.send_signal(signal.SIGCONT)
                log("feed gap of %d s" % length)
            if elapsed >= next_settings:
                next_settings += SETTINGS_EVERY
                settings_changes += 1
                window = show.open_settings()
                if settings_changes % 2 == 1:
                    osc_index = 1 - osc_index
                    show.settings_edit(window, "osc", OSC_PORT_EDITOR_Y, str(osc[osc_index].port))
                    what = "OSC port %d" % osc[osc_index].port
                else:
                    show.settings_edit(window, "main", LISTEN_PORT_EDITOR_Y, str(feed_port))
                    what = "listen port %d typed again" % feed_port
                time.sleep(1)
                show.close_window(window[0])
                log("settings change %d: %s" % (settings_changes, what))

        end = {"rss": rss_kib(pid) or 0, "threads": threads_of(pid), "files": open_files_of(pid)}
        start = samples[1]
        half_hour = samples.get(30)
        log("start (after 1 min): resident memory %d MiB, %d threads, %d open files"
            % (start["rss"] // 1024, start["threads"], start["files"]))
        if half_hour:
            log("after 30 min: resident memory %d MiB, %d threads, %d open files"
                % (half_hour["rss"] // 1024, half_hour["threads"], half_hour["files"]))
        log("end (%d min): resident memory %d MiB, %d threads, %d open files; highest %d MiB, %d threads, %d files"
            % (minutes, end["rss"] // 1024, end["threads"], end["files"], highest["rss"] // 1024,
               highest["threads"], highest["files"]))
        growth = (end["rss"] - start["rss"]) // 1024
        if growth > MAX_GROWTH_MIB:
            failures.append("resident memory grew by %d MiB (bound %d)" % (growth, MAX_GROWTH_MIB))
        if end["threads"] > start["threads"] + MAX_NEW_THREADS:
            failures.append("%d threads at the end, %d at the start" % (end["threads"], start["threads"]))
        if end["files"] > start["files"] + MAX_NEW_FILES:
            failures.append("%d open files at the end, %d at the start" % (end["files"], start["files"]))
        clients.stop()
        log("overlay: readers %d/%d messages over %d/%d connects (longest silence %.1f/%.1f s); "
            "/api/state read %d times (%d failed); the client that never reads connected %d times"
            % (clients.messages[0], clients.messages[1], clients.connects[0], clients.connects[1],
               clients.longest_silence[0], clients.longest_silence[1], clients.state_reads,
               clients.state_failures, clients.silent_connects))
        for index in (0, 1):
            if clients.longest_silence[index] > READER_SILENCE_LIMIT:
                failures.append("overlay reader %d heard nothing for %.0f s"
                                % (index + 1, clients.longest_silence[index]))
        if clients.state_failures > settings_changes:
            failures.append("/api/state failed %d times" % clients.state_failures)

        # The feed ends first, so that the simulator's log holds every second the program saw.
        show.stop_simulators()
        time.sleep(3)
        code = show.stop_app(timeout=30)
        log("closed: exit code %s" % code)
        if code != 0:
            failures.append("exit code %s after the close request" % code)

        problems = show.cache_problems()
        cached = len([n for n in os.listdir(show.cache) if not n.startswith(".")]) if os.path.isdir(show.cache) else 0
        log("cache: %d files, %d wrong" % (cached, len(problems)))
        failures += problems

        loads, feed_end = simulator_plays(simulator_log)
        rows, row_problems = set_list_rows(set_list_folder)
        failures += row_problems
        remaining = list(rows)
        missing = []
        # Loads that certainly played long enough take their rows first, in order; a load near
        # the minimum may or may not be listed, so it only takes a row none of those claimed.
        sure_first = sorted(loads, key=lambda load: load[3] < SET_LIST_MIN_SECONDS + SET_LIST_MARGIN)
        for deck, title, _, played in sure_first:
            listed = next((r for r in remaining if r[0] == deck and r[1] == title), None)
            if played >= SET_LIST_MIN_SECONDS + SET_LIST_MARGIN and listed is None:
                missing.append("deck %d %r (played %.0f s)" % (deck, title, played))
            elif played < SET_LIST_MIN_SECONDS - SET_LIST_MARGIN and listed is not None:
                failures.append("deck %d %r listed after %.0f s of play" % (deck, title, played))
            if listed is not None:
                remaining.remove(listed)
        if remaining:
            failures.append("set list rows no load explains: %r" % remaining[:5])
        if missing:
            failures.append("%d tracks missing from the set list: %s" % (len(missing), "; ".join(missing[:5])))
        sure = len([1 for load in loads if load[3] >= SET_LIST_MIN_SECONDS + SET_LIST_MARGIN])
        log("set list: %d rows written; %d track loads, %d of them played long enough for certain, %d missing"
            % (len(rows), len(loads), sure, len(missing)))

        announced = {str(a) for o in osc for _, _, args in o.tracks() for a in args}
        # A load in the feed's last seconds may not have been told yet.
        unannounced = [load for load in loads if load[1] not in announced and load[2] < feed_end - 30]
        log("OSC: %d track announcements (%d and %d per receiver), %d loads unannounced"
            % (sum(len(o.tracks()) for o in osc), len(osc[0].tracks()), len(osc[1].tracks()), len(unannounced)))
        if unannounced:
            failures.append("%d track loads never announced, e.g. %r" % (len(unannounced), unannounced[:3]))
        log("feed: %d gaps, %d settings changes, %d waveform transfers"
            % (gaps, settings_changes, sum(Show.requests_in(simulator_log).values())))
    except Exception as error:  # reported with the logs below
        failures.append(str(error))
    finally:
        if clients is not None:
            clients.stop()
        for listener in osc:
            listener.stop()
        show.close(keep=bool(failures))
    if failures:
        print("FAIL: " + "\n      ".join(failures), flush=True)
        return 1
    print("soak passed", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
