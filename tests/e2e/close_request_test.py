"""A close request always closes: the real application is started 20 times on the virtual display
and sent one WM_DELETE_WINDOW (what a window manager's close button, `wmctrl -c` and show-control
scripts send) at a different moment after its window shows, from 0.5 to 5 s; every run must end
with exit code 0 within 2 s of the request, and the settings file must still hold the user's
settings.

Scenarios:
idle     no feed at all.
playing  the deck feed simulator plays four decks into the application for the whole series.

stalled_disk
         every open of a file in the waveform cache folder never returns (a preloaded shim, as a
         network or USB disk that stopped answering), so the receiver and the waveform loader
         hang in the disk while four decks play; a listen port typed in the settings window and
         not yet confirmed is there. Closing the window must still end the program (exit code 0,
         within 3 s) with the typed port saved.

slow_settings_save
         the settings folder's disk answers late: opening the file the settings are saved to takes
         7 s. A port typed in the settings window and not yet confirmed is there when the window
         is closed: it must be saved (the bound on quitting counts only from then), and the
         program must end right after (exit code 0).

stalled_system_log
         the system log has stopped reading: syslog() never returns (a preloaded shim, as when the
         log daemon's socket queue is full and the C library's send blocks). The program writes
         one line there at its start, right after its window shows; a close request one second
         after the window showed must still end it (exit code 0; the bound, 10 s, only gives up on
         a program that hangs).

A run that does not end in time is stopped and reported with the thread stacks of the program
(when gdb is installed) so that a failure says where it hung.

Usage: close_request_test.py <ZorvaneViewerLite> <feed_simulator> [idle|playing ...]"""

import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_harness import (LISTEN_PORT_EDITOR_Y, free_udp_port, log,  # noqa: E402
                          preloaded, read_file, run_scenarios, wait_until, x11window)

RUNS = 20
EXIT_WITHIN = 2.0


def delays():
    """RUNS moments from 0.5 to 5 s, evenly spread, in a shuffled (but repeatable) order."""
    values = [0.5 + 4.5 * i / (RUNS - 1) for i in range(RUNS)]
    random.Random(26).shuffle(values)
    return values


def stacks_of(pid):
    try:
        return subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
                              capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired) as error:
        return "no stacks: %s" % error


def event_log_of(show):
    """The program's day log: whether "Close request" is there tells a request that never
    reached the window from a quit that hung."""
    folder = os.path.join(show.support, "logs")
    text = ""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        text += (read_file(os.path.join(folder, name)) or b"").decode(errors="replace")
    return text


def close_and_wait(show, within, during):
    """Sends one close request and waits `within` s for the program to end with exit code 0;
    returns how long it took. A program still running is reported with its stacks and log."""
    requested = time.monotonic()
    x11window.request_close(show.window)
    try:
        code = show.app.wait(within)
    except subprocess.TimeoutExpired:
        print(stacks_of(show.app.pid), flush=True)
        print("---- the program's log\n" + event_log_of(show)[-3000:], flush=True)
        show.kill_app()
        raise AssertionError("still running %g s after the close request, %s" % (within, during))
    took = time.monotonic() - requested
    log("exit code %d after %.2f s" % (code, took))
    if code != 0:
        raise AssertionError("exit code %d" % code)
    return took


def close_series(show, name):
    user = show.read_settings()
    failures = []
    for run, delay in enumerate(delays(), 1):
        show.start_app()
        time.sleep(delay)
        requested = time.monotonic()
        x11window.request_close(show.window)
        try:
            code = show.app.wait(EXIT_WITHIN)
            took = time.monotonic() - requested
            log("%s run %2d: close %.2f s after the window showed, exit code %d after %.2f s"
                % (name, run, delay, code, took))
            if code != 0:
                failures.append("run %d (close at %.2f s): exit code %d" % (run, delay, code))
        except subprocess.TimeoutExpired:
            log("%s run %2d: close %.2f s after the window showed: still running after %.1f s"
                % (name, run, delay, EXIT_WITHIN))
            print(stacks_of(show.app.pid), flush=True)
            print("---- the program's log\n" + event_log_of(show)[-3000:], flush=True)
            show.kill_app()
            failures.append("run %d (close at %.2f s): still running %.1f s after the request"
                            % (run, delay, EXIT_WITHIN))
        saved = show.read_settings()
        lost = {k: v for k, v in user.items() if saved.get(k) != v}
        if lost:
            failures.append("run %d: the settings file lost %r (now %r)" % (run, lost, saved))
    if failures:
        raise AssertionError("%d of %d close requests failed: %s" % (len(failures), RUNS, "; ".join(failures)))


# As a new user has them, but on a free port: the published frame is on, so all five OpenGL
# contexts draw.
DEFAULTS = {"syphonSpoutEnabled": True}


def idle(show):
    show.write_settings(port=free_udp_port(), **DEFAULTS)
    close_series(show, "idle")


def playing(show):
    show.dump_tracks(26)
    feed_port = free_udp_port()
    show.write_settings(port=feed_port, **DEFAULTS)
    # One simulator for the whole series: every start meets four decks already playing.
    show.start_simulator(feed_port, ["--seed", "26", "--load-every", "0", "--pitch-range", "0"])
    close_series(show, "playing")


def type_unconfirmed_listen_port(show):
    """Types a free port into the settings window's listen port box without confirming it."""
    port = free_udp_port()
    show.settings_edit(show.open_settings(), "main", LISTEN_PORT_EDITOR_Y, str(port), confirm=False)
    return port


def stalled_disk(show):
    show.dump_tracks(27)
    # The four waveforms are cached already: the loader opens them to draw them, the receiver to
    # check them.
    os.makedirs(show.cache, exist_ok=True)
    for name in show.expected_ids():
        shutil.copyfile(os.path.join(show.dump, name), os.path.join(show.cache, name))
    feed_port = free_udp_port()
    show.write_settings(port=feed_port)
    stall_log = os.path.join(show.root, "stalls.log")
    show.start_app(preloaded(os.environ["ZV_STALL_OPEN_SHIM"], ZV_STALL_PATH=show.cache,
                             ZV_STALL_LOG=stall_log))
    show.start_simulator(feed_port, ["--seed", "27", "--load-every", "0", "--pitch-range", "0"])

    # Both disk users hang: the receiver (looking for cached waveforms) and the waveform loader.
    def stalled_threads():
        return set((read_file(stall_log) or b"").decode().split())
    wait_until(lambda: len(stalled_threads() - {"stalled"}) >= 2, 60, "two threads stalled in the cache folder")
    log("stalled threads: %s" % sorted(stalled_threads() - {"stalled"}))

    # A port typed and not confirmed: quitting keeps it.
    typed_port = type_unconfirmed_listen_port(show)

    close_and_wait(show, 3, "with threads stalled on the disk")
    saved = show.read_settings()
    if saved.get("port") != typed_port:
        raise AssertionError("the typed listen port %d was not saved: %r" % (typed_port, saved))


def slow_settings_save(show):
    feed_port = free_udp_port()
    show.write_settings(port=feed_port)
    stall_log = os.path.join(show.root, "stalls.log")
    # Only the save's new file (".settings_lite_temp<random>.json") is slow to open: the settings
    # are read at the start without delay.
    show.start_app(preloaded(os.environ["ZV_STALL_OPEN_SHIM"], ZV_STALL_PATH="settings_lite_temp",
                             ZV_STALL_SECONDS=str(SLOW_SAVE_SECONDS), ZV_STALL_LOG=stall_log))

    typed_port = type_unconfirmed_listen_port(show)

    took = close_and_wait(show, SLOW_SAVE_SECONDS + 10, "with the settings disk answering late")
    stalled = (read_file(stall_log) or b"").decode().split().count("stalled")
    log("stalled opens: %d" % stalled)
    if stalled == 0:
        raise AssertionError("the settings were saved without a slow open: the shim did not take effect")
    saved = show.read_settings()
    if saved.get("port") != typed_port:
        raise AssertionError("the typed listen port %d was not saved (%.1f s after the request): %r"
                             % (typed_port, took, saved))


SLOW_SAVE_SECONDS = 7


def stalled_system_log(show):
    show.write_settings(port=free_udp_port())
    stall_log = os.path.join(show.root, "stalls.log")
    show.start_app(preloaded(os.environ["ZV_STALL_SYSLOG_SHIM"], ZV_STALL_LOG=stall_log))
    # The line to the system log is written once the window is up: the close comes after it.
    wait_until(lambda: b"stalled" in (read_file(stall_log) or b""), 30, "the program's syslog() call")
    time.sleep(1)
    close_and_wait(show, 10, "with the system log stalled")


if __name__ == "__main__":
    sys.exit(run_scenarios({"idle": idle, "playing": playing, "stalled_disk": stalled_disk,
                            "slow_settings_save": slow_settings_save,
                            "stalled_system_log": stalled_system_log}, sys.argv))
