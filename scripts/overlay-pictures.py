#!/usr/bin/python3
"""The README's pictures of the overlay page's themes: the page in headless Chromium (served by
overlay_test_host: the real server with scripted decks), each theme composited over a bright and
a dark background, side by side.

usage: scripts/overlay-pictures.py <overlay_test_host> <output folder>
Needs chromium, python3-websockets and ImageMagick. Serves on 127.0.0.1 only."""

import asyncio
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

WIDTH, HEIGHT = 1280, 720
TITLES = ["Midnight Circuit", "Caf\u00e9 del R\u00edo", "\u039c\u03ad\u03bb\u03b9\u03c3\u03c3\u03b1",
          "\u6771\u4eac Drift"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.2)
    raise SystemExit("timed out")


async def shoot(url, png, root):
    port = free_port()
    chromium = subprocess.Popen(
        ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
         "--user-data-dir=" + tempfile.mkdtemp(dir=root), "--remote-debugging-address=127.0.0.1",
         "--remote-debugging-port=%d" % port, "--window-size=%d,%d" % (WIDTH, HEIGHT), url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def target():
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=2) as r:
                    pages = [t for t in json.load(r) if t["type"] == "page" and t["url"] == url]
                    return pages[0]["webSocketDebuggerUrl"] if pages else None
            except OSError:
                return None

        async with websockets.connect(wait_until(target, 60), max_size=2 ** 26) as ws:
            ids = iter(range(1, 1000))

            async def call(method, **params):
                n = next(ids)
                await ws.send(json.dumps({"id": n, "method": method, "params": params}))
                while True:
                    reply = json.loads(await ws.recv())
                    if reply.get("id") == n:
                        return reply.get("result", {})

            await call("Emulation.setDefaultBackgroundColorOverride", color={"r": 0, "g": 0, "b": 0, "a": 0})
            await call("Emulation.setDeviceMetricsOverride", width=WIDTH, height=HEIGHT, deviceScaleFactor=1,
                       mobile=False)
            ready = ("window.overlayPage && overlayPage.state && overlayPage.state.setList.length > 0 &&"
                     " overlayPage.state.decks.every(d => typeof overlayPage.waveforms[d.waveform] === 'object')")
            for _ in range(300):
                value = await call("Runtime.evaluate", expression=ready, returnByValue=True)
                if value.get("result", {}).get("value"):
                    break
                await asyncio.sleep(0.2)
            await asyncio.sleep(1.0)
            shot = await call("Page.captureScreenshot", format="png")
            with open(png, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
    finally:
        chromium.terminate()
        chromium.wait()


def main():
    host_binary, out = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="zv-pictures-")
    env = dict(os.environ, HOME=root)
    host = subprocess.Popen([host_binary], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True, env=env)
    port = free_port()
    for deck, title in enumerate(TITLES, 1):
        host.stdin.write("title %d %s\n" % (deck, title))
    for deck, title in ((3, "Opening"), (1, TITLES[0]), (2, TITLES[1])):
        host.stdin.write("entry %d %s\n" % (deck, title))
        host.stdin.flush()
        time.sleep(1.1)
    host.stdin.write("config 127.0.0.1 %d -\n" % port)
    host.stdin.flush()
    try:
        for theme in ("dark", "light"):
            page = os.path.join(root, theme + ".png")
            asyncio.run(shoot("http://127.0.0.1:%d/overlay?theme=%s" % (port, theme), page, root))
            halves = []
            for name, colours in (("bright", "#fffbe6-#ffd27a"), ("dark", "#0c0c18-#2a2a40")):
                composite = os.path.join(root, "%s-%s.png" % (theme, name))
                subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "gradient:" + colours, page,
                                "-composite", "-resize", "50%", composite], check=True)
                halves.append(composite)
            subprocess.run(["convert"] + halves + ["+append", os.path.join(out, "overlay-theme-%s.png" % theme)],
                           check=True)
    finally:
        host.stdin.write("quit\n")
        host.stdin.flush()
        host.wait(15)


if __name__ == "__main__":
    main()
