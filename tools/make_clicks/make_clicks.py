#!/usr/bin/env python3
"""Writes the two metronome samples, Resources/audio/downbeat.wav and Resources/audio/beat.wav.

Both are short decaying tones, 48 kHz, 16-bit mono: the downbeat is brighter (higher pitch, more
upper partials) and louder, the beat softer and lower. Pure arithmetic and the standard library's
`wave` module only, so running it again gives byte-identical files.

    python3 tools/make_clicks/make_clicks.py [output folder]   (default: Resources/audio)
"""
import math
import os
import struct
import sys
import wave

SAMPLE_RATE = 48000


def click(duration_ms, fundamental_hz, partials, peak, decay_ms):
    """A tone of `partials` (list of (multiple of the fundamental, relative level)) with a 0.5 ms
    linear attack, an exponential decay and a 5 ms fade to zero at the end, scaled so that its
    largest absolute value is `peak` (0..1)."""
    frames = int(SAMPLE_RATE * duration_ms / 1000)
    attack = int(SAMPLE_RATE * 0.0005)
    fade = int(SAMPLE_RATE * 0.005)
    values = []
    for i in range(frames):
        t = i / SAMPLE_RATE
        tone = sum(level * math.sin(2 * math.pi * fundamental_hz * multiple * t)
                   for multiple, level in partials)
        envelope = math.exp(-t / (decay_ms / 1000))
        if i < attack:
            envelope *= i / attack
        if i >= frames - fade:
            envelope *= (frames - 1 - i) / fade
        values.append(tone * envelope)
    scale = peak / max(abs(v) for v in values)
    return [v * scale for v in values]


def write_wav(path, values):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(b"".join(struct.pack("<h", round(v * 32767)) for v in values))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join("Resources", "audio")
    os.makedirs(folder, exist_ok=True)
    write_wav(os.path.join(folder, "downbeat.wav"),
              click(70, 1760.0, [(1, 1.0), (2, 0.5), (3, 0.3), (4.2, 0.2)], 0.9, 18))
    write_wav(os.path.join(folder, "beat.wav"),
              click(60, 880.0, [(1, 1.0), (2, 0.15)], 0.4, 14))


if __name__ == "__main__":
    main()
