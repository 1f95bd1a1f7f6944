"""The main window at its smallest, with four decks playing from the simulator: the window system
is told the size limits (WM_NORMAL_HINTS: at least 800 x 600, at most 1400 x 1000); a resize
request below them (with no window manager on the virtual display, any client can resize the
window) ends with the window back at 800 x 600; and at 800 x 600 a screenshot shows every deck's
title and artist as whole lines of text beside the deck's name and Live button.

Usage: window_size_test.py <ZorvaneViewerLite> <feed_simulator>"""

import os
import re
import subprocess
import time
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from show_harness import DECKS, free_udp_port, log, run_scenarios, wait_until  # noqa: E402

# The layout at 800 x 600: a 56-pixel header, deck rows 126 high from y = 76, minideck panels
# 400 x 106 at x = 380, 10 pixels into their row. The text column of a flat panel starts right
# of the 100-pixel name column, below the 40-pixel name row.
PANEL_X, PANEL_W, PANEL_H = 380, 400, 106
PANEL_Y = [86 + 126 * i for i in range(DECKS)]
TEXT_COLUMN_X, TEXT_TOP = 100, 40
WHOLE_LINE = 11  # pixels of ink from the top of a capital to the foot of the line, at least


def window_size(window):
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    return width, height


def size_hints(window):
    return subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout


def text_lines(screen, x, y, w, h):
    """Heights of the runs of rows in the area that hold light (text) pixels, top to bottom."""
    lines, run = [], 0
    for yy in range(y, y + h):
        lit = any(sum(screen.pixel(xx, yy)) > 3 * 140 for xx in range(x, x + w))
        if lit:
            run += 1
        elif run:
            lines.append(run)
            run = 0
    if run:
        lines.append(run)
    return lines


def smallest(show):
    show.dump_tracks(52)
    feed_port = free_udp_port()
    show.write_settings(port=feed_port)
    show.start_app()
    show.start_simulator(feed_port, ["--seed", "52", "--load-every", "0", "--pitch-range", "0"])

    # The limits are written once the window has been placed, a moment after it shows.
    def limits_given():
        found = size_hints(show.window)
        return "minimum size: 800 by 600" in found and "maximum size: 1400 by 1000" in found
    deadline = time.monotonic() + 10
    while not limits_given() and time.monotonic() < deadline:
        time.sleep(0.2)
    hints = size_hints(show.window)
    log(hints.strip().replace("\n", " | "))
    if "minimum size: 800 by 600" not in hints or "maximum size: 1400 by 1000" not in hints:
        raise AssertionError("the window system is not given the size limits: %r" % hints)

    # Below the limits: the window comes back to them, and says them still.
    subprocess.run(["xdotool", "windowsize", str(show.window), "300", "200"], check=True, timeout=30)
    wait_until(lambda: window_size(show.window) == (800, 600), 20, "the window back at 800 x 600", interval=0.2)
    if window_size(show.window) != (800, 600):
        raise AssertionError("the window did not stay at 800 x 600: %r" % (window_size(show.window),))
    if "minimum size: 800 by 600" not in size_hints(show.window):
        raise AssertionError("the limits are gone after a resize: %r" % size_hints(show.window))

    # Title, artist and album rows of every deck, each a whole line (none cut at the panel's
    # edge); each row starts with its caption, so a track without an artist still shows that
    # row. Lines of tall (CJK) glyphs may touch: a run of ink then counts for as many lines as
    # it is tall.
    def whole_lines():
        screen = show.screen()
        ox, oy = show.window_origin(show.window)
        found = []
        for deck in range(DECKS):
            lines = text_lines(screen, ox + PANEL_X + TEXT_COLUMN_X, oy + PANEL_Y[deck] + TEXT_TOP,
                               PANEL_W - TEXT_COLUMN_X, PANEL_H - TEXT_TOP)
            found.append((sum(h // WHOLE_LINE for h in lines), lines))
        return found

    try:
        wait_until(lambda: all(count >= 3 for count, _ in whole_lines()), 30, "three whole lines per deck",
                   interval=0.5)
    except AssertionError:
        pass
    for deck, (count, lines) in enumerate(whole_lines(), 1):
        log("deck %d: runs of text ink %r pixels high" % (deck, lines))
        if count < 3:
            raise AssertionError("deck %d shows %d whole lines of text at 800 x 600, not 3 (ink runs %r)"
                                 % (deck, count, lines))


if __name__ == "__main__":
    sys.exit(run_scenarios({"smallest": smallest}, sys.argv))
