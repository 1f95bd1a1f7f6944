#!/usr/bin/python3
"""Faults while the show runs, one scenario per name (all when none is given):

feed_pause    the feed stops for 5 s and resumes: the views stand still while it is silent,
              the receiver reopens and says hello again, the views move again, nothing is
              requested again.
folders       the cache folder is deleted while running: every waveform is requested and
              written again; then the whole settings folder is deleted: the next save through
              the settings window recreates it with the user's values (and the cache refills).
kill          the program is killed (SIGKILL) at random moments while waveforms are being
              written and while settings are being saved; after every kill each file in the
              cache folder equals the simulator's, the settings file parses and holds values the
              user entered, and the restarted program completes the cache.
flood         a sender floods the feed port with real deck datagrams as fast as it can: the
              program keeps drawing, its resident memory stays bounded, the settings window
              still opens and saves.
audio_away    the JACK server goes away and comes back: the program keeps running and drawing,
              its outputs come back by themselves and the clicks with them; it closes cleanly.
slow_lookup   the OSC host is a name whose lookup takes 3 s (a preloaded shim slows the C
              library's lookup of that one name and answers 127.0.0.1): the window keeps drawing
              while the name is looked up after a settings change, the name is looked up once per
              destination and not per message (an unchanged one is not looked up again), and
              later track loads reach the receiver.
osc_settings_change
              the OSC host's lookup takes 3 s: a settings change that keeps the destination (the
              metronome gain) looks nothing up and announces each deck once more at once; a new
              OSC port looks the name up again, and each deck's announcement waits for the 3 s
              lookup and arrives.
hostile       a hostile waveform payload (14 MB of tiny integers beside a valid "Hash" and
              "Data", in type-5 chunks) arrives while the show runs: the views keep moving,
              resident memory stays bounded, nothing is cached for it, the real waveform sent
              after it under the same name is cached (so the hostile one did complete), and the
              next tracks are still requested and cached.
poisoned      cache files that cannot be read (empty, a one-point header, junk) under the first
              tracks' names: they are requested anyway, replaced by the real waveforms and drawn.
odd_entries   a FIFO under deck 1's track name and a folder under deck 2's in the cache folder
              (a FIFO blocks whoever opens it for reading): the feed and the views go on, all
              four decks are requested, the two waveforms that cannot be stored are drawn from
              memory and not asked for again, the reason is said once each on standard error,
              and the FIFO and the folder are left as they were.
multicast     the feed arrives only through the group 239.0.0.1 ("listen multicast" on): the
              waveforms are requested, cached and drawn. Runs only inside a network namespace
              of its own (the CTest entry makes one).
link_gap      Link led from the Live deck with start/stop sync, a Link peer (link_test_peer)
              following start/stop: the whole feed falls silent for 1 s while the decks play on
              (a network hiccup). The peer keeps playing and its beats are back on the deck's
              beats, on the right place in the bar, once the feed returns. Runs only inside a
              network namespace of its own (Link announces itself on every interface).
multicast_late
              the multicast interface is brought up late: the program starts while the chosen
              interface (a veth pair) has no address, its header says so in the trouble colour;
              once the interface comes up the group is joined by itself, and the feed from the
              group is requested, cached and drawn. In a network namespace of its own.
second_instance
              a second launch on the same listen port (127.0.0.1:3650, the default): the second
              program is refused the port and says so in the trouble colour while the first
              keeps the whole feed (calm header, moving views, the port held by it alone); when
              the first one closes, the second takes the port and the feed. Then, with
              multicast on, two programs share the port and both stay calm with moving views.
              In a network namespace of its own (the port is fixed).

Usage: show_faults_test.py <ZorvaneViewerLite> <feed_simulator> [scenario ...]"""

import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_harness import (DECKS, ITEM_H, LISTEN_PORT_EDITOR_Y, OSC_PORT_EDITOR_Y, ROW_H, ROW_Y0,  # noqa: E402
                          TITLE, WAVE_W, WAVE_X, JackServer, OscListener, Recorder, Screen, click_onsets,
                          free_udp_port, log, preloaded, read_file, rss_kib, run_scenarios, udp_ports_of,
                          wait_until, x11window)

JACK_DEVICE = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""'
               ' audioDeviceRate="48000" audioDeviceBufferSize="256"/>')


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def simulator_args(seed):
    return ["--seed", str(seed), "--load-every", "0", "--pitch-range", "0"]


def start_show(show, seed, sim_extra=(), env=None, **settings):
    """Application + simulator; returns (feed port, simulator log) once all four waveforms are cached."""
    show.dump_tracks(seed)
    feed_port = free_udp_port()
    show.user_settings = show.write_settings(port=feed_port, **settings)
    show.start_app(env)
    show.app_started_at = time.monotonic()
    _, simulator_log = show.start_simulator(feed_port, simulator_args(seed) + list(sim_extra))
    wait_until(show.cache_complete, 120, "four cached waveforms")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    return feed_port, simulator_log


def deck_area(show, deck=1):
    return (show.origin[0] + WAVE_X, show.origin[1] + ROW_Y0 + ROW_H * (deck - 1), WAVE_W, ITEM_H)


def waveform_pixels(show):
    """Deck 1 and deck 3's waveform areas (the two tracks whose positions move the most)."""
    screen = show.screen()
    return tuple(screen.region(*deck_area(show, deck)) for deck in (1, 3))


def wait_for_motion(show, timeout, what):
    before = waveform_pixels(show)
    wait_until(lambda: waveform_pixels(show) != before, timeout, what, interval=0.2)


# ---------------------------------------------------------------------------------------------
def feed_pause(show):
    _, simulator_log = start_show(show, 31)
    simulator = show.simulators[-1][0]
    # The receiver says hello at most every 5 s; let that spacing pass so its reopen says hello.
    wait_until(lambda: time.monotonic() - show.app_started_at > 6, 10, "the hello spacing")
    hellos = show.hellos_in(simulator_log)
    wait_for_motion(show, 20, "the views moving before the pause")
    # Once each, or twice for a deck whose transfer outlasted the retry interval on a loaded machine.
    requests_before = show.requests_in(simulator_log)

    simulator.send_signal(signal.SIGSTOP)
    paused_at = time.monotonic()
    try:
        time.sleep(1.0)  # the last datagrams in flight arrive
        still = waveform_pixels(show)
        time.sleep(1.5)
        check(waveform_pixels(show) == still, "the views moved while the feed was silent")
        time.sleep(max(0.0, 5.0 - (time.monotonic() - paused_at)))  # the 5 s pause itself
    finally:
        simulator.send_signal(signal.SIGCONT)
    log("feed paused for %.1f s; the views stood still" % (time.monotonic() - paused_at))

    wait_for_motion(show, 20, "the views moving again after the feed resumed")
    wait_until(lambda: show.hellos_in(simulator_log) > hellos, 20, "a hello from the reopened receiver")
    check(show.app_alive(), "the application stopped")
    requests = show.requests_in(simulator_log)
    check(requests == requests_before, "requests after the pause: %r (before it: %r)" % (requests, requests_before))
    log("feed resumed: the receiver reopened (hello %d -> %d), the views move again, nothing requested again"
        % (hellos, show.hellos_in(simulator_log)))


# ---------------------------------------------------------------------------------------------
def folders(show):
    osc = OscListener(show.root, "osc")
    show.helpers.append(osc)
    _, simulator_log = start_show(show, 32, sendOSC=True, oscPort=osc.port)

    shutil.rmtree(show.cache)
    wait_until(show.cache_complete, 90, "the deleted cache to be written again")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    requests = show.requests_in(simulator_log)
    # Once more each, and at most one retry: the retry pass comes 2 s after a pass that sent
    # requests, so a deck whose transfer takes longer than that on a loaded machine is asked again.
    check(sorted(requests) == list(range(1, DECKS + 1)) and all(2 <= n <= 3 for n in requests.values()),
          "requests after deleting the cache: %r" % requests)
    wait_for_motion(show, 20, "the views moving after the cache came back")
    log("cache folder deleted: every waveform requested again and written again, byte for byte")

    shutil.rmtree(show.support)
    new_port = free_udp_port()
    window = show.open_settings()
    show.settings_edit(window, "main", LISTEN_PORT_EDITOR_Y, str(new_port))
    wait_until(lambda: os.path.exists(show.settings_path), 20, "the settings file to be written again")
    saved = show.read_settings()
    expected = dict(show.user_settings, port=new_port)
    for key, value in expected.items():
        check(saved.get(key) == value, "recreated settings file: %s is %r, the user's value is %r"
              % (key, saved.get(key), value))
    show.close_window(window[0])
    log("settings folder deleted: the next save recreated it with the user's values (and the new port)")
    # The feed now goes to the old port; a simulator on the new one refills the deleted cache.
    show.stop_simulators()
    show.start_simulator(new_port, simulator_args(32))
    wait_until(show.cache_complete, 90, "the cache in the recreated folder")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    log("the cache refilled inside the recreated settings folder")


# ---------------------------------------------------------------------------------------------
def temporary_files(show):
    """Writes in progress, as (kind, name): ("settings", name) for any file beside the settings
    file but itself and the cache folder, ("cache", name) for hidden files in the cache folder."""
    found = []
    for kind, folder, keep in (("settings", show.support, ("settings_lite.json", "cache")), ("cache", show.cache, ())):
        try:
            found += [(kind, n) for n in os.listdir(folder)
                      if n not in keep and (kind == "settings" or n.startswith("."))]
        except OSError:
            pass
    return found


class FolderWatch:
    """Names created in (or moved into) watched folders, through inotify: waiting for a write in
    progress blocks in select() instead of listing the folders in a loop."""
    IN_MOVED_TO, IN_CREATE, IN_NONBLOCK, IN_CLOEXEC = 0x80, 0x100, 0o4000, 0o2000000

    def __init__(self):
        import ctypes
        import ctypes.util
        self.libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.fd = self.libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}

    def add(self, folder):
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(), self.IN_CREATE | self.IN_MOVED_TO)
        if wd >= 0:
            self.folders[wd] = folder
        return wd >= 0

    def wait(self, timeout):
        """(folder, name) of everything created within `timeout` seconds; empty when nothing was."""
        import select
        import struct
        if not select.select([self.fd], [], [], max(0.0, timeout))[0]:
            return []
        data, events, i = os.read(self.fd, 65536), [], 0
        while i + 16 <= len(data):
            wd, _, _, length = struct.unpack_from("iIII", data, i)
            name = data[i + 16:i + 16 + length].split(b"\0", 1)[0].decode(errors="replace")
            events.append((self.folders.get(wd), name))
            i += 16 + length
        return events

    def close(self):
        os.close(self.fd)


def kill_during_write(show, deadline, kind, already_there):
    """Kills the program the moment a new write in progress of `kind` ("cache" or "settings")
    shows up, or at `deadline`; whether it saw one start."""
    def is_write(folder, name):
        if kind == "cache":
            return folder == show.cache and name.startswith(".")
        return folder == show.support and name not in ("settings_lite.json", "cache")

    watch = FolderWatch()
    try:
        watch.add(show.support)
        watch.add(show.cache)  # fails while the program has not created it yet
        new = set(temporary_files(show)) - already_there
        seen = any(k == kind for k, _ in new)  # started before the watch was set
        while not seen and time.monotonic() < deadline:
            for folder, name in watch.wait(deadline - time.monotonic()):
                if folder == show.support and name == "cache":
                    watch.add(show.cache)
                seen = seen or is_write(folder, name)
        show.kill_app()
        return seen
    finally:
        watch.close()


def kill(show):
    kill_seed = int(os.environ.get("ZV_KILL_SEED", str(int(time.time()) % 100000)))
    rng = random.Random(kill_seed)
    log("kill scenario: ZV_KILL_SEED=%d" % kill_seed)
    seed = 33
    show.dump_tracks(seed)
    feed_port = free_udp_port()
    user = show.write_settings(port=feed_port)
    entered_osc_ports = {user["oscPort"]}
    show.start_simulator(feed_port, simulator_args(seed))
    leftovers = {"cache": 0, "settings": 0}
    caught = {"writing waveforms": 0, "saving settings": 0}
    landed = {"writing waveforms": 0, "saving settings": 0}
    kills = {"writing waveforms": 0, "saving settings": 0}

    for cycle in range(10):
        saving = cycle % 2 == 1
        what = "saving settings" if saving else "writing waveforms"
        if not saving:
            shutil.rmtree(show.cache, ignore_errors=True)  # four files to write again
        already_there = set(temporary_files(show))
        show.start_app()
        started = time.monotonic()
        if saving:
            # Saves as fast as the window takes them (each Return writes the settings file),
            # from a thread, while this one watches for a save in progress.
            window = show.open_settings()
            show.click(80, 188 + 47, window[1])
            show.click(378, OSC_PORT_EDITOR_Y + 15, window[1])
            ports = [rng.randint(20000, 60000) for _ in range(200)]
            entered_osc_ports.update(ports)
            stop = threading.Event()

            def hammer():
                for port in ports:
                    if stop.is_set():
                        return
                    subprocess.run(["xdotool", "key", "ctrl+a", "type", str(port)], capture_output=True)
                    subprocess.run(["xdotool", "key", "Return"], capture_output=True)
            typist = threading.Thread(target=hammer)
            typist.start()
            hit = kill_during_write(show, time.monotonic() + rng.uniform(1.0, 4.0), "settings", already_there)
            stop.set()
            typist.join()
        else:
            hit = kill_during_write(show, started + rng.uniform(1.0, 4.0), "cache", already_there)
        kills[what] += 1
        caught[what] += hit

        problems = show.cache_problems()
        check(not problems, "after kill %d: %s" % (cycle + 1, "; ".join(problems)))
        try:
            saved = show.read_settings()
        except (OSError, ValueError) as error:
            raise AssertionError("after kill %d the settings file does not parse: %s" % (cycle + 1, error))
        check(saved.get("oscPort") in entered_osc_ports,
              "after kill %d: OSC port %r was never entered" % (cycle + 1, saved.get("oscPort")))
        for key in ("port", "sendOSC", "syphonSpoutEnabled", "ipAddress", "mtGain"):
            check(saved.get(key) == user[key], "after kill %d: %s is %r, expected %r" % (cycle + 1, key, saved.get(key), user[key]))
        left = sorted(set(temporary_files(show)) - already_there)
        leftovers["cache"] += sum(1 for k, _ in left if k == "cache")
        leftovers["settings"] += sum(1 for k, _ in left if k == "settings")
        # A temporary file of the kind being written outlives its write only when the kill
        # landed in the middle of it.
        landed[what] += any(k == ("settings" if saving else "cache") for k, _ in left)
        cached = len([n for n in os.listdir(show.cache) if not n.startswith(".")]) if os.path.isdir(show.cache) else 0
        log("kill %d after %.2f s (%s%s): %d cache files, all whole; settings file parses (OSC port %r); new leftovers: %r"
            % (cycle + 1, time.monotonic() - started, what, ", a write had started" if hit else "", cached,
               saved.get("oscPort"), left))

    # A last start must complete the cache from what is there and ignore what was left.
    show.start_app()
    wait_until(show.cache_complete, 90, "the cache after the kills")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    code = show.stop_app()
    check(code == 0, "the last run ended with exit code %r" % code)
    log("kills: %r, sent while a write was starting: %r, landed mid-write (its temporary file left): %r; "
        "temporary files left behind: %d in the cache folder, %d beside the settings file - none read as data"
        % (kills, caught, landed, leftovers["cache"], leftovers["settings"]))
    check(sum(landed.values()) >= 1, "no kill landed in the middle of a write: %r" % landed)


# ---------------------------------------------------------------------------------------------
def capture_datagrams(show, seconds=1.5):
    """Real deck-state and metadata datagrams from a second simulator (no reply port)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        s.settimeout(0.5)
        sender = subprocess.Popen([show.simulator_binary, "--target", "127.0.0.1:%d" % s.getsockname()[1],
                                   "--reply-port", "0", "--rate", "1000", "--meta-every", "0.2", "--quiet",
                                   "--duration", str(seconds)] + simulator_args(34))
        datagrams = []
        deadline = time.monotonic() + seconds + 30
        while sender.poll() is None and time.monotonic() < deadline:
            try:
                datagrams.append(s.recv(65536))
            except socket.timeout:
                pass
        sender.wait(30)
    check(len(datagrams) > 100, "captured only %d datagrams" % len(datagrams))
    return datagrams


def flood(show):
    feed_port, _ = start_show(show, 34)
    datagrams = capture_datagrams(show)
    wait_for_motion(show, 20, "the views moving before the flood")
    pid = show.app.pid
    rss_start = rss_kib(pid)
    samples = [rss_start]
    stop = threading.Event()
    sent = [0]

    def blast():
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            target = ("127.0.0.1", feed_port)
            n = len(datagrams)
            while not stop.is_set():
                for i in range(2000):
                    try:
                        s.sendto(datagrams[(sent[0] + i) % n], target)
                    except OSError:
                        pass
                sent[0] += 2000

    flooder = threading.Thread(target=blast)
    started = time.monotonic()
    flooder.start()
    try:
        # While flooded: the program draws, and the settings window opens and saves.
        wait_for_motion(show, 30, "the views moving during the flood")
        osc_port = free_udp_port()
        window = show.open_settings()
        show.settings_edit(window, "osc", OSC_PORT_EDITOR_Y, str(osc_port))
        wait_until(lambda: show.read_settings().get("oscPort") == osc_port, 30, "the settings save during the flood")
        show.close_window(window[0])
        while time.monotonic() - started < 15:
            check(show.app_alive(), "the application stopped during the flood")
            samples.append(rss_kib(pid))
            time.sleep(0.5)
    finally:
        stop.set()
        flooder.join()
    seconds = time.monotonic() - started
    check(show.app_alive(), "the application stopped during the flood")
    wait_for_motion(show, 20, "the views moving after the flood")
    rss_end = rss_kib(pid)
    growth = max(samples) - rss_start
    log("flood: %d datagrams in %.1f s (%.0f/s); resident memory %d KiB before, %d KiB at most, %d KiB after"
        % (sent[0], seconds, sent[0] / seconds, rss_start, max(samples), rss_end))
    check(growth < 64 * 1024, "resident memory grew by %d KiB during the flood" % growth)
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r after the flood" % code)


# ---------------------------------------------------------------------------------------------
def record_clicks(show, seconds):
    recorder = Recorder(show.jack, os.path.join(show.root, "recording-%f" % time.monotonic()))
    time.sleep(seconds)  # the length of the recording
    samples, _ = recorder.finish()
    return len(click_onsets(samples))


def jack_outputs_present(show):
    try:
        return any(p.startswith("JUCEJack:out_1") for p in show.jack.ports())
    except subprocess.TimeoutExpired:
        return False


def audio_away(show):
    show.jack = JackServer(show.root)
    show.jack.start()
    env = {"JACK_DEFAULT_SERVER": show.jack.name}
    start_show(show, 35, env=env, audioDevice=JACK_DEVICE)
    wait_until(lambda: jack_outputs_present(show), 30, "the application's JACK outputs")
    show.click_live(2)
    clicks = record_clicks(show, 3.0)
    check(clicks >= 3, "only %d clicks with the server up" % clicks)

    show.jack.stop()
    gone_at = time.monotonic()
    while time.monotonic() - gone_at < 5:
        check(show.app_alive(), "the application stopped when the audio server went away")
        wait_for_motion(show, 20, "the views moving while the audio server is away")
    log("audio server gone: the program keeps running and drawing (no server, so no click can be heard)")

    show.jack.start()
    back_at = time.monotonic()
    wait_until(lambda: jack_outputs_present(show), 20, "the application's JACK outputs to come back by themselves")
    log("audio server back: the program reopened its output after %.1f s" % (time.monotonic() - back_at))
    check(show.app_alive(), "the application stopped when the audio server came back")
    wait_for_motion(show, 20, "the views moving after the audio server came back")
    clicks = record_clicks(show, 3.0)
    check(clicks >= 3, "only %d clicks in 3 s after the audio server came back" % clicks)
    log("clicks are back: %d in 3 s" % clicks)
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)
    log("the program closed cleanly (exit code 0)")


# ---------------------------------------------------------------------------------------------
def type5_chunks(identifier, payload, chunk_size=8000):
    import msgpack
    chunks = [payload[i:i + chunk_size] for i in range(0, len(payload), chunk_size)]
    return [b"\x05" + msgpack.packb({"Type": "waveform", "Hash": identifier.encode(), "Total": len(payload),
                                     "Order": order, "Data": data})
            for order, data in enumerate(chunks)]


def hostile_payload(identifier, values=14000000):
    """One payload of `values` tiny integers under the key "Junk", followed by a valid "Hash" and
    "Data": decoded whole, it would cost about 60 times its size."""
    import msgpack
    import struct
    return (b"\x83" + msgpack.packb("Junk") + b"\xdd" + struct.pack(">I", values) + b"\x01" * values
            + msgpack.packb("Hash") + msgpack.packb(identifier.encode()) + msgpack.packb("Data")
            + msgpack.packb(b"not a waveform"))


def udp_counters(port):
    """(bytes waiting, datagrams dropped for a full receive buffer) of the sockets bound to `port`."""
    waiting = drops = 0
    for path in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(path) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port:
                waiting += int(fields[4].split(":")[1], 16)
                drops += int(fields[-1])
    return waiting, drops


def send_whole(datagrams, port, on_progress=lambda: None, timeout=120):
    """Sends every datagram once, each only while at most 32 KiB wait in the receiver's socket (its
    buffer holds 128 KiB), so that none is lost and a payload completes with its last chunk: a
    second pass would leave a partial payload behind under the same name. Fails when the
    receiver stops taking datagrams."""
    _, drops_before = udp_counters(port)
    deadline = time.monotonic() + timeout
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for i, datagram in enumerate(datagrams):
            while udp_counters(port)[0] > 32 * 1024:
                check(time.monotonic() < deadline, "the receiver stopped taking datagrams (%d of %d sent)"
                      % (i, len(datagrams)))
                time.sleep(0.001)
            s.sendto(datagram, ("127.0.0.1", port))
            if i % 200 == 199:
                on_progress()
    check(udp_counters(port)[1] == drops_before, "datagrams were lost to a full receive buffer")


def hostile(show):
    # Every deck loads its next track a minute in: those must still be requested and cached.
    feed_port, simulator_log = start_show(show, 36, sim_extra=("--load-every", "60"))
    started = show.app_started_at
    wait_for_motion(show, 20, "the views moving before the hostile payload")
    pid = show.app.pid
    rss_start = rss_kib(pid)
    # The name of a track far down the playlist, which the simulator does not send in this test.
    identifier = show.playlist[2 * DECKS]["id"]
    payload = hostile_payload(identifier)
    datagrams = type5_chunks(identifier, payload)
    samples = [rss_start]
    sent_at = time.monotonic()
    send_whole(datagrams, feed_port, lambda: samples.append(rss_kib(pid)))
    seconds = time.monotonic() - sent_at
    for _ in range(20):  # the last chunk completes the payload: it is judged (and dropped) now
        time.sleep(0.25)
        samples.append(rss_kib(pid))
    check(show.app_alive(), "the application stopped after the hostile payload")
    wait_for_motion(show, 20, "the views moving after the hostile payload")
    growth = max(samples) - rss_start
    log("hostile payload of %d bytes in %d chunks (sent in %.1f s): resident memory %d KiB before, %d KiB at most "
        "(+%d KiB), %d KiB after" % (len(payload), len(datagrams), seconds, rss_start, max(samples), growth,
                                     rss_kib(pid)))
    # The payload itself is held and concatenated (about 30 MB); decoding it whole took +840 MB.
    check(growth < 160 * 1024, "resident memory grew by %d KiB with one hostile payload" % growth)
    check(not os.path.exists(os.path.join(show.cache, identifier)), "the hostile payload was cached")

    # The real waveform under the same name is taken: had the hostile payload not completed, its
    # chunks would still be held under that name and this one could never add up.
    import msgpack
    real = read_file(os.path.join(show.dump, identifier))
    send_whole(type5_chunks(identifier, msgpack.packb({"Hash": identifier.encode(), "Data": real})), feed_port)
    wait_until(lambda: read_file(os.path.join(show.cache, identifier)) == real, 10,
               "the real waveform sent after the hostile payload under the same name in the cache")
    log("the hostile payload completed and was refused; the real waveform sent after it was cached")

    next_ids = [t["id"] for t in show.playlist[DECKS:2 * DECKS]]
    wait_until(lambda: all(show.requests_in(simulator_log).get(d, 0) >= 2 for d in range(1, DECKS + 1)),
               max(30, 120 - (time.monotonic() - started)), "requests for the next tracks")
    wait_until(lambda: all(os.path.exists(os.path.join(show.cache, i)) for i in next_ids), 90,
               "the next tracks' waveforms in the cache")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    wait_for_motion(show, 20, "the views moving with the next tracks")
    log("after it: the views kept moving, every deck's next track was requested (%r) and cached whole"
        % show.requests_in(simulator_log))
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


# ---------------------------------------------------------------------------------------------
def waveforms_drawn(show):
    """Decks whose view shows a waveform: pixels off the background at a quarter of the view's
    width on both sides of the playhead (a view without a readable file is plain background)."""
    screen = show.screen()
    drawn = []
    for deck in range(1, DECKS + 1):
        x, y, w, h = deck_area(show, deck)
        background = screen.pixel(x + 2, y + 2)
        playhead = x + w // 2
        if all(sum(1 for yy in range(y, y + h) if screen.pixel(playhead + offset, yy) != background) >= 4
               for offset in (-w // 4, w // 4)):
            drawn.append(deck)
    return drawn


def poisoned(show):
    import struct
    seed = 37
    show.dump_tracks(seed)
    poisons = {0: b"",  # what a type-3 chunk announcing 0 bytes leaves
               1: struct.pack("<6i", 0, 1, 0, 0, 0, 1) + b"\x00\x00",  # one point: not drawable
               2: b"this is not a waveform file at all"}
    os.makedirs(show.cache, exist_ok=True)
    for index, content in poisons.items():
        with open(os.path.join(show.cache, show.playlist[index]["id"]), "wb") as f:
            f.write(content)
    feed_port = free_udp_port()
    show.write_settings(port=feed_port)
    show.start_app()
    _, simulator_log = show.start_simulator(feed_port, simulator_args(seed))
    wait_until(show.cache_complete, 120, "the poisoned files replaced by the real waveforms")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    requests = show.requests_in(simulator_log)
    check(all(requests.get(d, 0) >= 1 for d in range(1, DECKS + 1)), "requests: %r" % requests)
    wait_until(lambda: waveforms_drawn(show) == list(range(1, DECKS + 1)), 30, "all four waveforms drawn",
               interval=0.5)
    wait_for_motion(show, 20, "the views moving")
    log("poisoned cache files (%s) were requested (%r), replaced byte for byte and drawn"
        % (", ".join("%d bytes" % len(c) for c in poisons.values()), requests))
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


# ---------------------------------------------------------------------------------------------
def odd_entries(show):
    import stat
    seed = 39
    show.dump_tracks(seed)
    ids = show.expected_ids()
    fifo, folder = os.path.join(show.cache, ids[0]), os.path.join(show.cache, ids[1])
    os.makedirs(show.cache, exist_ok=True)
    os.mkfifo(fifo, 0o600)
    os.makedirs(folder)
    with open(os.path.join(folder, "theirs"), "w") as f:
        f.write("not ours")

    feed_port = free_udp_port()
    show.write_settings(port=feed_port)
    show.start_app()
    _, simulator_log = show.start_simulator(feed_port, simulator_args(seed))
    # (never read the FIFO here: it would block this test as it blocked the program)
    stored = lambda: all(read_file(os.path.join(show.cache, i)) == read_file(os.path.join(show.dump, i))
                         for i in ids[2:])
    wait_until(stored, 120, "decks 3 and 4 cached")
    wait_for_motion(show, 20, "the views moving")
    wait_until(lambda: waveforms_drawn(show) == list(range(1, DECKS + 1)), 60,
               "all four waveforms drawn, decks 1 and 2 from memory", interval=0.5)

    requests = show.requests_in(simulator_log)
    check(all(requests.get(d, 0) >= 1 for d in range(1, DECKS + 1)), "requests: %r" % requests)
    time.sleep(5)  # several request passes: nothing held in memory is asked for again
    later = show.requests_in(simulator_log)
    check(later == requests, "asked again for waveforms it holds: %r, then %r" % (requests, later))

    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO was replaced")
    check(os.path.isdir(folder) and read_file(os.path.join(folder, "theirs")) == b"not ours",
          "the folder was changed")
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)
    said = (read_file(show.app_log.name) or b"").decode(errors="replace")
    for i in ids[:2]:
        count = said.count("Cannot store the waveform %s" % i)
        check(count == 1, "the reason for %s was said %d times:\n%s" % (i, count, said[-2000:]))
    log("a FIFO and a folder under two tracks' names: the feed went on, all four decks drawn (two from "
        "memory), requests %r and none after, each reason said once, both entries left as they were" % requests)


# ---------------------------------------------------------------------------------------------
def only_loopback():
    out = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
    return [line.split(":")[1].strip() for line in out.splitlines()] == ["lo"]


def multicast(show):
    # The group is reachable by everyone on a real network: only ever in a namespace of its own.
    check(only_loopback(), "the multicast scenario runs only in a network namespace with loopback alone")
    start_show(show, 38, sim_extra=("--multicast",), listenMulticast=True)
    wait_for_motion(show, 20, "the views moving with the feed from the group")
    wait_until(lambda: waveforms_drawn(show) == list(range(1, DECKS + 1)), 30, "all four waveforms drawn",
               interval=0.5)
    log("multicast: the feed came through 239.0.0.1 only; four waveforms requested, cached and drawn")


# ---------------------------------------------------------------------------------------------
def monotonic_raw_micros():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 1000


class LinkPeer:
    """tests' own Link peer (link_test_peer), recording the session: "playing T 0|1", "tempo T
    BPM", "beat T PHASE BPM", times on CLOCK_MONOTONIC_RAW."""

    def __init__(self, folder):
        binary = os.environ.get("ZV_LINK_TEST_PEER", "")
        check(os.path.exists(binary), "the Link peer (ZV_LINK_TEST_PEER=%r) is missing" % binary)
        self.output = os.path.join(folder, "link-peer.txt")
        self.log = open(os.path.join(folder, "link-peer.log"), "w")
        self.process = subprocess.Popen([binary, "--out", self.output], stdout=self.log, stderr=subprocess.STDOUT)

    def lines(self):
        found = []
        for line in (read_file(self.output) or b"").decode(errors="replace").splitlines():
            fields = line.split()
            if len(fields) >= 3:
                found.append((fields[0], int(fields[1]), [float(v) for v in fields[2:]]))
        return found

    def playing_changes(self):
        return [(t, int(v[0])) for kind, t, v in self.lines() if kind == "playing"]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.log.close()


def true_beats(beat_log, deck):
    """(time, beat 1-4) of every beat of `deck` in the simulator's --beat-log."""
    beats = []
    for line in (read_file(beat_log) or b"").decode(errors="replace").splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[0] == "beat" and int(fields[1]) == deck:
            beats.append((int(fields[2]), int(fields[3])))
    return beats


def link_gap(show):
    # Link joins sessions on every interface: only ever in a namespace of its own.
    check(only_loopback(), "the Link scenario runs only in a network namespace with loopback alone")
    beat_log = os.path.join(show.root, "beats.txt")
    live = 2
    start_show(show, 39, sim_extra=("--beat-log", beat_log), linkEnabled=True, linkStartStopSync=True)
    simulator = show.simulators[-1][0]
    peer = LinkPeer(show.root)
    show.helpers.append(peer)
    show.click_live(live)
    wait_until(lambda: any(p == 1 for _, p in peer.playing_changes()), 20, "the Link peer playing")
    time.sleep(4.0)  # steady beats before the gap

    simulator.send_signal(signal.SIGSTOP)
    gap_from = monotonic_raw_micros()
    try:
        time.sleep(1.0)
    finally:
        simulator.send_signal(signal.SIGCONT)
    gap_until = monotonic_raw_micros()
    log("the whole feed silent for %.2f s" % ((gap_until - gap_from) / 1e6))
    time.sleep(5.0)
    end = monotonic_raw_micros()
    peer.stop()

    changes = peer.playing_changes()
    stops = [t for t, p in changes if p == 0 and t > gap_from - 2_000_000]
    check(not stops, "the peer stopped playing %s ms after the gap began"
          % ", ".join("%.0f" % ((t - gap_from) / 1000) for t in stops))

    # Through the gap and after it every session beat lies on a true beat of the Live deck (which
    # played on while the feed was silent), on its place in the bar (phase 0 = beat 1).
    truth = true_beats(beat_log, live)
    check(truth, "the simulator recorded no beats of deck %d" % live)
    errors, wrong_place = [], 0
    for kind, t, values in peer.lines():
        if kind != "beat" or t < gap_from or t > end:
            continue
        nearest = min(truth, key=lambda b: abs(b[0] - t))
        errors.append(abs(t - nearest[0]))
        if int(values[0]) != nearest[1] - 1:
            wrong_place += 1
    check(len(errors) >= 8, "only %d session beats from the gap on" % len(errors))
    errors.sort()
    median_ms, largest_ms = errors[len(errors) // 2] / 1000, errors[-1] / 1000
    log("from the gap on: %d session beats, median %.1f ms and at most %.1f ms off the deck's beats, %d on the "
        "wrong place in the bar" % (len(errors), median_ms, largest_ms, wrong_place))
    # Loose: a beat or half a beat off is 240 ms and more, a fresh estimate's first beats some
    # tens of milliseconds; how close the beats lie is a benchmark's figure.
    check(largest_ms < 50 and wrong_place == 0, "the session's beats were not kept in phase (median %.1f ms, "
          "largest %.1f ms, %d on the wrong place)" % (median_ms, largest_ms, wrong_place))
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


# ---------------------------------------------------------------------------------------------
BOOTH_ADDRESS = "10.77.0.1"
TROUBLE, FINE = (0xe6, 0x5a, 0x5a), (0x96, 0xc8, 0x96)  # the header line's two colours
HEADER_LINE = (120, 0, 1008, 56)  # the header's middle, between the "+" button and the cog


def sh(command):
    subprocess.run(command, shell=True, check=True, capture_output=True, timeout=30)


def header_tone(show, window=None, origin=None):
    """"trouble", "fine" or None: the colour of the text in a window's header line."""
    # Without a compositor a window raised above another shows the other's pixels until it has
    # repainted the uncovered part: let it.
    show.raise_window(window)
    time.sleep(0.5)
    screen = Screen(show.root)
    ox, oy = origin or show.origin
    x, y, w, h = HEADER_LINE
    counts = {"trouble": 0, "fine": 0}
    for yy in range(oy + y, oy + y + h):
        for xx in range(ox + x, ox + x + w, 2):
            pixel = screen.pixel(xx, yy)
            for name, colour in (("trouble", TROUBLE), ("fine", FINE)):
                if all(abs(a - b) <= 12 for a, b in zip(pixel, colour)):
                    counts[name] += 1
    tone = max(counts, key=counts.get)
    return tone if counts[tone] >= 20 else None


def multicast_late(show):
    check(only_loopback(), "the multicast_late scenario runs only in a network namespace with loopback alone")
    # The booth's interface exists but has no address yet: as a laptop booted before the switch.
    sh("ip link add zvbooth type veth peer name zvswitch")
    seed = 39
    show.dump_tracks(seed)
    feed_port = free_udp_port()
    show.write_settings(port=feed_port, ipAddress=BOOTH_ADDRESS, listenMulticast=True)
    show.start_app()
    wait_until(lambda: header_tone(show) == "trouble", 30, "the header in the trouble colour", interval=0.5)
    time.sleep(3)  # several joins fail meanwhile
    check(header_tone(show) == "trouble", "the header turned calm while the interface had no address")
    log("the interface has no address: the header shows the trouble colour")

    # The network comes up; replies to the sender are broadcasts, which now have a way out (and
    # loop back to the simulator).
    sh("ip addr add %s/24 dev zvbooth && ip link set zvswitch up && ip link set zvbooth up"
       " && ip route add default dev zvbooth" % BOOTH_ADDRESS)
    up_at = time.monotonic()
    _, simulator_log = show.start_simulator(feed_port, simulator_args(seed) + ["--multicast", "--multicast-if",
                                                                               BOOTH_ADDRESS])
    wait_until(show.cache_complete, 120, "four cached waveforms from the group")
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    wait_for_motion(show, 20, "the views moving with the feed from the group")
    wait_until(lambda: waveforms_drawn(show) == list(range(1, DECKS + 1)), 30, "all four waveforms drawn",
               interval=0.5)
    wait_until(lambda: header_tone(show) == "fine", 20, "the header in the calm colour", interval=0.5)
    log("interface up: the group was joined by itself; four waveforms cached and drawn %.1f s later, calm header"
        % (time.monotonic() - up_at))
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


class AnotherLaunch:
    """The program started once more under the same home (the DJ launching it again): same
    settings, same port. Closed as a user does when the block ends."""

    def __init__(self, show, name):
        self.show = show
        environment = dict(os.environ, HOME=show.home, XDG_RUNTIME_DIR=show.runtime)
        self.log = open(os.path.join(show.root, "app-%s.log" % name), "w")
        self.process = subprocess.Popen([show.app_binary], env=environment, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        try:
            self.window, self.origin = wait_until(self._find_window, 60, "the %s program's window" % name,
                                                  interval=0.2)
        except BaseException:
            self.close()
            raise

    def _find_window(self):
        check(self.process.poll() is None, "the program started again stopped (exit code %r)" % self.process.returncode)
        out = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)], capture_output=True,
                             text=True).stdout
        for wid in out.split():
            origin = self.show.window_origin(int(wid), TITLE)
            if origin is not None:
                return int(wid), origin
        return None

    def tone(self):
        return header_tone(self.show, self.window, self.origin)

    def views(self):
        self.show.raise_window(self.window)
        time.sleep(0.5)
        screen = Screen(self.show.root)
        ox, oy = self.origin
        return tuple(screen.region(ox + WAVE_X, oy + ROW_Y0 + ROW_H * (deck - 1), WAVE_W, ITEM_H) for deck in (1, 3))

    def close(self):
        if self.process.poll() is None:
            if self.window is not None and self.show.window_origin(self.window) is not None:
                x11window.request_close(self.window)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def second_instance(show):
    # The port is fixed (a second launch uses the same settings): only in a namespace of its own.
    check(only_loopback(), "the second_instance scenario runs only in a network namespace with loopback alone")
    seed, feed_port = 40, 3650
    show.dump_tracks(seed)
    show.write_settings(port=feed_port)
    first = show.start_app()
    show.start_simulator(feed_port, simulator_args(seed))
    wait_until(show.cache_complete, 120, "four cached waveforms")
    wait_until(lambda: header_tone(show) == "fine", 20, "the first program's header in the calm colour",
               interval=0.5)

    with AnotherLaunch(show, "second") as second:
        wait_until(lambda: second.tone() == "trouble", 30, "the second program's header in the trouble colour",
                   interval=0.5)
        for _ in range(5):  # the split showed within a second or two; watch for longer
            check(feed_port in udp_ports_of(first.pid), "the first program lost the port")
            check(feed_port not in udp_ports_of(second.process.pid), "the second program took the port too")
            check(second.tone() == "trouble", "the second program's header turned calm")
            check(header_tone(show) == "fine", "the first program's header left the calm colour")
            time.sleep(1)
        wait_for_motion(show, 20, "the first program's views moving beside the second program")
        log("second launch: refused the port (trouble colour); the first keeps the port, the feed and a calm header")

        code = show.stop_app()
        check(code == 0, "the first program ended with exit code %r" % code)
        wait_until(lambda: feed_port in udp_ports_of(second.process.pid), 20, "the second program taking the port")
        wait_until(lambda: second.tone() == "fine", 30, "the second program's header in the calm colour",
                   interval=0.5)
        log("the first program closed: the second took the port (it kept trying) and the feed")

    # With multicast on, sharing the port is normal: both programs hear the whole feed.
    show.stop_simulators()
    show.write_settings(port=feed_port, listenMulticast=True)
    first = show.start_app()
    with AnotherLaunch(show, "third") as other:
        show.start_simulator(feed_port, simulator_args(seed) + ["--multicast"])
        wait_until(lambda: header_tone(show) == "fine" and other.tone() == "fine", 30,
                   "both programs' headers in the calm colour", interval=0.5)
        for _ in range(5):
            check(feed_port in udp_ports_of(first.pid) and feed_port in udp_ports_of(other.process.pid),
                  "the two programs do not both hold the port")
            check(header_tone(show) == "fine" and other.tone() == "fine", "a header left the calm colour")
            time.sleep(1)
        wait_for_motion(show, 20, "the first program's views moving")
        before = other.views()
        wait_until(lambda: other.views() != before, 20, "the other program's views moving", interval=0.2)
        log("multicast on: two programs share the port, both calm, both views moving")
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


# ---------------------------------------------------------------------------------------------
SLOW_HOST = "osc-slow.zorvane.test"


def all_decks_pixels(show):
    screen = show.screen()
    return tuple(screen.region(*deck_area(show, deck)) for deck in range(1, DECKS + 1))


def longest_stillness(show, seconds):
    """Samples the four waveform areas for `seconds`; returns the longest time (s) in which none
    of them changed (the simulator pauses single decks now and then, never all four for long)."""
    last, last_change = all_decks_pixels(show), time.monotonic()
    longest, end = 0.0, time.monotonic() + seconds
    while time.monotonic() < end:
        pixels = all_decks_pixels(show)
        now = time.monotonic()
        if pixels != last:
            longest = max(longest, now - last_change)
            last, last_change = pixels, now
    return max(longest, time.monotonic() - last_change)


def slow_lookups(path):
    return len((read_file(path) or b"").splitlines())


def restart_feed(show, seed, *extra):
    """Replaces the simulator (same port, same waveforms for the same seed)."""
    show.stop_simulators()
    show.start_simulator(show.feed_port, simulator_args(seed) + list(extra))


def track_loads_announced(show, listener, what):
    """Runs a simulator whose decks load new tracks every 2 s until `listener` has received the
    announcements of at least eight of them, then goes back to the steady feed."""
    before = len(listener.tracks())
    restart_feed(show, 36, "--load-every", "2")
    wait_until(lambda: len(listener.tracks()) >= before + 8, 60, what)
    restart_feed(show, 36)


def slow_lookup(show):
    shim = os.environ.get("ZV_SLOW_LOOKUP_SHIM", "")
    check(os.path.exists(shim), "the lookup shim (ZV_SLOW_LOOKUP_SHIM=%r) is missing" % shim)
    first, second = OscListener(show.root, "osc-first"), OscListener(show.root, "osc-second")
    show.helpers += [first, second]
    lookups = os.path.join(show.root, "slow-lookups.log")
    env = preloaded(shim, ZV_SLOW_HOST=SLOW_HOST, ZV_SLOW_SECONDS="3", ZV_SLOW_LOG=lookups)
    show.feed_port, _ = start_show(show, 36, env=env, sendOSC=True, oscIP=SLOW_HOST, oscPort=first.port)
    wait_until(lambda: slow_lookups(lookups) >= 1, 30, "the OSC host's lookup")

    # Track loads are announced to the resolved address, with no further lookup.
    track_loads_announced(show, first, "track loads announced to the first receiver")
    check(slow_lookups(lookups) == 1, "%d lookups for one setting" % slow_lookups(lookups))
    log("track loads announced to the resolved host with one lookup in all")
    wait_for_motion(show, 30, "the views moving with the steady feed")

    # A new OSC port: the name is looked up again (3 s) while the window keeps drawing.
    settings_window = show.open_settings()
    show.settings_edit(settings_window, "osc", OSC_PORT_EDITOR_Y, str(second.port))
    wait_until(lambda: slow_lookups(lookups) >= 2, 30, "the lookup after the settings change")
    still = longest_stillness(show, 5.0)
    log("while the host name was looked up again, the views stood still for %.2f s at most" % still)
    check(still < 2.5, "the window stood still for %.1f s while the OSC host was looked up" % still)

    # Closing the window applies the settings once more, with the same destination: no lookup,
    # and none per message.
    show.close_window(settings_window[0])
    track_loads_announced(show, second, "track loads announced to the second receiver")
    check(slow_lookups(lookups) == 2, "%d lookups for two destinations" % slow_lookups(lookups))
    log("track loads after the change reach the new port; one lookup per destination")
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


# ---------------------------------------------------------------------------------------------
GAIN_EDITOR_Y = 200  # on the Audio page, with no audio device (no output toggles)


def announced_per_deck(listener):
    counts = {}
    for deck, _, _ in listener.tracks():
        counts[deck] = counts.get(deck, 0) + 1
    return counts


def osc_settings_change(show):
    shim = os.environ.get("ZV_SLOW_LOOKUP_SHIM", "")
    check(os.path.exists(shim), "the lookup shim (ZV_SLOW_LOOKUP_SHIM=%r) is missing" % shim)
    first, second = OscListener(show.root, "osc-first"), OscListener(show.root, "osc-second")
    show.helpers += [first, second]
    lookups = os.path.join(show.root, "slow-lookups.log")
    env = preloaded(shim, ZV_SLOW_HOST=SLOW_HOST, ZV_SLOW_SECONDS="3", ZV_SLOW_LOG=lookups)
    # No track loads: every announcement below comes from a settings change alone.
    start_show(show, 39, env=env, sendOSC=True, oscIP=SLOW_HOST, oscPort=first.port)
    everyone = {d: 1 for d in range(1, DECKS + 1)}
    wait_until(lambda: announced_per_deck(first) == everyone, 30,
               "each deck's track announced once, after the first 3 s lookup")
    check(slow_lookups(lookups) == 1, "%d lookups at start-up" % slow_lookups(lookups))

    # The metronome gain changes: the destination stays, nothing is looked up, and each deck is
    # announced once more right away.
    window = show.open_settings()
    show.settings_edit(window, "audio", GAIN_EDITOR_Y, "0.5")
    twice = {d: 2 for d in range(1, DECKS + 1)}
    wait_until(lambda: announced_per_deck(first) == twice, 20, "each deck announced again after the gain change")
    wait_until(lambda: show.read_settings().get("mtGain") == 0.5, 10, "the new gain saved")
    time.sleep(2)
    check(announced_per_deck(first) == twice, "announcements after the gain change: %r" % announced_per_deck(first))
    check(slow_lookups(lookups) == 1, "%d lookups after a gain change" % slow_lookups(lookups))
    log("gain change: no lookup, each deck announced once more: %r" % announced_per_deck(first))

    # A new OSC port: the name is looked up again, for 3 s; the announcements wait for it and
    # arrive, once per deck. (Leaving the gain box applies it once more, unchanged: one more
    # announcement each to the first port, at most.)
    changed_at = time.monotonic()
    show.settings_edit(window, "osc", OSC_PORT_EDITOR_Y, str(second.port))
    wait_until(lambda: slow_lookups(lookups) >= 2, 30, "the lookup after the port change")
    wait_until(lambda: announced_per_deck(second) == everyone, 30,
               "each deck announced to the new port after its 3 s lookup")
    log("port change: each deck's announcement arrived %.1f s after the change, through a 3 s lookup"
        % (time.monotonic() - changed_at))

    # Closing the window applies once more, unchanged: no lookup, one more announcement each.
    show.close_window(window[0])
    wait_until(lambda: all(n >= 2 for n in announced_per_deck(second).values()), 20,
               "each deck announced again after closing")
    time.sleep(1)
    check(slow_lookups(lookups) == 2, "%d lookups for two destinations" % slow_lookups(lookups))
    for listener in (first, second):
        counts = announced_per_deck(listener)
        check(len(counts) == DECKS and len(set(counts.values())) == 1,
              "announcements are not one per deck per applied setting: %r" % counts)
    log("window closed: no lookup, each deck announced once more to the new port (%r)" % announced_per_deck(second))
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)


if __name__ == "__main__":
    sys.exit(run_scenarios({"feed_pause": feed_pause, "folders": folders, "kill": kill, "flood": flood,
                            "hostile": hostile, "poisoned": poisoned, "multicast": multicast,
                            "audio_away": audio_away, "slow_lookup": slow_lookup, "link_gap": link_gap,
                            "multicast_late": multicast_late, "second_instance": second_instance,
                            "osc_settings_change": osc_settings_change, "odd_entries": odd_entries},
                           sys.argv))
