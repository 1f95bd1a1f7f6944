#!/usr/bin/python3
"""The overlay server's cost and delay in the real program, inside a network namespace and on a
display of its own (run it under tests/support/netns-display-run.sh):

1. the program's CPU while four decks play (deck-state datagrams from this script, 30 a second
   per deck), first with no overlay client, then with 10 browser-like clients (each loads the
   page and its files, keeps a WebSocket open and reads every message, and asks for /api/state
   every 5 s), over the same time under the same load;
2. datagram -> WebSocket message: the time from sending a deck-state datagram to the first
   WebSocket message that carries its position, p50 / p99, with the update tick (14 ms) and the
   message interval (at most 30 a second) beside it.

usage: overlay_bench.py <ZorvaneViewerLite> <feed_simulator> <seconds per phase> <result.json>"""

import asyncio
import json
import os
import socket
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import show_harness as harness  # noqa: E402
from show_harness import free_udp_port, wait_until  # noqa: E402

import msgpack  # noqa: E402
import websockets  # noqa: E402

LENGTH = 300.0


class Feed(threading.Thread):
    """Four decks playing: type 2 (titles) once a second, type 1 30 times a second per deck; the
    send time of every position of deck 1 is kept."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.sent = {}
        self.stop = False
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def run(self):
        start = time.monotonic()
        next_meta = 0.0
        n = 0
        while not self.stop:
            now = time.monotonic()
            if now >= next_meta:
                for deck in range(1, 5):
                    self.sock.sendto(b"\x02" + msgpack.packb({"Deck": deck, "Title": "Bench track %d" % deck,
                                                               "Artist": "Bench", "Album": "Overlay"}),
                                     ("127.0.0.1", self.port))
                next_meta = now + 1.0
            for deck in range(1, 5):
                position = round(10.0 * deck + (now - start), 6)
                body = {"Deck": deck, "Position": position, "NormalizedPosition": position / LENGTH,
                        "Length": LENGTH, "BPM": 120.0, "Beat": int(position * 2) % 4 + 1, "Pitch": 0.0}
                if deck == 1:
                    self.sent[position] = time.monotonic()
                self.sock.sendto(b"\x01" + msgpack.packb(body), ("127.0.0.1", self.port))
            n += 1
            time.sleep(max(0.0, start + n / 30.0 - time.monotonic()))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def loadavg():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


async def client(port, seconds, arrivals):
    """A browser-like client; with `arrivals` it records (receipt time, deck 1 position)."""
    base = "http://127.0.0.1:%d" % port
    loop = asyncio.get_running_loop()

    def fetch(path):
        with urllib.request.urlopen(base + path, timeout=10) as r:
            return r.read()

    for path in ("/overlay", "/overlay/overlay.css", "/overlay/motion.js", "/overlay/draw.js",
                 "/overlay/connection.js"):
        await loop.run_in_executor(None, fetch, path)
    deadline = time.monotonic() + seconds
    next_state = time.monotonic() + 5
    async with websockets.connect("ws://127.0.0.1:%d/ws" % port, origin=base, max_size=2 ** 24) as ws:
        while time.monotonic() < deadline:
            try:
                text = await asyncio.wait_for(ws.recv(), timeout=max(0.01, deadline - time.monotonic()))
            except asyncio.TimeoutError:
                break
            received = time.monotonic()
            if arrivals is not None:
                message = json.loads(text)
                arrivals.append((received, message["decks"][0]["motion"]["sampleSeconds"]))
            if received >= next_state:
                await loop.run_in_executor(None, fetch, "/api/state")
                next_state = received + 5


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100.0 * (len(values) - 1))))]


def main():
    app, simulator, seconds, result_path = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
    show = harness.Show(app, simulator, "overlay-bench")
    feed = None
    try:
        port = free_udp_port()
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            overlay_port = s.getsockname()[1]
        show.write_settings(port=port, overlayEnabled=True, overlayPort=overlay_port, syphonSpoutEnabled=False)
        show.start_app()
        feed = Feed(port)
        feed.start()

        def state():
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/api/state" % overlay_port, timeout=2) as r:
                    return all(d["state"] == "playing" for d in json.load(r)["decks"])
            except OSError:
                return False

        wait_until(state, 60, "four playing decks on the overlay server")
        time.sleep(2)

        pid = show.app.pid
        before, load_none = cpu_seconds(pid), loadavg()
        time.sleep(seconds)
        none = (cpu_seconds(pid) - before) / seconds

        arrivals = []

        async def ten():
            await asyncio.gather(*[client(overlay_port, seconds + 1, arrivals if i == 0 else None)
                                   for i in range(10)])

        runner = threading.Thread(target=lambda: asyncio.run(ten()))
        runner.start()
        time.sleep(1.0)  # all connected
        before, load_ten = cpu_seconds(pid), loadavg()
        time.sleep(seconds)
        ten_clients = (cpu_seconds(pid) - before) / seconds
        runner.join()

        delays = []
        seen = set()
        for received, position in arrivals:
            position = round(position, 6)
            if position in feed.sent and position not in seen:
                seen.add(position)
                delays.append((received - feed.sent[position]) * 1000.0)
        result = {"cpu_none": none, "cpu_ten": ten_clients, "load_none": load_none, "load_ten": load_ten,
                  "seconds": seconds, "samples": len(delays), "messages": len(arrivals),
                  "p50_ms": percentile(delays, 50) if delays else None,
                  "p99_ms": percentile(delays, 99) if delays else None}
        with open(result_path, "w") as f:
            json.dump(result, f)
        print(json.dumps(result))
        return 0
    finally:
        if feed is not None:
            feed.stop = True
        show.close(keep=False)


if __name__ == "__main__":
    sys.exit(main())
