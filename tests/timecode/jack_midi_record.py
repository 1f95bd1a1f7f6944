#!/usr/bin/python3
"""Independent JACK MIDI reader for the MTC test (python3-jack-client).

    jack_midi_record.py SERVER_NAME OUTPUT_FOLDER SOURCE_PORT MAX_SECONDS

Connects SOURCE_PORT to its own MIDI input. Creates OUTPUT_FOLDER/ready once connected; stops
when OUTPUT_FOLDER/stop appears (or after MAX_SECONDS), then writes events.txt, one line per
event: time.monotonic() at the start of the cycle, the event's offset in the cycle in samples,
the sample rate and the bytes in hex; finally creates OUTPUT_FOLDER/done.
"""
import os
import sys
import time

import jack

server, folder, source, max_seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])

client = jack.Client("zvmidireader", no_start_server=True, servername=server)
midi_in = client.midi_inports.register("in")
events = []


@client.set_process_callback
def process(frames):
    now = time.monotonic()
    for offset, data in midi_in.incoming_midi_events():
        events.append((now, offset, bytes(data)))


client.activate()
client.connect(source, midi_in)
open(os.path.join(folder, "ready"), "w").close()

deadline = time.monotonic() + max_seconds
while time.monotonic() < deadline and not os.path.exists(os.path.join(folder, "stop")):
    time.sleep(0.01)

rate = client.samplerate
client.deactivate()
client.close()

with open(os.path.join(folder, "events.txt"), "w") as out:
    for now, offset, data in events:
        out.write(f"{now:.6f} {offset} {rate} {data.hex()}\n")
open(os.path.join(folder, "done"), "w").close()
