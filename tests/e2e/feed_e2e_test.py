#!/usr/bin/python3
"""The application and the deck feed simulator together on loopback.

The real application binary runs on the virtual display (DISPLAY from the test runner) with a
temporary HOME, so its settings and waveform cache live in a temporary application-data folder;
a pre-written settings file points its feed at a free port and its OSC announcements at a
listener here. The simulator plays four decks without changing tracks. Checked, per run:
- every deck's waveform cache file appears and equals, byte for byte, the file the simulator
  dumps for that track, and no other cache file appears;
- the OSC announcement of every deck carries the simulator's title, artist, album and tempo.
Runs: type-5 chunks; type-5 chunks with 20 % of the chunks dropped, 20 % duplicated and 10 %
reordered (complete only through repeated requests); type-3 chunks named by the code-point rule.
The programs are started and stopped by the show harness (show_harness.py).

Usage: feed_e2e_test.py <ZorvaneViewerLite> <feed_simulator> [run names...]"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_harness import DECKS, OscListener, log, read_file, run_scenarios  # noqa: E402


def feed_run(seed, timeout, simulator_args=(), dump_args=()):
    """One run: the application and a simulator playing the tracks of `seed`; the cache files and
    the announcements must be complete within `timeout` seconds."""

    def run(show):
        playlist = show.dump_tracks(seed, dump_args)[:DECKS]
        listener = OscListener(show.root, "osc")
        show.helpers.append(listener)
        settings = show.write_settings(sendOSC=True, oscIP="127.0.0.1", oscPort=listener.port)
        show.start_app()
        simulator, _ = show.start_simulator(
            settings["port"], ["--seed", str(seed), "--load-every", "0", "--pitch-range", "0"] + list(simulator_args),
            duration=timeout + 60)

        expected = {t["id"]: os.path.join(show.dump, t["id"]) for t in playlist}
        problems = []

        def announced():
            return {deck: (types, args) for deck, types, args in listener.tracks()}

        def complete():
            return (all(read_file(os.path.join(show.cache, i)) == read_file(f) for i, f in expected.items())
                    and len(announced()) == DECKS)

        started = time.monotonic()
        while time.monotonic() - started < timeout:
            if simulator.poll() is not None:
                problems.append("the simulator stopped early (exit code %d)" % simulator.returncode)
                break
            if complete():
                log("complete after %.1f s" % (time.monotonic() - started))
                break
            time.sleep(0.1)

        for ident, dumped in expected.items():
            cached = read_file(os.path.join(show.cache, ident))
            if cached is None:
                problems.append("cache file %s is missing" % ident)
            elif cached != read_file(dumped):
                problems.append("cache file %s (%d bytes) differs from the dumped file (%d bytes)"
                                % (ident, len(cached), len(read_file(dumped))))
        extra = set(os.listdir(show.cache) if os.path.isdir(show.cache) else []) - set(expected)
        if extra:
            problems.append("unexpected cache files: %s" % sorted(extra))

        tracks = announced()
        for deck in range(1, DECKS + 1):
            track = playlist[deck - 1]
            if deck not in tracks:
                problems.append("deck %d: no /track announcement" % deck)
                continue
            types, args = tracks[deck]
            if types != "isssf" or args[0] != deck or list(args[1:4]) != [track["title"], track["artist"], track["album"]]:
                problems.append("deck %d: announced %r %r, expected %r" % (deck, types, args, track))
            elif abs(args[4] - float(track["bpm"])) > 1e-3:
                problems.append("deck %d: announced tempo %.3f, expected %s" % (deck, args[4], track["bpm"]))

        if problems:
            raise AssertionError("; ".join(problems))

    return run


RUNS = {
    "type5_chunks": feed_run(11, timeout=30),
    "type5_chunks_dropped_duplicated_reordered": feed_run(
        12, timeout=100, simulator_args=["--drop", "20", "--duplicate", "20", "--reorder", "10", "--faults-on", "chunks"]),
    "type3_chunks_codepoint_ids": feed_run(
        13, timeout=30, simulator_args=["--chunks", "3", "--id-rule", "codepoints"], dump_args=["--id-rule", "codepoints"]),
}

if __name__ == "__main__":
    sys.exit(run_scenarios(RUNS, sys.argv))
