"""The overlay server against real clients: urllib for HTTP, Python's websockets for the
WebSocket, raw sockets for what no polite client sends. The server runs inside
overlay_test_host (the real OverlayService with scripted decks and real cache files).

The whole test runs in a network namespace of its own (it re-executes itself under
`unshare -n`): loopback up, plus a second address on loopback (198.51.100.7, a documentation
address) that stands for the venue's network, so that the key, Host and Origin rules and a
listen on 0.0.0.0 are tried without reaching any real network. 192.0.2.1 is an address that is
not on this machine (binding it fails; nothing is sent to it).

usage: overlay_server_test.py <overlay_test_host> [scenario ...]"""

import asyncio
import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

import websockets

VENUE = "198.51.100.7"
ELSEWHERE = "192.0.2.1"
KEY = "5f0c2a1e9b7d4c3a8e6f1b2d3c4a5e6f"

if os.environ.get("ZV_OVERLAY_NETNS") != "1":
    os.environ["ZV_OVERLAY_NETNS"] = "1"
    script = "ip link set lo up && ip addr add %s/32 dev lo && exec \"$0\" \"$@\"" % VENUE
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable] + sys.argv)


def free_tcp_port(address="127.0.0.1"):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


class Host:
    """overlay_test_host with a temporary HOME; its status lines are collected."""

    def __init__(self, binary):
        self.home = tempfile.TemporaryDirectory(prefix="zv-overlay-")
        env = dict(os.environ, HOME=self.home.name)
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env, bufsize=1)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\n"))

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()

    def status(self):
        statuses = [l[7:] for l in self.lines if l.startswith("status ")]
        return statuses[-1] if statuses else ""

    def wait_status(self, prefix, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.status().startswith(prefix):
                return self.status()
            time.sleep(0.05)
        raise AssertionError("status %r, expected %r..." % (self.status(), prefix))

    def serve(self, listen, port, key="-"):
        self.send("config %s %d %s" % (listen, port, key))
        deadline = time.monotonic() + 20
        while not (self.status().startswith("Serving") and (":%d/" % port) in self.status()):
            if time.monotonic() > deadline:
                raise AssertionError("status %r, expected serving on port %d" % (self.status(), port))
            time.sleep(0.05)
        return self.status()

    def stats(self):
        count = len(self.lines)
        self.send("stats")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            for line in self.lines[count:]:
                if line.startswith("stats "):
                    return tuple(map(int, line.split()[1:]))
            time.sleep(0.02)
        raise AssertionError("no stats")

    def rss_kib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])

    def close(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=15)
        except Exception:
            self.proc.kill()
        self.home.cleanup()


def get(url, headers=None, timeout=10):
    """(status, headers, body) of a GET; error statuses are answers too."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return r.status, r.headers, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read()


def raw(address, port, data, timeout=10):
    """Sends bytes as they are and returns everything the server answers until it closes."""
    with socket.create_connection((address, port), timeout=timeout) as s:
        s.sendall(data)
        answer = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return answer


def status_of(answer):
    try:
        return int(answer.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return None


async def ws_messages(url, seconds, origin, count=None):
    """The messages of one WebSocket connection during `seconds` (or until `count`)."""
    messages = []
    async with websockets.connect(url, origin=origin, max_size=2 ** 24) as ws:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and (count is None or len(messages) < count):
            try:
                text = await asyncio.wait_for(ws.recv(), timeout=max(0.01, deadline - time.monotonic()))
            except asyncio.TimeoutError:
                break
            messages.append(json.loads(text))
    return messages


def check(condition, text):
    if not condition:
        raise AssertionError(text)


# ---------------------------------------------------------------------------------------------
def scenario_http(host):
    port = free_tcp_port()
    check(host.serve("127.0.0.1", port) == "Serving http://127.0.0.1:%d/overlay" % port, host.status())
    base = "http://127.0.0.1:%d" % port

    status, headers, body = get(base + "/overlay?show=now,decks")
    check(status == 200 and b"<canvas" not in body and b"/overlay/connection.js" in body, body[:200])
    check(headers["Content-Type"].startswith("text/html"), headers)
    for path in ("/overlay", "/overlay/motion.js", "/api/state", "/nothing", "/overlay/nothing.js"):
        _, headers, _ = get(base + path)
        check("default-src 'self'" in (headers["Content-Security-Policy"] or ""), (path, headers))
        check(headers["X-Content-Type-Options"] == "nosniff", headers)
    for name in ("motion.js", "draw.js", "connection.js", "overlay.css"):
        status, _, body = get(base + "/overlay/" + name)
        check(status == 200 and len(body) > 200, name)

    status, headers, body = get(base + "/api/state")
    check(status == 200 and headers["Content-Type"] == "application/json", headers)
    check(b"<" not in body, "raw markup in the JSON")
    state = json.loads(body)
    titles = [d["title"] for d in state["decks"]]
    check(titles[0] == "First track" and titles[2].startswith("\u65e5\u672c\u8a9e"), titles)
    check(titles[3].startswith("<script>"), titles)
    check(all(d["state"] == "playing" for d in state["decks"]), state["decks"])
    check(state["live"] == 1 and state["setList"] == [], state)

    wave = base + "/api/waveform/" + md5("First track")
    status, headers, body = get(wave)
    check(status == 200 and body[:4] == b"ZVW1", (status, body[:8]))
    count = int.from_bytes(body[4:8], "little")
    check(count == 240 * 150 and len(body) == 8 + 5 * count, count)
    check(tuple(body[8 + 2:8 + 5]) == (255, 64, 64), tuple(body[8:13]))  # deck 1's colour
    check(headers["ETag"] and "max-age" in headers["Cache-Control"], headers)
    status, _, body = get(wave, {"If-None-Match": headers["ETag"]})
    check(status == 304 and body == b"", status)

    for path in ("/api/waveform/" + md5("A track on no deck"),   # cached nowhere, loaded nowhere
                 "/api/waveform/" + md5("First track").upper(),
                 "/api/waveform/" + md5("First track")[:31],
                 "/api/waveform/" + md5("First track") + "0"):
        check(get(base + path)[0] == 404, path)

    # A track loaded now whose waveform is not cached: 404 until it is.
    host.send("title 2 Replaced track")
    deadline = time.monotonic() + 10
    while json.loads(get(base + "/api/state")[2])["decks"][1]["title"] != "Replaced track":
        check(time.monotonic() < deadline, "title change not seen")
        time.sleep(0.05)
    check(get(base + "/api/waveform/" + md5("Second track"))[0] == 404, "old track still served")
    check(get(base + "/api/waveform/" + md5("Replaced track"))[0] == 200, "new track not served")

    # A waveform the cache could not store (full or read-only disk) is drawn by the booth from
    # memory: the page gets it from there too.
    host.send("unstored 3 Kept in memory")
    deadline = time.monotonic() + 10
    while json.loads(get(base + "/api/state")[2])["decks"][2]["title"] != "Kept in memory":
        check(time.monotonic() < deadline, "title change not seen")
        time.sleep(0.05)
    status, _, body = get(base + "/api/waveform/" + md5("Kept in memory"))
    check(status == 200 and body[:4] == b"ZVW1", "a waveform held in memory: %s" % status)


def scenario_bad_input(host):
    port = free_tcp_port()
    host.serve("127.0.0.1", port)
    base = "http://127.0.0.1:%d" % port
    hostline = b"Host: 127.0.0.1:%d\r\n" % port
    rss_before = host.rss_kib()

    for method in (b"POST", b"PUT", b"DELETE", b"OPTIONS", b"HEAD", b"PATCH", b"CONNECT", b"PROPFIND"):
        answer = raw("127.0.0.1", port, method + b" /api/state HTTP/1.1\r\n" + hostline +
                     b"Content-Length: 0\r\n\r\n")
        check(status_of(answer) == 405 and b"Allow: GET" in answer, (method, answer[:80]))
    # Methods civetweb does not know at all it refuses itself, before any handler.
    for method in (b"TRACE", b"FOO"):
        answer = raw("127.0.0.1", port, method + b" /api/state HTTP/1.1\r\n" + hostline + b"\r\n")
        check(status_of(answer) in (400, 405), (method, answer[:80]))
        check(b"default-src 'self'" in answer, "civetweb's own reply without the policy")

    secrets = (b"root:", b"ipAddress", b"listenMulticast")
    for path in (b"/../../../../etc/passwd", b"/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                 b"/overlay/../../etc/passwd", b"/overlay/..%2f..%2f..%2fetc%2fpasswd",
                 b"/overlay/%2e%2e/%2e%2e/.config/ZorvaneViewer/settings_lite.json",
                 b"/api/waveform/..%2f..%2fsettings_lite.json", b"/api/../overlay",
                 b"/overlay%00.js", b"/api/waveform/%30123456789abcdef0123456789abcdef",
                 b"//etc/passwd", b"/overlay/./motion.js", b"/overlay\\..\\..\\etc\\passwd"):
        answer = raw("127.0.0.1", port, b"GET " + path + b" HTTP/1.1\r\n" + hostline + b"\r\n")
        check(status_of(answer) in (400, 404), (path, answer[:80]))
        check(not any(s in answer for s in secrets), path)

    for junk in (b"GARBAGE\r\n\r\n", b"GET\r\n\r\n", b"\x00\xff\x01\x02\r\n\r\n",
                 b"GET / HTTP/9.9\r\n\r\n", b"GET /overlay HTTP/1.1\r\nHost: \r\n\r\n"):
        answer = raw("127.0.0.1", port, junk)
        check(answer == b"" or status_of(answer) in (400, 403, 404, 405, 505), (junk, answer[:80]))

    big = b"GET /api/state HTTP/1.1\r\n" + hostline + b"X-Filler: " + b"a" * 20000 + b"\r\n\r\n"
    answer = raw("127.0.0.1", port, big)
    check(answer == b"" or status_of(answer) in (400, 413, 431), answer[:80])
    # More headers than civetweb keeps (64), within the size limit: answered either way.
    many = b"GET /api/state HTTP/1.1\r\n" + hostline + b"".join(
        b"X-H%d: v\r\n" % i for i in range(200)) + b"\r\n"
    answer = raw("127.0.0.1", port, many)
    check(status_of(answer) in (200, 400, 413, 431), answer[:80])

    # A client that opens a WebSocket and never reads, with a tiny receive buffer, while
    # a well-behaved client goes on receiving at the full rate.
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    stalled.connect(("127.0.0.1", port))
    stalled.sendall(b"GET /ws HTTP/1.1\r\n" + hostline + b"Upgrade: websocket\r\nConnection: Upgrade\r\n"
                    b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                    b"Origin: http://127.0.0.1:%d\r\n\r\n" % port)
    time.sleep(1.0)

    # 200 connection attempts at once, each asking for the state.
    results = []

    def one():
        try:
            results.append(get(base + "/api/state", timeout=30)[0])
        except Exception as e:  # noqa: BLE001 (a refused or reset connection is an answer too)
            results.append(type(e).__name__)

    threads = [threading.Thread(target=one) for _ in range(200)]
    for t in threads:
        t.start()
    messages = asyncio.run(ws_messages("ws://127.0.0.1:%d/ws" % port, 3.0, "http://127.0.0.1:%d" % port))
    for t in threads:
        t.join()
    answered = results.count(200)
    print("200 attempts at once: %d answered 200, others %s" % (
        answered, sorted(set(r for r in results if r != 200), key=str)))
    check(answered >= 150, results)
    motion = [m for m in messages if m["type"] == "motion"]
    print("well-behaved client beside the stalled one: %d messages in 3 s" % len(messages))
    check(messages and messages[0]["type"] == "state", "no state first")
    check(len(motion) >= 30, "the stalled client held the others up: %d" % len(motion))

    # The server still answers, the booth's tick was never held by a client, memory is bounded.
    check(get(base + "/api/state")[0] == 200, "no answer after the flood")
    ticks, longest, late, _ = host.stats()
    rss_after = host.rss_kib()
    print("tick: %d ticks, longest publish %d us, %d late; RSS %d -> %d KiB" % (
        ticks, longest, late, rss_before, rss_after))
    check(longest < 1000000, "publishing waited for a client")  # a wait would be seconds
    check(rss_after - rss_before < 64 * 1024, "memory grew by %d KiB" % (rss_after - rss_before))

    # Large messages fill the stalled client's buffers: its writer times out and the server
    # drops it, while the well-behaved client goes on.
    host.send("noise on")
    messages = asyncio.run(ws_messages("ws://127.0.0.1:%d/ws" % port, 3.0, "http://127.0.0.1:%d" % port))
    check(len(messages) >= 20, "the stalled client held the others up: %d" % len(messages))
    deadline = time.monotonic() + 30
    while host.stats()[3] > 0:
        check(time.monotonic() < deadline, "the stalled client was never dropped")
        time.sleep(0.5)
    host.send("noise off")
    print("the stalled client was dropped")
    stalled.close()


def scenario_ws(host):
    port = free_tcp_port()
    host.serve("127.0.0.1", port)
    url = "ws://127.0.0.1:%d/ws" % port
    origin = "http://127.0.0.1:%d" % port

    messages = asyncio.run(ws_messages(url, 2.0, origin))
    check(messages[0]["type"] == "state" and messages[0]["decks"][0]["title"] == "First track", messages[0])
    motion = [m for m in messages[1:] if m["type"] == "motion"]
    print("WebSocket: %d messages in 2 s" % len(messages))
    check(35 <= len(motion) <= 62, len(motion))  # up to 30 a second
    stamps = [m["serverMicros"] for m in messages]
    check(stamps == sorted(stamps), "server time went back")
    check(all("title" not in d for m in motion for d in m["decks"]), "texts in motion messages")

    async def title_change():
        async with websockets.connect(url, origin=origin) as ws:
            first = json.loads(await ws.recv())
            check(first["type"] == "state", first)
            host.send("title 3 Brand new")
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                m = json.loads(await asyncio.wait_for(ws.recv(), 10))
                if m["type"] == "state":
                    return m
            raise AssertionError("no state after the title change")

    state = asyncio.run(title_change())
    check(state["decks"][2]["title"] == "Brand new", state["decks"][2])
    check(state["version"] > messages[0]["version"], "version did not change")

    # A client that sends no Origin is no browser (a show controller, a script): admitted.
    check(asyncio.run(ws_messages(url, 2.0, None, count=1))[0]["type"] == "state", "no Origin")
    for bad_origin in ("null", "http://evil.example", "http://localhost:%d" % port):
        try:
            asyncio.run(ws_messages(url, 1.0, bad_origin, count=1))
            raise AssertionError("WebSocket with Origin %r admitted" % bad_origin)
        except websockets.exceptions.InvalidStatusCode as e:
            check(e.status_code == 403, (bad_origin, e.status_code))


def scenario_restart(host):
    first, second = free_tcp_port(), free_tcp_port()
    host.serve("127.0.0.1", first)

    async def follow():
        async with websockets.connect("ws://127.0.0.1:%d/ws" % first,
                                      origin="http://127.0.0.1:%d" % first) as ws:
            await ws.recv()
            host.send("config 127.0.0.1 %d -" % second)
            try:
                while True:
                    await asyncio.wait_for(ws.recv(), 15)
            except websockets.exceptions.ConnectionClosed:
                return True
            except asyncio.TimeoutError:
                return False

    check(asyncio.run(follow()), "the old server kept its client")
    host.wait_status("Serving http://127.0.0.1:%d/" % second)
    check(get("http://127.0.0.1:%d/api/state" % second)[0] == 200, "new port")
    try:
        get("http://127.0.0.1:%d/api/state" % first, timeout=3)
        raise AssertionError("old port still served")
    except (urllib.error.URLError, ConnectionError):
        pass

    # A port that is taken: reported, tried again every few seconds, served once free.
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    host.send("config 127.0.0.1 %d -" % port)
    check(host.wait_status("Cannot serve") == "Cannot serve on 127.0.0.1:%d: port taken" % port,
          host.status())
    taken.close()
    host.wait_status("Serving http://127.0.0.1:%d/" % port, timeout=20)

    host.send("config %s %d %s" % (ELSEWHERE, port, KEY))
    check(host.wait_status("Cannot serve") ==
          "Cannot serve on %s:%d: address not on this machine" % (ELSEWHERE, port), host.status())
    host.send("config off 0 -")
    host.wait_status("", timeout=10)


def scenario_venue(host):
    port = free_tcp_port(VENUE)
    status = host.serve(VENUE, port, KEY)
    check(status == "Serving http://%s:%d/overlay?key=%s" % (VENUE, port, KEY), status)
    base = "http://%s:%d" % (VENUE, port)

    check(get(base + "/overlay?key=" + KEY)[0] == 200, "with the key")
    check(get(base + "/overlay")[0] == 403, "without the key")
    check(get(base + "/overlay?key=" + KEY[:-1] + "0")[0] == 403, "a wrong key")
    check(get(base + "/api/state")[0] == 403, "state without the key")
    check(get(base + "/api/state?key=" + KEY)[0] == 200, "state with the key")
    check(get(base + "/overlay/motion.js")[0] == 200, "the scripts are the same for everyone")
    # DNS rebinding: a name that resolves to this machine, but is not its name.
    check(get(base + "/api/state?key=" + KEY, {"Host": "rebound.example:%d" % port})[0] == 403, "Host")
    # Not listening on loopback.
    try:
        get("http://127.0.0.1:%d/api/state?key=%s" % (port, KEY), timeout=3)
        raise AssertionError("answered on loopback")
    except (urllib.error.URLError, ConnectionError):
        pass

    url = "ws://%s:%d/ws?key=%s" % (VENUE, port, KEY)
    check(asyncio.run(ws_messages(url, 2.0, "http://%s:%d" % (VENUE, port), count=1))[0]["type"] == "state",
          "WebSocket with the key")
    for target, origin in ((url, "null"), ("ws://%s:%d/ws" % (VENUE, port), "http://%s:%d" % (VENUE, port))):
        try:
            asyncio.run(ws_messages(target, 1.0, origin, count=1))
            raise AssertionError("admitted: %s %s" % (target, origin))
        except websockets.exceptions.InvalidStatusCode as e:
            check(e.status_code == 403, e.status_code)

    # At most 4 connections at once from one address beyond loopback.
    async def five():
        origin = "http://%s:%d" % (VENUE, port)
        sockets = []
        refused = 0
        for _ in range(5):
            try:
                sockets.append(await websockets.connect(url, origin=origin))
            except websockets.exceptions.InvalidStatusCode as e:
                check(e.status_code == 503, e.status_code)
                refused += 1
        for s in sockets:
            await s.close()
        return len(sockets), refused

    counts = asyncio.run(five())
    check(counts == (4, 1), "per-address limit: %s admitted, %s refused" % counts)

    # Beyond loopback a client without Origin passes on the key and Host alone.
    check(asyncio.run(ws_messages(url, 2.0, None, count=1))[0]["type"] == "state", "no Origin, key")
    try:
        asyncio.run(ws_messages("ws://%s:%d/ws" % (VENUE, port), 1.0, None, count=1))
        raise AssertionError("no Origin and no key admitted")
    except websockets.exceptions.InvalidStatusCode as e:
        check(e.status_code == 403, e.status_code)

    # Listening on every address of this namespace: both addresses answer with the key; this
    # computer's own clients (a loopback peer) need none, the guests do.
    port = free_tcp_port()
    host.serve("0.0.0.0", port, KEY)
    for address in (VENUE, "127.0.0.1"):
        check(get("http://%s:%d/api/state?key=%s" % (address, port, KEY))[0] == 200, address)
    check(get("http://127.0.0.1:%d/api/state" % port)[0] == 200, "loopback without the key")
    check(get("http://127.0.0.1:%d/api/state" % port, {"Host": "rebound.example:%d" % port})[0] == 403,
          "loopback, another Host")
    check(get("http://%s:%d/api/state" % (VENUE, port))[0] == 403, "venue without the key")

    # A guest's 120 connections that never finish their headers hold the venue's workers, not
    # this computer's: every loopback page load is still answered within 2 s.
    stuck = []
    try:
        for _ in range(120):
            s = socket.create_connection((VENUE, port), timeout=5)
            s.sendall(b"GET /overlay?key=" + KEY.encode() + b" HTTP/1.1\r\nHost: " + VENUE.encode() + b"\r\n")
            stuck.append(s)
        answered = 0
        for _ in range(7):
            try:
                if get("http://127.0.0.1:%d/overlay" % port, timeout=2)[0] == 200:
                    answered += 1
            except OSError:
                pass
        print("loopback page loads answered with 120 stuck venue connections: %d of 7" % answered)
        check(answered == 7, "%d of 7 loopback page loads answered" % answered)
    finally:
        for s in stuck:
            s.close()

    # The laptop joins another network after the server started: its new address answers.
    joined = "198.51.100.9"
    subprocess.run(["ip", "addr", "add", joined + "/32", "dev", "lo"], check=True)
    # (The server on the new address starts within a few seconds.)
    def answers_there():
        try:
            return get("http://%s:%d/api/state?key=%s" % (joined, port, KEY), timeout=2)[0] == 200
        except OSError:
            return False
    deadline = time.monotonic() + 15
    while not answers_there():
        check(time.monotonic() < deadline, "a new address")
        time.sleep(0.3)
    # ... and the address it had goes: the URL shown names the one it has now.
    subprocess.run(["ip", "addr", "del", VENUE + "/32", "dev", "lo"], check=True)
    try:
        host.wait_status("Serving http://%s:%d/overlay?key=%s" % (joined, port, KEY), 15)
    finally:
        subprocess.run(["ip", "addr", "add", VENUE + "/32", "dev", "lo"], check=True)


SCENARIOS = {"http": scenario_http, "bad_input": scenario_bad_input, "ws": scenario_ws,
             "restart": scenario_restart, "venue": scenario_venue}


def main():
    binary = sys.argv[1]
    names = sys.argv[2:] or list(SCENARIOS)
    failed = []
    for name in names:
        host = Host(binary)
        started = time.monotonic()
        try:
            SCENARIOS[name](host)
            print("PASS %s (%.1f s)" % (name, time.monotonic() - started), flush=True)
        except Exception as e:  # noqa: BLE001
            print("FAIL %s: %s" % (name, e), flush=True)
            failed.append(name)
        finally:
            host.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
