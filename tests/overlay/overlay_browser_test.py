"""The overlay page in a real browser: the real program with the feed simulator playing four
decks, headless Chromium on the page, two captures of one page load a second apart through
Chromium's DevTools protocol (on 127.0.0.1), then the program killed (its set list file holds
every track listed before) and started again, and the page showing the decks again by itself.

Runs inside tests/support/netns-display-run.sh: a network namespace and a display of its own,
so the feed's fixed ports and the browser's debugging port disturb nobody.

usage: overlay_browser_test.py <ZorvaneViewerLite> <feed_simulator>"""

import asyncio
import base64
import json
import os
import signal
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import show_harness as harness  # noqa: E402
from show_harness import (PUBLISH_TOGGLE_Y, SETTINGS_PAGE_BUTTON_Y, free_udp_port, log, read_file,  # noqa: E402
                          wait_until)

import websockets  # noqa: E402

WIDTH, HEIGHT = 1280, 720
BASE_ZOOM = 50  # the booth shows a fiftieth of a track across a view


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def file_colours(path):
    """The colour table of a waveform cache file (format of waveform/WaveformCacheFile)."""
    data = read_file(path)
    samples, points = struct.unpack_from("<i", data, 4)[0], struct.unpack_from("<i", data, 20)[0]
    at = 24 + 2 * samples * points
    if data[at:at + 4] != b"CLRS":
        return {(0, 255, 0)}
    count = struct.unpack_from("<i", data, at + 4)[0]
    table = data[at + 8:at + 8 + 3 * count]
    return {tuple(table[i:i + 3]) for i in range(0, len(table), 3)}


class Browser:
    """Headless Chromium driven over its DevTools protocol."""

    def __init__(self, root, url):
        self.url = url
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=root)
        self.port = free_tcp_port()
        self.log = open(os.path.join(root, "chromium.log"), "w")
        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             # No --default-background-color=00000000: this Chromium (156) ends its page at once
             # with it; the transparent background is set through the protocol instead.
             "--user-data-dir=" + self.profile, "--hide-scrollbars",
             "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=%d" % self.port,
             "--window-size=%d,%d" % (WIDTH, HEIGHT), url],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.ws = None
        self.next_id = 0

    def target(self):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port, timeout=2) as r:
                # The target of the loaded page (the first one, about:blank, goes away).
                pages = [t for t in json.load(r) if t["type"] == "page" and t["url"] == self.url]
                return pages[0]["webSocketDebuggerUrl"] if pages else None
        except OSError:
            return None

    async def connect(self):
        url = wait_until(self.target, 60, "Chromium's debugging port", interval=0.2)
        self.ws = await websockets.connect(url, max_size=2 ** 26, ping_interval=None)

    async def call(self, method, **params):
        self.next_id += 1
        await self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            reply = json.loads(await asyncio.wait_for(self.ws.recv(), 60))
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise AssertionError("%s: %s" % (method, reply["error"]))
                return reply["result"]

    async def evaluate(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    async def wait_for(self, expression, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = await self.evaluate(expression)
            if value:
                return value
            await asyncio.sleep(0.2)
        raise AssertionError("timed out after %d s waiting for %s" % (timeout, what))

    async def capture(self, root, name):
        """The page as RGBA rows (with the time it was asked for)."""
        asked = time.monotonic()
        shot = await self.call("Page.captureScreenshot", format="png")
        png = os.path.join(root, name + ".png")
        with open(png, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        rgba = subprocess.run(["convert", png, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        if len(rgba) != WIDTH * HEIGHT * 4:
            raise AssertionError("capture of %d bytes" % len(rgba))
        return asked, rgba

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def pixel(rgba, x, y):
    i = 4 * (y * WIDTH + x)
    return tuple(rgba[i:i + 4])


def columns(rgba, top, bottom, x_from, x_to):
    """Per column: how many pixels the waveform covers there and their mean colour (the played
    and the dimmed side alike: the colour is the same, only the alpha differs)."""
    out = []
    for x in range(x_from, x_to):
        drawn = [pixel(rgba, x, y) for y in range(top, bottom)]
        drawn = [p for p in drawn if p[3] > 60]
        n = len(drawn)
        mean = tuple(sum(p[c] for p in drawn) / n for c in range(3)) if n else (0.0, 0.0, 0.0)
        out.append((n, mean))
    return out


def best_shift(before, after, low, high):
    """The shift s in low..high-1 with after[x] ~ before[x + s] (how far the picture scrolled
    left), and the mean difference there."""
    def difference(a, b):
        return abs(a[0] - b[0]) + sum(abs(p - q) for p, q in zip(a[1], b[1])) / 32.0

    best, best_error = 0, None
    for s in range(low, high):
        pairs = list(zip(before[s:], after[:len(after) - s]))
        if len(pairs) < 200:
            break
        error = sum(difference(a, b) for a, b in pairs) / len(pairs)
        if best_error is None or error < best_error:
            best, best_error = s, error
    return best, best_error


async def browse(show, port, playlist):
    url = "http://127.0.0.1:%d/overlay?show=now,decks,history" % port
    browser = Browser(show.root, url)
    try:
        await browser.connect()
        await browser.call("Emulation.setDefaultBackgroundColorOverride", color={"r": 0, "g": 0, "b": 0, "a": 0})
        # The page at the size of a 720p browser source.
        await browser.call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT,
                           deviceScaleFactor=1, mobile=False)
        titles = [row["title"] for row in playlist[:4]]
        ready = ("window.overlayPage && overlayPage.state && overlayPage.state.decks.every("
                 "d => d.title && d.state === 'playing' && typeof overlayPage.waveforms[d.waveform] === 'object')")
        await browser.wait_for(ready, 90, "four playing decks with their waveforms on the page")
        captions = await browser.evaluate("[...document.querySelectorAll('.deck .title')].map(e => e.textContent)")
        log("deck captions: %s" % captions)
        for caption, title in zip(captions, titles):
            if not caption.endswith(title):
                raise AssertionError("caption %r does not show %r" % (caption, title))
        # Deck 2 is Live: now playing shows its track.
        await browser.wait_for("document.getElementById('now-title').textContent === %s" % json.dumps(titles[1]),
                               30, "deck 2's title under now playing")

        rects = await browser.evaluate(
            "[...document.querySelectorAll('.deck canvas')].map(c => { const r = c.getBoundingClientRect();"
            " return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)]; })")
        # Each capture is drawn at a moment the page is held at (its clock frozen for the
        # capture), so the time between the two pictures is exact on the server's clock.
        freeze = ("window.frozenAt = OverlayMotion.ServerClock.prototype.now.call(overlayClock, performance.now());"
                  " overlayClock.now = () => window.frozenAt; frozenAt")
        first_at = await browser.evaluate(freeze)
        frozen = time.monotonic()
        await asyncio.sleep(0.2)
        _, first = await browser.capture(show.root, "first")
        await browser.evaluate("delete overlayClock.now")
        await asyncio.sleep(max(0.0, 1.0 - (time.monotonic() - frozen)))  # a second apart
        second_at = await browser.evaluate(freeze)
        await asyncio.sleep(0.2)
        _, second = await browser.capture(show.root, "second")
        await browser.evaluate("delete overlayClock.now")
        elapsed = (second_at - first_at) / 1e6

        # Transparent outside the drawn parts: between the boxes at the top and the decks.
        for x, y in ((WIDTH // 2, rects[0][1] - 40), (WIDTH // 2, HEIGHT // 3), (5, rects[0][1] - 5)):
            if pixel(first, x, y)[3] != 0:
                raise AssertionError("background at (%d, %d) is %s, not transparent" % (x, y, pixel(first, x, y)))

        for deck in range(4):
            left, top, width, height = rects[deck]
            row = playlist[deck]
            colours = file_colours(os.path.join(show.cache, row["id"]))
            # Played side full, upcoming side dimmed, both in the file's colours.
            played = [pixel(first, x, y) for x in range(left + 10, left + width // 2 - 10)
                      for y in range(top, top + height, 3)]
            opaque = [p[:3] for p in played if p[3] == 255]
            in_colours = sum(1 for p in opaque if p in colours)
            upcoming = [pixel(first, x, y) for x in range(left + width // 2 + 10, left + width - 10)
                        for y in range(top, top + height, 3)]
            dimmed = [p for p in upcoming if 90 <= p[3] <= 140]
            log("deck %d: %d opaque pixels on the played side, %d in the file's %d colours; %d dimmed upcoming"
                % (deck + 1, len(opaque), in_colours, len(colours), len(dimmed)))
            if len(opaque) < 500 or in_colours < 0.9 * len(opaque):
                raise AssertionError("deck %d: the played side is not drawn in the booth's colours" % (deck + 1))
            if len(dimmed) < 500:
                raise AssertionError("deck %d: no dimmed upcoming side" % (deck + 1))

            # The picture moved by what the track's playing time gives: a fiftieth of the track
            # spans the view's width. The simulator's waveforms repeat with the beat, so the
            # shift is looked for within less than half a beat of where it should be, and the
            # match there must be better than no movement.
            per_second = BASE_ZOOM * width / float(row["lengthSeconds"])
            expected = elapsed * per_second
            beat = 60.0 / float(row["bpm"]) * per_second
            # (The playhead's columns in the middle are left out.)
            a = columns(first, top, top + height, left, left + width)
            b = columns(second, top, top + height, left, left + width)
            for strip in (a, b):
                for x in range(width // 2 - 3, width // 2 + 3):
                    strip[x] = (0, (0.0, 0.0, 0.0))
            low, high = int(expected - 0.4 * beat), int(expected + 0.4 * beat) + 1
            shift, error = best_shift(a, b, max(0, low), high)
            _, still = best_shift(a, b, 0, 1)
            log("deck %d: moved %d px in %.3f s, expected %.1f px (difference %.2f; %.2f if it had not moved)"
                % (deck + 1, shift, elapsed, expected, error, still))
            if abs(shift - expected) > 3 or not error < still:
                raise AssertionError("deck %d moved %d px, expected %.1f" % (deck + 1, shift, expected))

        # A title that carries markup is shown as text: no element is made, no script runs.
        hostile = "<img src=x onerror=window.injected=1><script>window.injected=2</script>"
        # (The server's next states are held back meanwhile, so that none replaces it.)
        await browser.evaluate(
            "{ const s = JSON.parse(JSON.stringify(overlayPage.state)); s.decks[0].title = %s;"
            " s.live = 1; overlayPage.takeState(s); overlayPage.takeState = function () {}; }"
            % json.dumps(hostile))
        await asyncio.sleep(0.5)
        shown = await browser.evaluate("document.getElementById('now-title').textContent")
        injected = await browser.evaluate("[typeof window.injected, document.images.length, document.scripts.length]")
        await browser.evaluate("delete overlayPage.takeState")
        if shown != hostile or injected != ["undefined", 0, 4]:  # the page's own four scripts
            raise AssertionError("markup in a title was not kept as text: %r %r" % (shown, injected))

        # Sections by URL: one browser source may show the decks alone.
        await browser.evaluate("location.search = '?show=decks'")
        await asyncio.sleep(1.0)
        await browser.wait_for("window.overlayPage && overlayPage.state && location.search === '?show=decks'",
                               30, "the page with the decks alone")
        sections = await browser.evaluate("['now', 'decks', 'history'].map(id => document.getElementById(id).hidden)")
        if sections != [True, False, True]:
            raise AssertionError("?show=decks shows now / decks / history hidden as %s" % sections)
        return browser
    except BaseException:
        browser.stop()
        raise


READY = ("overlayPage.state.decks.every(d => d.title && d.state === 'playing' &&"
         " typeof overlayPage.waveforms[d.waveform] === 'object')")


ACCENTED = ["\u03ad\u03b5", "\u03ac\u03b1", "\u03ae\u03b7", "\u03af\u03b9", "\u03cc\u03bf", "\u03cd\u03c5",
            "\u03ce\u03c9", "\u00e9e", "\u00f1n", "\u00fcu", "\u0151o", "\u00e7c", "\u00e5a"]
CJK = "\u6771\u4eac\u65e5\u672c\u8a9e\u3072\u3089\u30ab\ud55c\uad6d\uc5b4\uc74c"
MISSING = "\U0010fffd"
CELL = 90


def ink_box(rgba, left, top):
    """The dark pixels' bounds within one cell (black text on white), or None."""
    xs, ys = [], []
    for y in range(top, top + CELL):
        for x in range(left, left + CELL):
            if pixel(rgba, x, y)[0] < 128:
                xs.append(x - left)
                ys.append(y - top)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def cell_bits(rgba, left, top):
    return bytes(1 if pixel(rgba, x, y)[0] < 128 else 0
                 for y in range(top, top + CELL) for x in range(left, left + CELL))


async def glyphs(show, browser):
    """Every script the booth draws is drawn by the page, glyph by glyph, in its own font stack:
    an accented letter carries its accent above it as one glyph (not a spacing mark beside it,
    as when a CJK face took Greek first), and every Japanese and Korean character is drawn, not
    the missing-glyph box."""
    letters = [ch for pair in ACCENTED for ch in pair] + list(CJK) + [MISSING]
    build = ("{ const box = document.createElement('div'); box.id = 'glyph-test';"
             " box.style.cssText = 'position:fixed;left:0;top:0;width:1280px;height:720px;z-index:99;"
             "background:#fff;color:#000;text-shadow:none;font-size:50px;line-height:1';"
             " box.style.fontFamily = getComputedStyle(document.getElementById('now-title')).fontFamily;"
             " %s.forEach((ch, i) => { const s = document.createElement('span'); s.textContent = ch;"
             " s.style.cssText = 'position:absolute;left:' + (i %% 14) * %d + 'px;top:' + (Math.floor(i / 14) * %d + 15) + 'px';"
             " box.appendChild(s); }); document.body.appendChild(box); }"
             % (json.dumps(letters), CELL, CELL))
    await browser.evaluate(build)
    await asyncio.sleep(0.5)
    try:
        _, rgba = await browser.capture(show.root, "glyphs")
    finally:
        await browser.evaluate("document.getElementById('glyph-test').remove()")

    def cell(i):
        return (i % 14) * CELL, (i // 14) * CELL

    bad = []
    for k, pair in enumerate(ACCENTED):
        accented = ink_box(rgba, *cell(2 * k))
        base = ink_box(rgba, *cell(2 * k + 1))
        # The mark reaches above (or below) the letter, and nothing stands beside it.
        if accented is None or base is None or not (
                (accented[1] < base[1] - 2 or accented[3] > base[3] + 2) and accented[2] <= base[2] + 4):
            bad.append(pair[0])
    missing = cell_bits(rgba, *cell(len(letters) - 1))
    for j, ch in enumerate(CJK):
        i = 2 * len(ACCENTED) + j
        if ink_box(rgba, *cell(i)) is None or cell_bits(rgba, *cell(i)) == missing:
            bad.append(ch)
    log("letters the page does not draw as the booth does: %s" % bad)
    if bad:
        raise AssertionError("the page does not draw %s" % " ".join(bad))


async def fallbacks(browser):
    """Without a Live deck, now playing names the newest set list entry still loaded on a deck,
    and nothing once that track left the decks (the section is then hidden); a deck the feed
    has been silent about for 3 s is dimmed. (The server's messages are held back meanwhile.)"""
    await browser.evaluate("location.search = '?show=now,decks,history'")
    await asyncio.sleep(1.0)
    await browser.wait_for("window.overlayPage && overlayPage.state && overlayPage.state.setList.length > 0",
                           60, "the page with a set list")
    result = await browser.evaluate("""(() => {
      const page = overlayPage, out = {};
      const keep = [page.takeState, page.takeMotion];
      page.takeMotion = function () {};
      const s = JSON.parse(JSON.stringify(page.state));
      const title = () => document.getElementById('now').hidden ? null : document.getElementById('now-title').textContent;
      s.live = 0;
      s.setList = [{ title: s.decks[2].title, artist: s.decks[2].artist, album: '', bpm: 0, since: '00:00' },
                   { title: 'Gone', artist: 'Left', album: '', bpm: 0, since: '00:01' }];
      keep[0].call(page, s);
      out.stillLoaded = title();
      s.decks[2].title = 'Another';
      keep[0].call(page, s);
      out.leftTheDecks = title();
      s.decks[0].motion.lastArrivalMicros = s.serverMicros - 4000000;
      keep[0].call(page, s);
      page.takeState = function () {};
      out.expected = JSON.parse(JSON.stringify(page.state.setList[0].title));
      return out;
    })()""")
    await asyncio.sleep(0.5)
    silent = await browser.evaluate("[...document.querySelectorAll('.deck')].map(d => d.classList.contains('silent'))")
    await browser.evaluate("delete overlayPage.takeState; delete overlayPage.takeMotion")
    log("now playing without a Live deck: %s; %s" % (result, silent))
    if result["stillLoaded"] != result["expected"] or result["leftTheDecks"] is not None:
        raise AssertionError("now playing without a Live deck: %s" % result)
    if not silent[0] or any(silent[1:]):
        raise AssertionError("silent decks dimmed: %s" % silent)


async def stale(show, browser):
    """Nothing shown may pass for live: a frozen program (it sends nothing and closes nothing)
    fades the sections out within a few seconds, and they come back with its messages. A URL
    with unknown values falls back to the defaults instead of a blank page."""
    visible = ("['now', 'history', 'decks'].map(id => document.getElementById(id))"
               ".filter(e => !e.hidden).map(e => getComputedStyle(e).opacity)")
    await browser.evaluate("location.search = '?show=now,decks,history'")
    await asyncio.sleep(1.0)
    await browser.wait_for("%s.length === 3 && %s.every(o => o === '1')" % (visible, visible), 60,
                           "now playing, the set list and the decks shown")
    os.kill(show.app.pid, signal.SIGSTOP)
    try:
        await browser.wait_for("%s.every(o => o === '0')" % visible, 8, "the sections faded out")
    finally:
        os.kill(show.app.pid, signal.SIGCONT)
    await browser.wait_for("%s.length === 3 && %s.every(o => o === '1')" % (visible, visible), 30,
                           "the sections back with the booth's messages")
    log("a frozen program fades the page out; it comes back with the messages")

    for search in ("?show=xyz", "?show=&decks=9&history=abc&scale=-4&theme=neon"):
        await browser.evaluate("location.search = %s" % json.dumps(search))
        await asyncio.sleep(1.0)
        await browser.wait_for("window.overlayPage && overlayPage.state && location.search === %s && %s.length === 3"
                               % (json.dumps(search), visible), 30, "every section with %s" % search)
    await browser.evaluate("location.search = '?show=now,decks,history'")
    await asyncio.sleep(1.0)
    await browser.wait_for("window.overlayPage && overlayPage.state", 30, "the page again")


async def restart_by_settings(show, browser, port):
    """The server switched off and on again on the Video page (each click applies the settings):
    the page shows the decks again by itself."""
    await browser.evaluate("window.overlayPage.state.decks.forEach(d => d.title = '')")
    window, origin = show.open_settings()
    show.raise_window(window)
    show.click(80, SETTINGS_PAGE_BUTTON_Y["video"] + 47, origin)
    overlay_toggle_y = PUBLISH_TOGGLE_Y + 30 + 8  # right below frame publishing

    def served():
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/state" % port, timeout=2):
                return True
        except OSError:
            return False

    show.click(178 + 15, overlay_toggle_y + 15, origin)
    wait_until(lambda: not served(), 30, "the server to stop after switching it off")
    show.click(178 + 15, overlay_toggle_y + 15, origin)
    wait_until(served, 30, "the server to serve again after switching it on")
    await browser.wait_for(READY, 60, "the decks again after the server's restart")
    show.close_window(window)
    log("the page shows the decks again after the server was switched off and on")


def read_csv_rows(path):
    """The set list's rows as a spreadsheet reads them (a torn last row skipped)."""
    import csv
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    if not text.endswith("\r\n"):
        text = text[:text.rfind("\r\n") + 2]
    return list(csv.reader(text.splitlines(True)))


async def reconnect(show, browser, playlist):
    """The program is killed and started again: the set list written before holds every row, and
    the page shows the decks again by itself."""
    await browser.wait_for("overlayPage.state.setList.length >= 4", 60, "four tracks in the set list")
    await browser.evaluate("window.overlayPage.state.decks.forEach(d => d.title = '')")
    show.kill_app()
    folder = os.path.join(show.home, "Documents", "ZorvaneViewer Set Lists")
    lists = [name for name in os.listdir(folder) if name.endswith(".csv")]
    if len(lists) != 1:
        raise AssertionError("set list files: %s" % lists)
    rows = read_csv_rows(os.path.join(folder, lists[0]))
    log("set list after the kill: %s" % rows)
    if rows[0][:4] != ["Start", "Since first", "Deck", "Title"] or \
            sorted(r[3] for r in rows[1:]) != sorted(row["title"] for row in playlist[:4]):
        raise AssertionError("the set list does not hold the four tracks: %s" % rows)
    await asyncio.sleep(1.0)
    show.start_app()
    ready = ("overlayPage.state.decks.every(d => d.title && d.state === 'playing' &&"
             " typeof overlayPage.waveforms[d.waveform] === 'object')")
    await browser.wait_for(ready, 90, "the decks again after the program's restart")
    log("the page shows the decks again after the restart")


def scenario(show):
    playlist = show.dump_tracks(5)
    port = free_tcp_port()
    feed_port = free_udp_port()
    # The set list with its shortest minimum (5 s), so that all four tracks enter during the run.
    show.write_settings(port=feed_port, overlayEnabled=True, overlayPort=port, syphonSpoutEnabled=False,
                        setListEnabled=True, setListMinSeconds=5)
    show.start_app()
    # The first four tracks stay loaded and play on; no pauses (one far beyond the run).
    show.start_simulator(feed_port, ["--quiet", "--seed", "5", "--load-every", "0", "--pitch-range", "0",
                                     "--pause", "1:900-901"])
    wait_until(show.cache_complete, 90, "the four waveforms in the cache")
    show.click_live(2)

    async def run():
        browser = await browse(show, port, playlist)
        try:
            await glyphs(show, browser)
            await fallbacks(browser)
            await stale(show, browser)
            await restart_by_settings(show, browser, port)
            await reconnect(show, browser, playlist)
        finally:
            browser.stop()

    asyncio.run(run())


if __name__ == "__main__":
    sys.exit(harness.run_scenarios({"browser": scenario}, sys.argv))
