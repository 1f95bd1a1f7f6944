#!/usr/bin/python3
"""A JACK client with two input ports and nothing else (python3-jack-client): to the audio device
layer it is one more output device, named after the client.

    jack_idle_client.py SERVER_NAME CLIENT_NAME READY_FILE

Creates READY_FILE once active; runs until terminated."""
import signal
import sys
import time

import jack

server, name, ready = sys.argv[1], sys.argv[2], sys.argv[3]
running = True


def stop(*_):
    global running
    running = False


signal.signal(signal.SIGTERM, stop)
client = jack.Client(name, no_start_server=True, servername=server)
client.inports.register("in_1")
client.inports.register("in_2")
client.activate()
open(ready, "w").close()
while running:
    time.sleep(0.05)
client.deactivate()
client.close()
