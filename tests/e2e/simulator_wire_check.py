#!/usr/bin/python3
"""Checks the deck feed simulator's datagrams with an independent decoder (python3-msgpack):
the deck state and metadata maps, the answers to hello and waveform requests, and that every
waveform reassembles - in either chunk kind, with chunks dropped, duplicated and reordered -
to exactly the file the simulator dumps. Usage: simulator_wire_check.py <feed_simulator>"""

import collections
import hashlib
import os
import socket
import subprocess
import sys
import tempfile
import time

import msgpack

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "python"))
from feedfiles import read_playlist  # noqa: E402
from ports import free_udp_port  # noqa: E402

SIMULATOR = sys.argv[1]
DECKS = 4
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL:", text, flush=True)
    return condition


class Feed:
    """The receiving side: a socket on the target port, reassembly of both chunk kinds."""

    def __init__(self, simulator_args):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.1)
        self.reply_port = free_udp_port()
        port = self.sock.getsockname()[1]
        self.process = subprocess.Popen(
            [SIMULATOR, "--target", "127.0.0.1:%d" % port, "--reply-port", str(self.reply_port),
             "--load-every", "0", "--pitch-range", "0", "--duration", "60", "--quiet"] + simulator_args)
        self.states = collections.defaultdict(list)   # deck -> [(time, map)]
        self.metas = collections.defaultdict(list)
        self.parts = collections.defaultdict(dict)    # id -> {index: data}
        self.totals = {}
        self.payloads = {}                            # id -> completed payload bytes
        self.largest = 0

    def close(self):
        self.process.terminate()
        self.process.wait(10)
        self.sock.close()

    def send(self, data):
        self.sock.sendto(bytes(data), ("127.0.0.1", self.reply_port))

    def pump(self, seconds, until=lambda: False):
        end = time.monotonic() + seconds
        while time.monotonic() < end and not until():
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                continue
            self.handle(data)
        return until()

    def handle(self, data):
        self.largest = max(self.largest, len(data))
        kind = data[0]
        if kind in (1, 2, 5):
            value = msgpack.unpackb(data[1:], raw=True)
            check(isinstance(value, dict), "type %d body is a map" % kind)
        if kind == 1:
            self.states[value[b"Deck"]].append((time.monotonic(), value))
        elif kind == 2:
            self.metas[value[b"Deck"]].append(value)
        elif kind == 5:
            check(value[b"Type"] == b"waveform", "type 5 'Type' is the string waveform")
            check(isinstance(value[b"Hash"], bytes) and isinstance(value[b"Data"], bytes),
                  "type 5 'Hash' and 'Data' are binary")
            self.chunk(value[b"Hash"].decode(), value[b"Total"], value[b"Order"], value[b"Data"], True)
        elif kind == 3:
            ident = data[1:33].split(b"\0")[0].decode()
            self.chunk(ident, int.from_bytes(data[33:41], "little"),
                       int.from_bytes(data[41:45], "little"), data[45:], False)
        else:
            check(False, "unexpected datagram type %d" % kind)

    def chunk(self, ident, total, index, data, packed):
        parts = self.parts[ident]
        parts.setdefault(index, data)
        self.totals[ident] = total
        if ident not in self.payloads and sum(len(p) for p in parts.values()) == total:
            payload = b"".join(parts[i] for i in sorted(parts))
            if packed:
                outer = msgpack.unpackb(payload, raw=True)
                check(sorted(outer) == [b"Data", b"Hash"], "payload map holds Hash and Data")
                check(outer[b"Hash"].decode() == ident, "payload Hash equals the chunks' Hash")
                payload = outer[b"Data"]
            self.payloads[ident] = payload


def check_stream(feed, playlist):
    feed.pump(3.0)
    for deck in range(1, DECKS + 1):
        track = playlist[deck - 1]
        states = feed.states[deck]
        check(len(states) >= 30, "deck %d: at least 30 state datagrams in 3 s (got %d)" % (deck, len(states)))
        if not states:
            continue
        keys = {b"Deck", b"Beat", b"Pitch", b"Position", b"Position2", b"NormalizedPosition", b"BPM",
                b"Length", b"EQLow", b"EQMid", b"EQHigh"}
        check(set(states[0][1]) == keys, "deck %d: state map has the eleven keys" % deck)
        check(all(abs(s[b"BPM"] - float(track["bpm"])) < 1e-9 for _, s in states),
              "deck %d: BPM is the track's tempo at pitch 0" % deck)
        check(all(abs(s[b"NormalizedPosition"] - s[b"Position"] / s[b"Length"]) < 1e-9 for _, s in states),
              "deck %d: normalized position = position / length" % deck)
        beats = [s[b"Beat"] for _, s in states]
        check(all(1 <= b <= 4 for b in beats), "deck %d: beats within 1-4" % deck)
        check(all(b == a or b == a % 4 + 1 for a, b in zip(beats, beats[1:])),
              "deck %d: beats count 1, 2, 3, 4 in order" % deck)
        # Beat changes over the stream follow the tempo (within one beat either way).
        elapsed = states[-1][1][b"Position"] - states[0][1][b"Position"]
        changes = sum(1 for a, b in zip(beats, beats[1:]) if a != b)
        expected = elapsed * float(track["bpm"]) / 60.0
        check(abs(changes - expected) <= 1.5, "deck %d: %d beat changes for %.1f expected" % (deck, changes, expected))

    check(feed.largest <= 8192, "no datagram over 8192 bytes (largest %d)" % feed.largest)

    feed.metas.clear()
    feed.send([9])
    feed.pump(3.0, lambda: all(feed.metas[d] for d in range(1, DECKS + 1)))
    for deck in range(1, DECKS + 1):
        track = playlist[deck - 1]
        if check(feed.metas[deck], "deck %d: metadata sent after a hello" % deck):
            meta = feed.metas[deck][-1]
            check(meta[b"Title"].decode() == track["title"] and meta[b"Artist"].decode() == track["artist"]
                  and meta[b"Album"].decode() == track["album"], "deck %d: metadata is the playlist's" % deck)


def check_waveforms(feed, playlist, dump, rule, label):
    ids = {}
    for deck in range(1, DECKS + 1):
        title = playlist[deck - 1]["title"].encode()
        size = len(title) if rule == "full" else len(title.decode())
        ids[deck] = hashlib.md5(title[:size]).hexdigest()
        check(ids[deck] == playlist[deck - 1]["id"], "%s: deck %d identifier follows the %s rule" % (label, deck, rule))

    # Ask like the receiver does: every deck without a complete waveform, again and again.
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(feed.payloads) < DECKS:
        for deck in range(1, DECKS + 1):
            if ids[deck] not in feed.payloads:
                feed.send([3, deck])
        feed.pump(1.0, lambda: len(feed.payloads) == DECKS)

    for deck in range(1, DECKS + 1):
        with open(os.path.join(dump, ids[deck]), "rb") as f:
            expected = f.read()
        check(feed.payloads.get(ids[deck]) == expected,
              "%s: deck %d waveform reassembles to the dumped file" % (label, deck))


def main():
    cases = [
        ("type 5", ["--seed", "3"], "full"),
        ("type 3", ["--seed", "3", "--chunks", "3"], "full"),
        ("type 5, 20 % dropped, duplicated and reordered",
         ["--seed", "4", "--drop", "20", "--duplicate", "20", "--reorder", "20", "--faults-on", "chunks",
          "--id-rule", "codepoints"], "codepoints"),
    ]
    with tempfile.TemporaryDirectory() as dump_root:
        for label, args, rule in cases:
            print("--", label, flush=True)
            dump = os.path.join(dump_root, label.replace(" ", "_").replace("%", "pc"))
            dump_args = []
            for i, a in enumerate(args):
                if a in ("--seed", "--id-rule"):
                    dump_args += [a, args[i + 1]]
            subprocess.run([SIMULATOR, "--dump", dump, "--quiet"] + dump_args, check=True)
            playlist = read_playlist(dump)
            feed = Feed(args)
            try:
                if label == "type 5":
                    check_stream(feed, playlist)
                check_waveforms(feed, playlist, dump, rule, label)
            finally:
                feed.close()

    print("simulator wire check: " + ("%d checks failed" % len(failures) if failures else "all checks passed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
