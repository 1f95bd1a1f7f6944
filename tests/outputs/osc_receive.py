#!/usr/bin/python3
"""Independent OSC receiver for the track announcement tests (python3-liblo).

    osc_receive.py PORT OUTPUT_FILE READY_FILE

Writes one JSON line per received message: {"path": ..., "types": ..., "args": [...], "micros":
...}, flushed at once, and creates READY_FILE when it listens. Runs until terminated. "micros" is
the time of arrival on CLOCK_MONOTONIC_RAW (the clock of the simulator's beat log).
"""
import json
import signal
import sys
import time

import liblo

port, output_path, ready_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)

server = liblo.Server(port, liblo.UDP)
output = open(output_path, "w", encoding="utf-8")


def on_message(path, args, types):
    micros = time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW) // 1000
    output.write(json.dumps({"path": path, "types": types, "args": args, "micros": micros},
                            ensure_ascii=False) + "\n")
    output.flush()


server.add_method(None, None, on_message)
open(ready_path, "w").close()

while running:
    server.recv(50)
