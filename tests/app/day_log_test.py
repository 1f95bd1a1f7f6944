"""The day log of a real start of the program, read as a booth tech would read it the next day.

    day_log_test.py APP SIMULATOR

The program starts with a settings folder under a temporary HOME (the overlay served on every
address, so its URL carries the key), the simulator feeds four decks until every waveform is cached, the OSC port is changed in
the settings window, and the window is closed. Then the log folder holds one file, today's, in
which every line reads "<local ISO time with milliseconds><UTC offset> <part>: <text>", in
order, and each event the run caused is there exactly once: the start, listening, each deck
coming, each waveform asked for, received and stored, the overlay serving (its URL with the key
hidden), the settings applied (naming the key changed), the quit. The overlay key appears
nowhere.

The program runs in a time zone that is not UTC (Asia/Kolkata, +05:30 all year), so an offset
or a local time written wrongly shows."""
import datetime
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from show_harness import (DECKS, OSC_PORT_EDITOR_Y, Show, free_udp_port, log, run_scenarios,  # noqa: E402
                          support_folder, wait_until)

ZONE, OFFSET = "Asia/Kolkata", datetime.timedelta(hours=5, minutes=30)
KEY = "zvDayLogKey-5f2c9a71e3"
LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})([+-]\d\d:\d\d) ([a-z]+): (.*)$")


def read_day_logs(show):
    folder = os.path.join(support_folder(show.home), "logs")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    return folder, names, {n: open(os.path.join(folder, n), encoding="utf-8", errors="replace").read() for n in names}


def day_log(show):
    start_utc = datetime.datetime.now(datetime.timezone.utc)
    feed_port = free_udp_port()
    show.dump_tracks(41)
    # On every address (only the loopback in this namespace): the page's URL carries the key.
    overlay_port = free_udp_port()
    show.write_settings(port=feed_port, overlayEnabled=True, overlayListen="0.0.0.0", overlayPort=overlay_port,
                        overlayKey=KEY)
    show.start_app({"TZ": ZONE})
    _, simulator_log = show.start_simulator(feed_port, ["--seed", "41", "--load-every", "0", "--pitch-range", "0"])
    wait_until(show.cache_complete, 120, "four cached waveforms")

    osc_port = free_udp_port()
    window = show.open_settings()
    show.settings_edit(window, "osc", OSC_PORT_EDITOR_Y, str(osc_port))
    wait_until(lambda: show.read_settings().get("oscPort") == osc_port, 30, "the new OSC port saved")
    show.close_window(window[0])
    time.sleep(1)
    show.stop_simulators()
    code = show.stop_app()
    assert code == 0, "exit code %r" % code
    end_utc = datetime.datetime.now(datetime.timezone.utc)

    folder, names, texts = read_day_logs(show)
    today = (start_utc + OFFSET).strftime("%Y-%m-%d")
    assert names in ([today + ".log"], [today + ".log", (end_utc + OFFSET).strftime("%Y-%m-%d") + ".log"]), \
        "files in %s: %r (expected %s.log, the local day)" % (folder, names, today)
    text = "".join(texts[n] for n in names)
    assert KEY not in text, "the overlay key reached the log"
    assert text.endswith("\n"), "the last line is cut"

    events, problems, previous = [], [], None
    for number, line in enumerate(text.splitlines(), 1):
        match = LINE.match(line)
        if not match:
            problems.append("line %d is not '<time><offset> <part>: <text>': %r" % (number, line))
            continue
        stamp, offset, part, what = match.groups()
        if offset != "+05:30":
            problems.append("line %d has the offset %s, the program ran at +05:30: %r" % (number, offset, line))
        utc = (datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f") - OFFSET).replace(tzinfo=datetime.timezone.utc)
        if not start_utc - datetime.timedelta(seconds=2) <= utc <= end_utc + datetime.timedelta(seconds=2):
            problems.append("line %d is not of this run's local time (%s..%s UTC): %r"
                            % (number, start_utc.time(), end_utc.time(), line))
        if previous is not None and utc < previous:
            problems.append("line %d is earlier than the line before it: %r" % (number, line))
        previous = utc
        events.append((part, what))
    assert not problems, "\n".join(problems[:20])

    def count(part, pattern):
        return sum(1 for p, what in events if p == part and re.search(pattern, what))

    expected = [("app", r"^Started ", 1),
                ("feed", r"^Listening on 127\.0\.0\.1:%d\b" % feed_port, 1),
                ("overlay", r"^Serving http://127\.0\.0\.1:%d/overlay\?key=<hidden>$" % overlay_port, 1),
                ("settings", r"^Applied: oscPort changed$", 1),
                ("app", r"^Quit$", 1)]
    for track in show.playlist[:DECKS]:
        deck = int(track["firstDeck"])
        gone = count("feed", r"^Deck %d has sent nothing" % deck)
        expected.append(("feed", r"^Deck %d is sending$" % deck, 1 + gone))
        expected.append(("cache", r"^Deck %d: asked for the waveform of \"%s\"$" % (deck, re.escape(track["title"])), 1))
        expected.append(("cache", r"^Received the waveform %s \(\d+ bytes\)$" % track["id"], 1))
        expected.append(("cache", r"^Stored the waveform %s$" % track["id"], 1))
    missing = ["%s: /%s/ %d times (expected %d)" % (part, pattern, count(part, pattern), times)
               for part, pattern, times in expected if count(part, pattern) != times]
    assert not missing, "events in the log:\n" + "\n".join(missing) + "\n---- the log:\n" + text[-6000:]
    assert events[-1] == ("app", "Quit"), "the last line is %r, not the quit" % (events[-1],)
    print(text, end="", flush=True)
    log("%d lines in %s, each with the local time and +05:30; every event once; no overlay key"
        % (len(events), ", ".join(names)))


if __name__ == "__main__":
    sys.exit(run_scenarios({"day_log": day_log}, sys.argv))
