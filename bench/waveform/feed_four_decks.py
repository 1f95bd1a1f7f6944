#!/usr/bin/python3
"""Plays four decks at the deck-feed port: a metadata datagram (type 2) per deck every second
and a deck-state datagram (type 1) per deck --rate times a second (default 60), positions
advancing through a ten-minute track. Loopback only; stops by itself after --seconds.

Run with /usr/bin/python3 (python3-msgpack)."""
import argparse
import socket
import time

import msgpack

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, default=3650)
parser.add_argument("--seconds", type=float, default=30.0)
parser.add_argument("--title-prefix", default="Measure Track ")
parser.add_argument("--rate", type=float, default=60.0, help="deck states per second and deck")
args = parser.parse_args()

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
target = ("127.0.0.1", args.port)
track_seconds = 600.0
start = time.monotonic()
next_meta = 0.0
sent = 0

while True:
    now = time.monotonic() - start
    if now >= args.seconds:
        break
    if now >= next_meta:
        for deck in range(1, 5):
            meta = {"Deck": deck, "Title": f"{args.title_prefix}{deck}", "Artist": "Measure",
                    "Album": "Load", "FilePath": f"/music/{deck}.wav"}
            sock.sendto(b"\x02" + msgpack.packb(meta), target)
        next_meta += 1.0
    for deck in range(1, 5):
        seconds = (deck * 37.0 + now) % track_seconds
        state = {"Deck": deck, "Position": seconds, "NormalizedPosition": seconds / track_seconds,
                 "BPM": 124.0, "Pitch": 0.0, "Length": track_seconds,
                 "Beat": int(now * 124.0 / 60.0) % 4 + 1}
        sock.sendto(b"\x01" + msgpack.packb(state), target)
        sent += 1
    time.sleep(1.0 / args.rate)

print(f"feed: sent {sent} deck-state datagrams in {args.seconds:.0f} s")
