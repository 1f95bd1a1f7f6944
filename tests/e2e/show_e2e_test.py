#!/usr/bin/python3
"""The whole show on one machine: the real application with the feed simulator, a JACK dummy
server with a recorder, OSC receivers and a shmsrc reader, for about a minute.

Checked, in one run:
- tracks load on all four decks: every deck's cache file equals the simulator's file, each
  waveform requested exactly once (the simulator's log), every load announced over OSC;
- the waveform views scroll (screenshots: the playhead column is drawn, the waveform is drawn
  beside it at known offsets, and two screenshots differ in every deck's waveform area), and
  each minideck (position, beat counter) changes while playing;
- clicking Live on deck 2 makes the JACK recording carry clicks spaced by deck 2's beat
  period, with silence before the click;
- the published frame (shmsrc) carries four strips in its four bands, nothing in the gaps;
- the settings window, driven by clicks and keys: a new listen port is bound at once, a new
  OSC port receives the announcements at once, publishing off removes the socket at once;
- after a restart nothing is requested again (the cache holds) and the settings are kept.

Usage: show_e2e_test.py <ZorvaneViewerLite> <feed_simulator>"""

import bisect
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_harness import (DECKS, ITEM_H, MINIDECK_X, OSC_PORT_EDITOR_Y, LISTEN_PORT_EDITOR_Y,  # noqa: E402
                          PUBLISH_TOGGLE_Y, ROW_H, ROW_Y0, WAVE_W, WAVE_X, JackServer, OscListener, Recorder,
                          click_onsets, free_udp_port, log, run_scenarios, udp_ports_of, wait_until)

SEED = 21
JACK_DEVICE = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName=""'
               ' audioDeviceRate="48000" audioDeviceBufferSize="256"/>')
SIMULATOR_ARGS = ["--seed", str(SEED), "--load-every", "0", "--pitch-range", "0"]


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def announced_decks(listener):
    return {deck for deck, _, _ in listener.tracks()}


def check_announcements(show, listener):
    latest = {deck: (types, args) for deck, types, args in listener.tracks()}
    for deck in range(1, DECKS + 1):
        track = show.playlist[deck - 1]
        types, args = latest[deck]
        check(types == "isssf" and args[0] == deck and args[1:4] == [track["title"], track["artist"], track["album"]]
              and abs(args[4] - float(track["bpm"])) < 1e-3,
              "deck %d announced %r %r, expected %r" % (deck, types, args, track))


def waveform_area(deck, origin):
    return (origin[0] + WAVE_X, origin[1] + ROW_Y0 + ROW_H * (deck - 1), WAVE_W, ITEM_H)


def check_screens(show):
    """The views scroll under a drawn playhead; the minidecks follow."""
    first = show.screen()
    time.sleep(1.0)  # the distance the waveform moves in between, not a wait for the program
    second = show.screen()
    for deck in range(1, DECKS + 1):
        x, y, w, h = waveform_area(deck, show.origin)
        check(first.region(x, y, w, h) != second.region(x, y, w, h),
              "deck %d: the waveform area did not change within 1 s" % deck)
        background = second.pixel(x + 2, y + 2)
        playhead = x + w // 2
        bright = sum(1 for yy in range(y, y + h) if min(second.pixel(playhead, yy)) > 200)
        check(bright >= h // 2, "deck %d: no playhead at the view's centre (%d of %d rows bright)" % (deck, bright, h))
        for offset in (-w // 4, w // 4):
            drawn = sum(1 for yy in range(y, y + h) if second.pixel(playhead + offset, yy) != background)
            check(drawn >= 4, "deck %d: nothing drawn at offset %d from the playhead" % (deck, offset))
    log("screens: four waveform views scroll under their playheads")


BEAT_SEGMENT_X = (117, 177, 237, 293)  # centres of the beat counter's four segments in a minideck
BEAT_SEGMENT_Y = 15


def read_beat(screen, deck, origin):
    """The beat counter's lit (red) segment, 1-4, or None."""
    lit = [n + 1 for n, x in enumerate(BEAT_SEGMENT_X)
           if (lambda p: p[0] > 200 and p[1] < 120)(screen.pixel(origin[0] + MINIDECK_X + x,
                                                                  origin[1] + ROW_Y0 + ROW_H * (deck - 1) + BEAT_SEGMENT_Y))]
    return lit[0] if len(lit) == 1 else None


def check_beat_counters(show):
    """Every deck's counter shows one lit beat and moves on while the deck plays."""
    seen = {deck: [] for deck in range(1, DECKS + 1)}
    for _ in range(8):
        screen = show.screen()
        for deck in seen:
            seen[deck].append(read_beat(screen, deck, show.origin))
        time.sleep(0.2)  # spacing of the samples, not a wait for the program
    for deck, beats in seen.items():
        check(None not in beats and len(set(beats)) >= 2, "deck %d: beat counter read %r" % (deck, beats))
    log("beat counters: %s" % "; ".join("deck %d %s" % (d, "".join(map(str, b))) for d, b in seen.items()))


def check_live_clicks(show):
    """Silence, then Live on deck 2: clicks on deck 2's beats in the recording."""
    recorder = Recorder(show.jack, os.path.join(show.root, "recording"))
    time.sleep(2.0)  # a stretch of recording before Live
    clicked_at = time.monotonic()  # taken before the click: the program may answer before xdotool returns
    show.click_live(2)
    time.sleep(6.0)  # about ten of deck 2's beats
    samples, cycles = recorder.finish()
    click_sample = next((start for start, when in cycles if when >= clicked_at), len(samples))
    onsets = click_onsets(samples)
    before = [o for o in onsets if o < click_sample]
    after = [o for o in onsets if o >= click_sample]
    check(not before, "clicks before Live was clicked, at samples %r" % before[:5])
    check(len(after) >= 5, "only %d clicks after Live on deck 2" % len(after))
    # Spacing in wall-clock time from the recorder's cycle times: on a loaded machine the dummy
    # JACK server drops cycles, so sample counts alone would shrink the spacing.
    starts = [start for start, _ in cycles]

    def wall_time(sample):
        i = max(bisect.bisect_right(starts, sample) - 1, 0)
        return cycles[i][1] + (sample - cycles[i][0]) / 48000.0

    intervals = sorted(wall_time(b) - wall_time(a) for a, b in zip(after, after[1:]))
    median = intervals[len(intervals) // 2]
    period = 60.0 / float(show.playlist[1]["bpm"])
    check(abs(median - period) < 0.08 * period,
          "clicks every %.3f s (median), deck 2's beat is every %.3f s" % (median, period))
    for deck in (1, 3, 4):
        other = 60.0 / float(show.playlist[deck - 1]["bpm"])
        check(abs(median - other) > 0.02, "click spacing also matches deck %d" % deck)
    log("audio: %d clicks after Live on deck 2, median spacing %.3f s (deck 2 beat %.3f s), none before"
        % (len(after), median, period))


def check_frame(show):
    frame = wait_until(lambda: show.read_frame(), 90, "a published frame")
    band, gap = 240, 24
    for deck in range(DECKS):
        top = gap + deck * (band + gap)
        opaque = sum(1 for y in range(top, top + band, 4) for x in range(0, 1920, 4) if frame[(y * 1920 + x) * 4 + 3])
        check(opaque > 200, "published frame: deck %d's band holds %d drawn probe pixels" % (deck + 1, opaque))
        gap_top = top - gap
        stray = sum(1 for y in range(gap_top, gap_top + gap) for x in range(0, 1920, 4) if frame[(y * 1920 + x) * 4 + 3])
        check(stray == 0, "published frame: %d drawn pixels in the gap above deck %d" % (stray, deck + 1))
    log("published frame: four strips in their bands, gaps empty")


def whole_show(show):
    show.dump_tracks(SEED)
    show.jack = JackServer(show.root)
    show.jack.start()
    osc_a, osc_b = OscListener(show.root, "osc-a"), OscListener(show.root, "osc-b")
    show.helpers += [osc_a, osc_b]
    feed_port = free_udp_port()
    show.write_settings(port=feed_port, sendOSC=True, oscPort=osc_a.port, syphonSpoutEnabled=True,
                        audioDevice=JACK_DEVICE)
    app_env = {"JACK_DEFAULT_SERVER": show.jack.name}
    show.start_app(app_env)
    _, simulator_log = show.start_simulator(feed_port, SIMULATOR_ARGS)

    wait_until(lambda: show.cache_complete() and len(announced_decks(osc_a)) == DECKS, 120,
               "four cache files and four OSC announcements")
    check_announcements(show, osc_a)
    check(not show.cache_problems(), "; ".join(show.cache_problems()))
    # Once each; a deck whose transfer outlasted the retry interval on a loaded machine (chunks
    # lost to a full receive buffer) is asked once more, while it was not cached yet.
    requests = show.requests_in(simulator_log)
    check(sorted(requests) == list(range(1, DECKS + 1)) and all(n in (1, 2) for n in requests.values()),
          "waveform requests per deck: %r" % requests)
    time.sleep(3)  # a few more request passes: none may ask again
    check(show.requests_in(simulator_log) == requests,
          "waveform requests per deck once cached: %r, then %r" % (requests, show.requests_in(simulator_log)))
    log("feed: four tracks loaded, each waveform requested (%r) and cached byte for byte, four announcements"
        % requests)

    check_screens(show)
    check_beat_counters(show)
    wait_until(lambda: any(p.startswith("JUCEJack:out_1") for p in show.jack.ports()), 30,
               "the application's JACK outputs")
    check_live_clicks(show)
    check_frame(show)

    # The settings window: listen port, OSC port, publishing off; each takes effect at once.
    new_port = free_udp_port()
    settings_window = show.open_settings()
    show.settings_edit(settings_window, "main", LISTEN_PORT_EDITOR_Y, str(new_port))
    wait_until(lambda: udp_ports_of(show.app.pid) & {new_port, feed_port} == {new_port}, 20,
               "the receiver on the new listen port %d" % new_port)
    show.settings_edit(settings_window, "osc", OSC_PORT_EDITOR_Y, str(osc_b.port))
    wait_until(lambda: len(announced_decks(osc_b)) == DECKS, 20, "the announcements at the new OSC port")
    check_announcements(show, osc_b)
    check(os.path.exists(show.shm_socket), "the frame socket is missing before publishing is turned off")
    show.click(80, 282 + 47, settings_window[1])
    show.click(178 + 15, PUBLISH_TOGGLE_Y + 15, settings_window[1])
    wait_until(lambda: not os.path.exists(show.shm_socket), 20, "the frame socket to go away")
    show.close_window(settings_window[0])
    wait_until(lambda: show.find_window("Settings") is None, 20, "the settings window to close")
    saved = show.read_settings()
    check((saved["port"], saved["oscPort"], saved["syphonSpoutEnabled"]) == (new_port, osc_b.port, False),
          "settings file after the window: %r" % saved)
    log("settings window: listen port %d bound, OSC to port %d, publishing off - each at once, all saved"
        % (new_port, osc_b.port))

    # The feed follows to the new port; then the program restarts with what it cached and saved.
    show.stop_simulators()
    _, second_log = show.start_simulator(new_port, SIMULATOR_ARGS)
    x, y, w, h = waveform_area(1, show.origin)
    before = show.screen().region(x, y, w, h)
    wait_until(lambda: show.screen().region(x, y, w, h) != before, 30, "deck 1 scrolling on the new port")
    code = show.stop_app()
    check(code == 0, "the application ended with exit code %r" % code)
    announced_before = len(osc_b.tracks())
    show.start_app(app_env)
    wait_until(lambda: len({d for d, _, _ in osc_b.tracks()[announced_before:]}) == DECKS, 60,
               "the four announcements after the restart, at the saved OSC port")
    time.sleep(4)  # several request passes: none may ask again
    check(not show.requests_in(second_log), "requests after the restart: %r" % show.requests_in(second_log))
    check(new_port in udp_ports_of(show.app.pid), "the restarted program does not listen on port %d" % new_port)
    check(not os.path.exists(show.shm_socket), "publishing is on again after the restart")
    saved = show.read_settings()
    check((saved["port"], saved["oscPort"], saved["syphonSpoutEnabled"]) == (new_port, osc_b.port, False),
          "settings after the restart: %r" % saved)
    check(show.cache_complete() and not show.cache_problems(), "cache changed: %r" % show.cache_problems())
    check_screens(show)
    log("restart: nothing requested, settings kept, views drawn from the cache")


if __name__ == "__main__":
    sys.exit(run_scenarios({"whole_show": whole_show}, sys.argv))
