#!/usr/bin/python3
"""The Windows program under Wine beside the Linux feed simulator, on a virtual display.

Runs inside tests/support/netns-display-run.sh (a network namespace and a display of its own), in
a Wine prefix of the test's own whose wineserver is started here, inside that namespace
(scripts/windows/wine.sh). Checked, in one run:
- the program, started with a settings file placed in the prefix beforehand (the feed on a free
  port, the overlay page and the set list on), receives the simulator's four decks over loopback
  and caches their four waveforms under the prefix's %APPDATA%, each equal, byte for byte, to the
  file the simulator dumps, and no other;
- a screenshot of the display shows lit waveform pixels on both sides of the playhead in each
  deck's view (whichever way the views draw: OpenGL or JUCE's software renderer);
- headless Chromium shows the overlay page it serves: four playing decks with their waveforms,
  captioned with the simulator's titles;
- its set list CSV, in the prefix's Documents folder, holds the four tracks;
- a listen port typed into the settings window is saved, and after a close request and a new
  start the program receives the feed on that port (and nowhere else);
- each close request, WM_CLOSE as Windows' shell sends it (`taskkill` without /F), ends the
  program within 5 s with exit code 0. When it does not, the hung program's threads are printed
  (winedbg) before it is stopped.

The feed simulator is the Linux build's: ZV_BUILD names the Linux build folder, otherwise the one
given on the command line is used; the test fails at once, saying so, when it is not there.

usage: wine_program_test.py <wine.sh> <prefix> <ZorvaneViewerLite.exe> <Linux build folder>"""

import asyncio
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "overlay"))
import show_harness as harness  # noqa: E402
import x11window  # noqa: E402 (show_harness puts its folder on the path)
from appdata import SETTINGS_FILE  # noqa: E402
from show_harness import (DECKS, ITEM_H, LISTEN_PORT_EDITOR_Y, ROW_H, ROW_Y0, TITLE, WAVE_W, WAVE_X,  # noqa: E402
                          Show, free_udp_port, log, read_file, wait_until)
from overlay_browser_test import READY, Browser, free_tcp_port, read_csv_rows  # noqa: E402

SEED = 31
SIMULATOR_ARGS = ["--quiet", "--seed", str(SEED), "--load-every", "0", "--pitch-range", "0"]
# The bound on ending after a close request: a plain Win32 program that does nothing takes about
# 2 s to end under Wine 8 on these machines.
CLOSE_WITHIN = 5.0
# How long a program that missed that bound is still watched, to tell a slow quit from none.
LATE_EXIT_SEEN_WITHIN = 20.0
# Client sizes of the program's windows. Wine draws a window's frame into its X window when no
# window manager does, so the client area is found from the X window's size.
CLIENT_SIZES = {TITLE: (1200, 900), "Settings": (700, 470)}
# Naming the program's own frames in a hung program's stacks (the image base MinGW links at).
ADDR2LINE = "x86_64-w64-mingw32-addr2line"
IMAGE_BASE = 0x140000000
# A pixel of a view is lit when a channel differs this much from the view's background.
LIT_DIFFERENCE = 48
# Lit pixels each side of a playhead must have at least (a view side has about 68,000 pixels;
# the simulator's waveforms cover far more than this wherever they play).
LIT_MIN = 2000
# How long after the four waveforms are cached every view must be lit: building a view's geometry
# takes a moment after its waveform arrives, longer on a loaded machine.
VIEWS_LIT_WITHIN = 5.0


class WineShow(Show):
    """The show harness with the program under Wine: its files live in the prefix's user folders,
    its windows are found by title (the display is this test's alone), and it is closed the way
    Windows' shell closes it."""

    def __init__(self, wine, prefix, program, simulator):
        super().__init__(program, simulator, "wine")
        self.wine, self.prefix = wine, prefix

    def wine_command(self, *args):
        return [self.wine, "run", self.prefix] + list(args)

    def prepare_prefix(self):
        """Starts the prefix's wineserver (making the prefix on the first run) and clears what an
        earlier run of the program left in its user folders."""
        subprocess.run([self.wine, "start", self.prefix], check=True, timeout=600)
        # A crash prints its stacks into the program's log and ends it, instead of showing Wine's
        # crash dialog and waiting for a click that never comes.
        subprocess.run(self.wine_command("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                                         "/t", "REG_DWORD", "/d", "0", "/f"),
                       check=True, capture_output=True, timeout=120)
        users = os.path.join(self.prefix, "drive_c", "users")
        user = os.path.join(users, next(n for n in sorted(os.listdir(users)) if n != "Public"))
        self.support = os.path.join(user, "AppData", "Roaming", "Application Support", "ZorvaneViewer")
        self.cache = os.path.join(self.support, "cache")
        self.settings_path = os.path.join(self.support, SETTINGS_FILE)
        self.set_lists = os.path.join(user, "Documents", "ZorvaneViewer Set Lists")
        for folder in (self.support, self.set_lists):
            shutil.rmtree(folder, ignore_errors=True)

    def start_app(self, env=None):
        self.app_starts += 1
        self.app_log = open(os.path.join(self.root, "app-%d.log" % self.app_starts), "w")
        self.app = subprocess.Popen(self.wine_command(self.app_binary), stdout=self.app_log,
                                    stderr=subprocess.STDOUT)
        self.window, self.origin = wait_until(lambda: self.find_window(TITLE), 120, "the program's window",
                                              interval=0.2)
        return self.app

    def find_window(self, title):
        """Id and client-area origin of the shown window named `title`, or None."""
        if self.app.poll() is not None:
            raise AssertionError("the program stopped (exit code %d)" % self.app.returncode)
        client_w, client_h = CLIENT_SIZES[title]
        for window, geometry in x11window.windows_named(title):
            w, h = (int(v) for v in geometry.split("+")[0].split("x"))
            origin = self.window_origin(window, title)
            if origin is None or w < client_w or h < client_h:
                continue
            border = (w - client_w) // 2
            return window, (origin[0] + border, origin[1] + h - client_h - border)
        return None

    def settings_edit(self, settings_window, page, editor_y, text, confirm=True):
        # With no window manager, Wine makes a window active when X gives it the input focus;
        # a click alone may leave the keys going to the main window.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(settings_window[0])], capture_output=True, timeout=30)
        super().settings_edit(settings_window, page, editor_y, text, confirm)

    def clear_editor(self):
        # JUCE on Windows reads Ctrl with GetAsyncKeyState when it handles the key's message: on a
        # loaded machine xdotool has released it by then, and ctrl+a arrives as a plain "a" (the
        # typed port was appended to the old one). Keys without a modifier cannot be misread.
        self.keys("End", *(["BackSpace"] * 12))

    def close_request(self):
        """WM_CLOSE to the program's windows (taskkill without /F); it must end within
        CLOSE_WITHIN seconds with exit code 0."""
        image = os.path.basename(self.app_binary)
        if self.app.poll() is not None:
            raise AssertionError("the program had ended (exit code %d) before the close request" % self.app.returncode)
        sent = subprocess.run(self.wine_command("taskkill", "/IM", image), capture_output=True, text=True,
                              timeout=60)
        asked = time.monotonic()
        if sent.returncode != 0:
            raise AssertionError("taskkill /IM %s failed (%d): %s" % (image, sent.returncode, sent.stdout + sent.stderr))
        try:
            code = self.app.wait(CLOSE_WITHIN)
        except subprocess.TimeoutExpired:
            shown = bool(x11window.windows_named(TITLE))
            log("the program still runs %.0f s after the close request, its window %s"
                % (CLOSE_WITHIN, "still shown; its threads:" if shown else "gone"))
            if shown:
                print(self.threads(image), flush=True)
            # Only to say which fault it is (a quit that is slow, or one that never began).
            try:
                self.app.wait(LATE_EXIT_SEEN_WITHIN)
                late = "it ended %.1f s after the request" % (time.monotonic() - asked)
            except subprocess.TimeoutExpired:
                late = "it still ran %.0f s after the request" % (time.monotonic() - asked)
            raise AssertionError("the program did not end within %.0f s of a close request (its window %s; %s)"
                                 % (CLOSE_WITHIN, "stayed" if shown else "went", late))
        log("the program ended %.1f s after the close request with exit code %d" % (time.monotonic() - asked, code))
        if code != 0:
            raise AssertionError("the program ended with exit code %d after a close request" % code)

    def threads(self, image):
        """Every thread's stack of the running program, from winedbg, the program's own frames
        named by the cross toolchain's addr2line."""
        try:
            listing = subprocess.run(self.wine_command("winedbg", "--command", "info process"),
                                     capture_output=True, text=True, timeout=60).stdout
            pid = int(next(line.split()[0].lstrip("=") for line in listing.splitlines() if image in line), 16)
            stacks = subprocess.run(self.wine_command("winedbg", "--command", "bt all", "0x%x" % pid),
                                    capture_output=True, text=True, timeout=120).stdout
        except (OSError, StopIteration, ValueError, subprocess.TimeoutExpired) as error:
            return "no stacks: %r" % error
        # "bt all" covers every process of the prefix: the program's threads alone.
        sections = [s for s in stacks.split("\nBacktracing for thread ")[1:]
                    if re.match(r"\S+ in process 0*%x \(" % pid, s)]
        text = "\n".join("thread " + s for s in sections) if sections else stacks
        return self.named_frames(text, os.path.splitext(image)[0].lower())

    def named_frames(self, text, module):
        """Appends function and line to frames winedbg shows as "in <module> (+0x...)"."""
        frame = re.compile(r"in %s \(\+0x([0-9a-f]+)\)" % re.escape(module))
        offsets = sorted({int(m.group(1), 16) for m in frame.finditer(text)})
        if not offsets or shutil.which(ADDR2LINE) is None:
            return text
        named = subprocess.run([ADDR2LINE, "-f", "-C", "-e", self.app_binary] + ["0x%x" % (IMAGE_BASE + o) for o in offsets],
                               capture_output=True, text=True, timeout=60).stdout.splitlines()
        names = {o: "%s %s" % (named[2 * i], os.path.basename(named[2 * i + 1]))
                 for i, o in enumerate(offsets) if 2 * i + 1 < len(named)}
        return frame.sub(lambda m: m.group(0) + " " + names.get(int(m.group(1), 16), ""), text)

    def set_list_rows(self):
        """The rows of the one set list file, or None while there is none."""
        if not os.path.isdir(self.set_lists):
            return None
        files = [n for n in os.listdir(self.set_lists) if n.endswith(".csv")]
        if len(files) > 1:
            raise AssertionError("more than one set list file: %s" % files)
        return read_csv_rows(os.path.join(self.set_lists, files[0])) if files else None

    def print_crashes(self):
        """The stacks of a crash, whole, from the program's logs (Wine's debugger writes them there)."""
        for start in range(1, self.app_starts + 1):
            text = (read_file(os.path.join(self.root, "app-%d.log" % start)) or b"").decode(errors="replace")
            at = text.find("Unhandled exception")
            if at >= 0:
                crash = text[at:].split("\nModules:")[0]
                print("---- start %d crashed:\n%s" % (start, self.named_frames(
                    crash, os.path.splitext(os.path.basename(self.app_binary))[0].lower())), flush=True)

    def close(self, keep):
        try:
            self.stop_simulators()
            for helper in self.helpers:
                helper.stop()
        finally:
            # Stopping the wineserver ends every program of the prefix, the hung one too.
            subprocess.run([self.wine, "stop", self.prefix], timeout=60)
            if self.app_alive():
                self.app.wait(30)
            if keep:
                self.print_crashes()
                for name in os.listdir(os.path.join(self.support, "logs")) if os.path.isdir(
                        os.path.join(self.support, "logs")) else []:
                    shutil.copy(os.path.join(self.support, "logs", name), os.path.join(self.root, "day-" + name))
            super().close(keep)


def view_lit(screen, origin):
    """Lit pixels left and right of each deck's playhead, deck by deck."""
    counts = []
    for deck in range(1, DECKS + 1):
        x, y = origin[0] + WAVE_X, origin[1] + ROW_Y0 + ROW_H * (deck - 1)
        background = screen.pixel(x + 2, y + 2)
        lit = []
        # The playhead's columns in the middle are left out.
        for left, right in ((x + 4, x + WAVE_W // 2 - 6), (x + WAVE_W // 2 + 6, x + WAVE_W - 4)):
            rows = [screen.region(left, yy, right - left, 1) for yy in range(y + 2, y + ITEM_H - 2)]
            lit.append(sum(1 for row in rows for i in range(0, len(row), 3)
                           if max(abs(row[i + c] - background[c]) for c in range(3)) > LIT_DIFFERENCE))
        counts.append(lit)
    return counts


def check_views(show):
    """Lit waveform pixels on both sides of each deck's playhead. A view stays dark until its
    waveform's geometry is built, a moment after the waveform arrives, so the screen is looked at
    again until every view is lit or VIEWS_LIT_WITHIN has passed."""
    deadline = time.monotonic() + VIEWS_LIT_WITHIN
    looks = 0
    while True:
        screen = show.screen()
        counts = view_lit(screen, show.origin)
        looks += 1
        dark = [deck for deck, lit in enumerate(counts, 1) if min(lit) < LIT_MIN]
        if not dark or time.monotonic() > deadline:
            break
        time.sleep(0.25)
    for deck, lit in enumerate(counts, 1):
        log("deck %d's view: %d lit pixels left of the playhead, %d right of it" % (deck, lit[0], lit[1]))
    log("the views looked at %d time(s)" % looks)
    if dark:
        picture = os.path.join(show.root, "screen.png")
        subprocess.run(["convert", "-size", "%dx%d" % (screen.width, screen.height), "-depth", "8", "rgb:-",
                        picture], input=screen.data, timeout=60)
        raise AssertionError("deck(s) %s show no waveform %.0f s after the four waveforms were cached"
                             " (the screen: %s)" % (dark, VIEWS_LIT_WITHIN, picture))


async def check_overlay(show, port, titles):
    url = "http://127.0.0.1:%d/overlay" % port
    browser = Browser(show.root, url)
    show.helpers.append(browser)
    await browser.connect()
    await browser.wait_for("window.overlayPage && overlayPage.state && " + READY, 90,
                           "four playing decks with their waveforms on the page")
    captions = await browser.evaluate("[...document.querySelectorAll('.deck .title')].map(e => e.textContent)")
    log("the overlay page in Chromium: %s" % captions)
    if len(captions) != DECKS or not all(c.endswith(t) for c, t in zip(captions, titles)):
        raise AssertionError("the page's captions %r do not show %r" % (captions, titles))
    browser.stop()


def served_titles(port):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/api/state" % port, timeout=2) as reply:
            return [deck["title"] for deck in json.load(reply)["decks"]]
    except (OSError, ValueError, KeyError):
        return None


class Checks:
    """The checks that do not depend on one another each report, so that one run names every
    part that fails; a check that later ones need stops the run. The display as a failed check
    left it is kept beside the logs."""

    def __init__(self, folder):
        self.folder = folder
        self.failed = []

    def run(self, name, check, *args):
        try:
            check(*args)
            return True
        except AssertionError as error:
            log("FAILED: %s: %s" % (name, error))
            self.failed.append(name)
            picture = os.path.join(self.folder, "failed-%s.png" % name.replace(" ", "-"))
            subprocess.run(["import", "-window", "root", picture], capture_output=True, timeout=60)
            return False


def check_cache(show):
    wait_until(show.cache_complete, 90, "the four waveforms in the prefix's cache folder")
    problems = show.cache_problems()
    if problems:
        raise AssertionError("; ".join(problems))
    log("the four waveforms are cached under the prefix's %APPDATA%, byte for byte the simulator's")


def check_set_list(show, titles):
    expected = sorted(titles)

    def complete():
        rows = show.set_list_rows()
        return rows if rows and sorted(row[3] for row in rows[1:]) == expected else None

    rows = wait_until(complete, 60, "the four tracks in the set list")
    if rows[0][:4] != ["Start", "Since first", "Deck", "Title"]:
        raise AssertionError("the set list's header is %r" % rows[0])
    log("the set list holds the four tracks: %s" % [row[3] for row in rows[1:]])


def change_listen_port(show, port):
    window = show.open_settings()
    show.settings_edit(window, "main", LISTEN_PORT_EDITOR_Y, str(port))
    wait_until(lambda: show.read_settings().get("port") == port, 30, "the new listen port saved")
    show.close_window(window[0])
    wait_until(lambda: show.find_window("Settings") is None, 30, "the settings window to close")
    log("listen port %d typed into the settings window and saved" % port)


def check_restart(show, overlay_port, port, titles):
    """After a new start the feed arrives on the saved port (the only one the simulator sends to
    now), and the settings file still holds what was saved."""
    wait_until(lambda: served_titles(overlay_port) == titles, 60, "the four decks again, through port %d" % port)
    saved = show.read_settings()
    if saved.get("port") != port or not saved.get("overlayEnabled") or not saved.get("setListEnabled"):
        raise AssertionError("the settings after the new start: %r" % saved)
    log("after the new start the program receives the feed on port %d" % port)


def scenario(show):
    playlist = show.dump_tracks(SEED)[:DECKS]
    titles = [row["title"] for row in playlist]
    show.prepare_prefix()
    overlay_port = free_tcp_port()
    settings = show.write_settings(overlayEnabled=True, overlayPort=overlay_port, setListEnabled=True,
                                   setListMinSeconds=5)
    show.start_app()
    log("the program's window is up")
    show.start_simulator(settings["port"], SIMULATOR_ARGS)

    checks = Checks(show.root)
    check_cache(show)
    wait_until(lambda: served_titles(overlay_port) == titles, 30, "the four decks' titles served")
    checks.run("views", check_views, show)
    checks.run("overlay page", lambda: asyncio.run(check_overlay(show, overlay_port, titles)))
    checks.run("set list", check_set_list, show, titles)

    new_port = free_udp_port()
    changed = checks.run("settings window", change_listen_port, show, new_port)
    show.close_request()

    show.stop_simulators()
    # Only the saved port carries the feed now.
    show.start_simulator(new_port if changed else settings["port"], SIMULATOR_ARGS)
    show.start_app()
    if changed:
        checks.run("settings kept across a restart", check_restart, show, overlay_port, new_port, titles)
    show.close_request()
    if checks.failed:
        raise AssertionError("failed: %s" % ", ".join(checks.failed))


def main(argv):
    wine, prefix, program, linux_build = argv[1:5]
    build = os.environ.get("ZV_BUILD") or linux_build
    simulator = os.path.join(build, "bin", "feed_simulator")
    if not os.access(simulator, os.X_OK):
        print("The Linux build's feed simulator %s is missing: this test runs after the Linux build "
              "(./scripts/test.sh builds both; ZV_BUILD names another Linux build folder)." % simulator, flush=True)
        return 1
    show = WineShow(wine, prefix, program, simulator)
    harness.log("== windows program under Wine")
    ok = False
    try:
        scenario(show)
        ok = True
    except Exception:  # reported with the logs
        import traceback
        traceback.print_exc()
    finally:
        show.close(keep=not ok)
    print("result: " + ("passed" if ok else "FAILED"), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
