#!/usr/bin/python3
"""Independent JACK recorder for the metronome's real-time test (python3-jack-client).

    jack_record.py SERVER_NAME OUTPUT_FOLDER SOURCE_PORT_1 SOURCE_PORT_2 MAX_SECONDS

Connects SOURCE_PORT_1/2 to its own two inputs and records every process cycle. Creates
OUTPUT_FOLDER/ready once connected; stops when OUTPUT_FOLDER/stop appears (or after MAX_SECONDS),
then writes channel1.f32 and channel2.f32 (raw 32-bit floats, native order) and blocks.txt, one
line per cycle: the cycle's first frame time, time.monotonic() at the start of the callback and the
frame count, and finally creates OUTPUT_FOLDER/done.
"""
import os
import sys
import time

import jack

server, folder, source1, source2, max_seconds = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5])

client = jack.Client("zvrecorder", no_start_server=True, servername=server)
inputs = [client.inports.register("in_1"), client.inports.register("in_2")]
cycles = []


@client.set_process_callback
def process(frames):
    cycles.append((client.last_frame_time, time.monotonic(), frames,
                   bytes(inputs[0].get_buffer()), bytes(inputs[1].get_buffer())))


client.activate()
client.connect(source1, inputs[0])
client.connect(source2, inputs[1])
open(os.path.join(folder, "ready"), "w").close()

deadline = time.monotonic() + max_seconds
while time.monotonic() < deadline and not os.path.exists(os.path.join(folder, "stop")):
    time.sleep(0.01)

client.deactivate()
client.close()

with open(os.path.join(folder, "channel1.f32"), "wb") as c1, \
        open(os.path.join(folder, "channel2.f32"), "wb") as c2, \
        open(os.path.join(folder, "blocks.txt"), "w") as blocks:
    for frame_time, monotonic, frames, data1, data2 in cycles:
        c1.write(data1)
        c2.write(data2)
        blocks.write(f"{frame_time} {monotonic:.6f} {frames}\n")
open(os.path.join(folder, "done"), "w").close()
