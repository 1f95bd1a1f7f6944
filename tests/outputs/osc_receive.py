#!/usr/bin/python3
"""Independent OSC receiver for the track announcement tests (python3-liblo).

    osc_receive.py PORT OUTPUT_FILE READY_FILE

Writes one JSON line per received message: {"path": ..., "types": ..., "args": [...]}, flushed
at once, and creates READY_FILE when it listens. Runs until terminated.
"""
import json
import signal
import sys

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
    output.write(json.dumps({"path": path, "types": types, "args": args}, ensure_ascii=False) + "\n")
    output.flush()


server.add_method(None, None, on_message)
open(ready_path, "w").close()

while running:
    server.recv(50)
