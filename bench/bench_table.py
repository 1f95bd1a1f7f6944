#!/usr/bin/python3
"""Reads the raw outputs scripts/bench.sh left in a folder and prints the markdown table: one row
per measurement, each against a reference measured in the same run.

    bench_table.py <raw folder> <whole-program seconds>
"""
import datetime
import json
import os
import re
import subprocess
import sys

raw = sys.argv[1]
whole_seconds = sys.argv[2] if len(sys.argv) > 2 else "20"


def read(name):
    path = os.path.join(raw, name)
    return open(path).read() if os.path.exists(path) else ""


def medians(name):
    """Median real time per benchmark in nanoseconds (or the single run when not repeated)."""
    path = os.path.join(raw, name)
    if not os.path.exists(path):
        return {}
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    result = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        key = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate" or key not in result:
            result[key] = b["real_time"] * scale[b.get("time_unit", "ns")]
    return result


def machine():
    model = "unknown CPU"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    cores = os.cpu_count()
    mem_kib = 0
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal:"):
            mem_kib = int(line.split()[1])
    return "%s, %d cores (nproc), %.0f GiB memory" % (model, cores, mem_kib / 1024 / 1024)


def fmt_ns(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e5:
        return "%.0f µs" % (ns / 1e3)
    if ns >= 1e3:
        return "%.2f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def fmt_us(us):
    return "%.2f ms" % (us / 1000) if us >= 1000 else "%.0f µs" % us


def verdict(ok):
    return "yes" if ok else "**no**"


rows = []
missing = []

# MessagePack decode
dec = medians("decode.json")
body_bytes = re.findall(r"\((\d+) bytes\)", read("decode.txt"))
if "BM_Ours/0" in dec and "BM_MsgpackC/0" in dec:
    r = dec["BM_Ours/0"] / dec["BM_MsgpackC/0"]
    rows.append(("MessagePack decode, deck-state body (%s bytes, 11 keys)" % (body_bytes[0] if body_bytes else "?"),
                 fmt_ns(dec["BM_Ours/0"]), "msgpack-c `msgpack::unpack`: " + fmt_ns(dec["BM_MsgpackC/0"]),
                 "%.2fx" % r, "≤ 1.5x", verdict(r <= 1.5)))
else:
    missing.append("decode")
if "BM_Ours/1" in dec and "BM_MsgpackC/1" in dec:
    r = dec["BM_Ours/1"] / dec["BM_MsgpackC/1"]
    rows.append(("MessagePack decode, waveform chunk (%s bytes, 8 KB bin)" % (body_bytes[1] if len(body_bytes) > 1 else "?"),
                 fmt_ns(dec["BM_Ours/1"]), "msgpack-c `msgpack::unpack`: " + fmt_ns(dec["BM_MsgpackC/1"]),
                 "%.2fx" % r, "—", "—"))
if "BM_DispatchDeckState" in dec and "BM_MsgpackC/0" in dec:
    r = dec["BM_DispatchDeckState"] / dec["BM_MsgpackC/0"]
    rows.append(("Deck-state datagram, decode + read the 11 keys into a record",
                 fmt_ns(dec["BM_DispatchDeckState"]), "msgpack-c `msgpack::unpack` (decode only): " + fmt_ns(dec["BM_MsgpackC/0"]),
                 "%.2fx" % r, "—", "—"))

# Waveform file load
wf = medians("waveform.json")
wf_file = re.search(r"File: (\d+) points, S = (\d+), (\d+) bytes", read("waveform.txt"))
wf_desc = "%.1f MB file" % (int(wf_file.group(3)) / 1e6) if wf_file else "10-min file"
if "BM_PlainRead" in wf:
    for key, label, target in (("BM_LoadGeometryFresh", "fresh geometry", "≤ 2x"),
                               ("BM_LoadGeometryReused", "reused geometry", "≤ 2x")):
        if key in wf:
            r = wf[key] / wf["BM_PlainRead"]
            rows.append(("Waveform file load into vertex geometry, %s (%s)" % (label, wf_desc),
                         fmt_ns(wf[key]), "plain read of the same file: " + fmt_ns(wf["BM_PlainRead"]),
                         "%.1fx" % r, target, verdict(r <= 2.0)))
else:
    missing.append("waveform")

# Receiver intake
intake = re.search(r"receiver (\d+) datagrams/s, bare loop (\d+) datagrams/s", read("intake.txt"))
intake_rss = re.search(r"resident memory: (\d+) kB before the flood, (\d+) kB after [\d.]+ s, (\d+) kB after another",
                       read("intake.txt"))
if intake:
    ours, bare = int(intake.group(1)), int(intake.group(2))
    r = ours / bare if bare else 0
    note = ""
    if intake_rss:
        note = " (RSS %d → %d → %d MiB over two floods)" % tuple(int(intake_rss.group(i)) // 1024 for i in (1, 2, 3))
    rows.append(("Receiver intake, loopback flood of deck-state datagrams" + note,
                 "%d /s" % ours, "bare receive loop, same socket setup: %d /s" % bare,
                 "%.0f %%" % (100 * r), "≥ 50 %", verdict(r >= 0.5)))
else:
    missing.append("intake")

# Latency
lat = {}
for m in re.finditer(r"latency (\w+) n=(\d+) timeouts=(\d+) p50_us=([\d.]+) p99_us=([\d.]+)", read("latency.txt")):
    lat[m.group(1)] = dict(n=int(m.group(2)), timeouts=int(m.group(3)), p50=float(m.group(4)), p99=float(m.group(5)))
if "bare" in lat and "records" in lat:
    b, rec = lat["bare"], lat["records"]
    rows.append(("Datagram → deck records, p50 / p99 (real receiver thread, %d samples)" % rec["n"],
                 "%s / %s" % (fmt_us(rec["p50"]), fmt_us(rec["p99"])),
                 "bare loopback send → receive, same socket setup: %s / %s" % (fmt_us(b["p50"]), fmt_us(b["p99"])),
                 "%.2fx / %.2fx" % (rec["p50"] / b["p50"], rec["p99"] / b["p99"]), "—", "—"))
else:
    missing.append("records latency")
if "tick" in lat:
    t = lat["tick"]
    rows.append(("Datagram → update tick applied, p50 / p99 (main component on screen, %d samples%s)"
                 % (t["n"], ", %d timed out" % t["timeouts"] if t["timeouts"] else ""),
                 "%s / %s" % (fmt_us(t["p50"]), fmt_us(t["p99"])),
                 "tick period 14 ms (a send waits on average half a tick)",
                 "%.2f / %.2f ticks" % (t["p50"] / 14000, t["p99"] / 14000), "—", "—"))
else:
    missing.append("tick latency")

# Whole program: the phases of scripts/measure-waveforms.sh, one after the other in one run
def parse_phases(text):
    phases = {}
    for block in re.split(r"^== phase ", text, flags=re.M)[1:]:
        name = block.split(None, 1)[0]
        rate = re.match(r"\S+ \(feed: ([\d.]+) deck states", block)
        p = {"name": name, "rate": rate.group(1) if rate else None}
        head = re.search(r"Whole main component: (\w+) renderer, (\d) views loaded, ([^,]+), ([\d.]+) s measured", block)
        if not head:
            continue
        p["renderer"], p["loaded"], p["reader"], p["seconds"] = head.group(1), int(head.group(2)), head.group(3), head.group(4)
        p["fps"] = {m.group(1): float(m.group(2))
                    for m in re.finditer(r"^\s+(view \d|compositor|published)\s+([\d.]+) frames/s", block, re.M)}
        received = re.search(r"^\s+received\s+([\d.]+) frames/s", block, re.M)
        p["received"] = float(received.group(1)) if received else None
        cpu = re.search(r"^\s+CPU\s+([\d.]+) % of one core", block, re.M)
        p["cpu"] = float(cpu.group(1)) if cpu else None
        split = re.search(r"split\s+llvmpipe ([\d.]+) %, GL render threads ([\d.]+) %, rest (-?[\d.]+) %", block)
        p["split"] = tuple(float(split.group(i)) for i in (1, 2, 3)) if split else None
        rss = re.search(r"RSS\s+(\d+) MiB before, (\d+) MiB peak, (\d+) MiB after", block)
        p["rss"] = tuple(int(rss.group(i)) for i in (1, 2, 3)) if rss else None
        p["outside"] = {m.group(1): float(m.group(2))
                        for m in re.finditer(r"^\s+outside\s+(\w+) ([\d.]+) % of one core", block, re.M)}
        load = re.search(r"load average ([\d.]+ [\d.]+ [\d.]+)", block)
        p["load"] = load.group(1) if load else "?"
        render = re.search(r"render\s+views ([\d.]+)/([\d.]+)/([\d.]+)/([\d.]+) %, compositor ([\d.]+) %", block)
        p["render"] = tuple(float(render.group(i)) for i in range(1, 6)) if render else None
        pub = re.search(r"publisher\s+([\d.]+) %.*message thread \(tick\) ([\d.]+) %", block)
        p["publisher"], p["tick"] = (float(pub.group(1)), float(pub.group(2))) if pub else (None, None)
        phases[name] = p
    return phases


def fps_text(p):
    f = p["fps"]
    views = "/".join("%.0f" % f[k] for k in ("view 1", "view 2", "view 3", "view 4") if k in f)
    text = "views %s, published %.0f" % (views, f.get("published", 0))
    if p["received"] is not None:
        text += " (the reader received %.0f)" % p["received"]
    return text


def delivered(p):
    """Frames per second of every view and of the published frame (the compositor's drawn frames
    are left out: with nothing changed it rightly draws none while the frame is sent again)."""
    return [v for k, v in p["fps"].items() if k != "compositor"]


def cpu_text(p):
    text = "%.2f cores" % (p["cpu"] / 100)
    if p["split"]:
        text += " (llvmpipe %.2f, GL render threads %.2f, rest %.2f)" % tuple(x / 100 for x in p["split"])
    if p.get("render"):
        r = p["render"]
        text += "; render calls by thread CPU clock: views %.2f, compositor %.2f" % (sum(r[:4]) / 100, r[4] / 100)
    if p.get("publisher") is not None:
        text += "; publisher %.2f, message thread (tick) %.2f" % (p["publisher"] / 100, p["tick"] / 100)
    slowest = min(delivered(p)) if p["fps"] else 0
    if slowest > 0:
        # What one frame of everything costs: four views and the published frame.
        text += "; %.1f ms of CPU per frame" % (10 * p["cpu"] / slowest)
    return text


def with_x_server(p):
    """At display scale 2 the X server moves four times the pixels of every frame presented: its
    CPU is part of what drawing costs."""
    x = p["outside"].get("xvfb", 0)
    return "X server (Xvfb) %.2f cores, program and X server %.2f cores" % (x / 100, (p["cpu"] + x) / 100)


def outside_text(p):
    o = p["outside"]
    names = (("xvfb", "Xvfb"), ("reader", "reader"), ("feed", "feed"))
    return ", ".join("%s %.0f %%" % (label, o[k]) for k, label in names if k in o)


phases = parse_phases(read("whole.txt"))
lines, new, idle = phases.get("legacy"), phases.get("painted"), phases.get("idle")
# The reference: the painted renderer as it was before its rings, when the run measured it;
# else the old renderer (GL lines).
old = phases.get("repaint") or lines
old_name = "painted renderer repainting everything" if phases.get("repaint") else "old renderer (GL lines)"
if old and new and old["fps"] and new["fps"]:
    lo_new, lo_old = min(delivered(new)), min(delivered(old))
    highest = max(max(new["fps"].values()), max(old["fps"].values()))
    reader_note = "" if new["reader"] == old["reader"] == "reader connected" else "; reader: new %s, old %s" % (new["reader"], old["reader"])
    feed = " at %s deck states/s each" % new["rate"] if new["rate"] else ""
    rows.append(("Whole program, four decks playing%s (%d/%d views loaded), frame reader connected, %s s per renderer: "
                 "frames/s delivered per view and published%s" % (feed, new["loaded"], old["loaded"], new["seconds"], reader_note),
                 "new renderer: " + fps_text(new), old_name + ": " + fps_text(old),
                 "%.2fx (lowest %.0f / %.0f)" % (lo_new / lo_old if lo_old else 0, lo_new, lo_old),
                 "each ≥ 55 (cap 60)", verdict(lo_new >= 55 and highest <= 60.5)))
else:
    missing.append("whole-program frames")
if old and new and old["cpu"] is not None and new["cpu"] is not None:
    rows.append(("Whole program, CPU of the program, same load (load average %s / %s during the new / old phase; "
                 "outside the program, new: %s; old: %s)" % (new["load"], old["load"], outside_text(new), outside_text(old)),
                 "new renderer: " + cpu_text(new), old_name + ": " + cpu_text(old),
                 "%.2fx" % (new["cpu"] / old["cpu"] if old["cpu"] else 0), "≤ 0.35 core (aim ≤ 0.25)",
                 verdict(new["cpu"] <= 35)))
else:
    missing.append("whole-program CPU")
if old and new and old["rss"] and new["rss"]:
    rows.append(("Whole program, resident memory, four ten-minute waveforms (start → peak → end of each phase)",
                 "new renderer: %d → %d → %d MiB" % new["rss"], old_name + ": %d → %d → %d MiB" % old["rss"],
                 "%.2fx (peak)" % (new["rss"][1] / old["rss"][1] if old["rss"][1] else 0), "≤ 260 MiB",
                 verdict(new["rss"][1] <= 260)))
else:
    missing.append("whole-program memory")
if lines and new and lines is not old and lines["cpu"] is not None and new["cpu"] is not None:
    rows.append(("Whole program, CPU of the program, same load, against the old renderer (GL lines; load average %s)" % lines["load"],
                 "new renderer: %.2f cores, %s" % (new["cpu"] / 100, fps_text(new)),
                 "old renderer (GL lines): %.2f cores, %s" % (lines["cpu"] / 100, fps_text(lines)),
                 "%.2fx" % (new["cpu"] / lines["cpu"] if lines["cpu"] else 0), "—", "—"))

# Display scale 2: the same window in logical pixels, four times its pixels drawn
s2_new, s2_old = phases.get("painted@scale2"), phases.get("repaint@scale2")
if s2_new and s2_new["cpu"] is not None and s2_new["fps"]:
    ref = s2_old if s2_old and s2_old["cpu"] is not None and s2_old["fps"] else None
    rows.append(("Whole program at display scale 2 (global scale factor 2, four times the pixels), same load "
                 "(load average %s%s): frames/s and CPU of the program"
                 % (s2_new["load"], " / %s for the reference" % ref["load"] if ref else ""),
                 "new renderer: %s; %s; %s" % (fps_text(s2_new), cpu_text(s2_new), with_x_server(s2_new)),
                 ("painted renderer repainting everything: %s; %s; %s" % (fps_text(ref), cpu_text(ref), with_x_server(ref))) if ref else "—",
                 "%.2fx CPU" % (s2_new["cpu"] / ref["cpu"]) if ref and ref["cpu"] else "—",
                 "each ≥ 55 fps, ≤ 0.5 core",
                 verdict(min(delivered(s2_new)) >= 55 and s2_new["cpu"] <= 50)))
else:
    missing.append("whole program at display scale 2")

# Zoom: the cost should hardly depend on it
zooms = [(z, phases.get(name)) for z, name in (("0.25", "painted@zoom0.25"), ("1", "painted"), ("8", "painted@zoom8"))]
if all(p and p["cpu"] is not None for _, p in zooms):
    refs = [(z, phases.get(name)) for z, name in (("0.25", "repaint@zoom0.25"), ("1", "repaint"), ("8", "repaint@zoom8"))]
    cpus = [p["cpu"] for _, p in zooms]
    ref_text = ", ".join("zoom %s %.2f cores" % (z, p["cpu"] / 100) for z, p in refs if p and p["cpu"] is not None)
    # Against zoom 1: zoom 0.25 rightly costs less (fewer frames differ), so the costliest zoom
    # over zoom 1 is what must stay small.
    at1 = zooms[1][1]["cpu"]
    rows.append(("Whole program at zoom 0.25, 1 and 8, four decks playing (load average %s): CPU of the program "
                 "and the slowest frames/s" % " / ".join(p["load"] for _, p in zooms),
                 "new renderer: " + ", ".join("zoom %s %.2f cores (%.0f fps)" % (z, p["cpu"] / 100, min(delivered(p)))
                                              for z, p in zooms),
                 ("painted renderer repainting everything: " + ref_text) if ref_text else "—",
                 "%.2fx (costliest / zoom 1)" % (max(cpus) / at1 if at1 > 0 else 0), "≤ 1.5x",
                 verdict(at1 > 0 and max(cpus) / at1 <= 1.5)))
else:
    missing.append("whole program at zoom 0.25 / 8")

if idle and idle["cpu"] is not None:
    busy = next((p for p in (new, old) if p and p["renderer"] == idle["renderer"] and p["cpu"]), None)
    ref = "the same renderer with four decks playing: %.0f %%" % busy["cpu"] if busy else "—"
    rows.append(("Whole program idle: no deck loaded (%d), no feed, no reader (%s renderer, %s s; load average %s; Xvfb %.1f %%)"
                 % (idle["loaded"], idle["renderer"], idle["seconds"], idle["load"], idle["outside"].get("xvfb", 0)),
                 "%.1f %% of one core" % idle["cpu"], ref,
                 "%.3fx" % (idle["cpu"] / busy["cpu"]) if busy else "—", "< 5 %", verdict(idle["cpu"] < 5)))
else:
    missing.append("idle CPU")

# Datagram -> published frame, as a reader of the frames sees it
for mode, label in (("paused", "deck 1 alone, holding still between jumps"),
                    ("playing", "four decks playing, deck 1 jumps")):
    m = re.search(r"latency published-%s n=(\d+) timeouts=(\d+) p50_us=([\d.]+) p99_us=([\d.]+) mean_us=[\d.]+ frames=(\d+)"
                  r"(?: published_fps=([\d.]+) renderer=(\w+))?" % mode, read("published-%s.txt" % mode))
    if m and int(m.group(1)) > 0:
        n, timeouts, p50, p99 = int(m.group(1)), int(m.group(2)), float(m.group(3)), float(m.group(4))
        rate = ""
        if m.group(6):
            fps = float(m.group(6))
            if mode == "playing":
                rate = " (%s renderer; this run published %.0f frames/s while sampling%s)" % (
                    m.group(7), fps, ", %.1f ms apart" % (1000 / fps) if fps > 0 else "")
            else:  # one jump every 200-400 ms and nothing else moving
                rate = " (%s renderer; %.1f frames/s published while sampling, about 3 jumps/s)" % (m.group(7), fps)
        rows.append(("Datagram → published frame showing it, p50 / p99, seen by a GStreamer reader (%s; %d samples%s)"
                     % (label, n, ", %d timed out after 1 s" % timeouts if timeouts else ""),
                     "%s / %s" % (fmt_us(p50), fmt_us(p99)),
                     "frame period 16.7 ms at 60 fps; update tick 14 ms" + rate,
                     "%.2f / %.2f frame periods of 60 fps" % (p50 / 16667, p99 / 16667), "—", "—"))
    else:
        missing.append("published-frame latency (%s)" % mode)

# Link beats: session beats against the Live deck's true beats (link_session_tests)
link = read("link.txt").split()
if len(link) == 3:
    n, median, p95 = int(link[0]), float(link[1]), float(link[2])
    rows.append(("Link session beats against the Live deck's true beats, median / p95 (%d beats)" % n,
                 "%.2f ms / %.2f ms" % (median, p95),
                 "half a datagram interval (16.7 ms): a beat taken at the arrival of its first datagram",
                 "%.2f / %.2f" % (median / 16.7, p95 / 16.7), "p95 ≤ 10 ms", verdict(p95 <= 10.0)))
else:
    missing.append("Link beats")

ride = read("link-ride.txt").split()
if len(ride) == 7:
    n, median, p95, tempo_median, tempo_max, low, high = (float(v) for v in ride)
    rows.append(("Link through a pitch ride of ±8 %% (%.2f–%.2f BPM, ramps over 4 s and a jump): session beats "
                 "against the deck's true beats, median / p95 (%d beats); session tempo off the deck's, median / "
                 "largest" % (low, high, n),
                 "%.2f ms / %.2f ms; %.3f / %.3f BPM" % (median, p95, tempo_median, tempo_max),
                 "steady tempo: %s" % ("%.2f ms / %.2f ms" % (float(link[1]), float(link[2])) if len(link) == 3 else "—"),
                 "%.2f / %.2f" % ((median / float(link[1]), p95 / float(link[2])) if len(link) == 3 else (0, 0)),
                 "—", "—"))
else:
    missing.append("Link through a pitch ride")

pause = read("link-pause.txt").split()
if len(pause) == 6:
    n_stop, stop_median, stop_max, n_beat, beat_median, beat_max = (float(v) for v in pause)
    rows.append(("Live deck paused (other decks playing) → Link session stopped (start/stop sync), median / largest "
                 "(%d pauses)" % n_stop,
                 "%.0f ms / %.0f ms" % (stop_median, stop_max),
                 "a silent deck counts as stopped after 250 ms",
                 "%.2f / %.2f" % (stop_median / 250, stop_max / 250), "—", "—"))
    rows.append(("Live deck paused (other decks playing) → its last beat message, median / largest (%d pauses; "
                 "negative: the last one fell before the pause)" % n_beat,
                 "%.0f ms / %.0f ms" % (beat_median, beat_max),
                 "a silent deck counts as stopped after 250 ms",
                 "%.2f / %.2f" % (beat_median / 250, beat_max / 250), "—", "—"))
else:
    missing.append("Link and beat messages after a pause")

# Timecode: LTC decoded by libltc (JACK dummy server) and Art-Net packets against the deck's true
# position; CPU of the senders
ltc = read("timecode-ltc.txt").split()
if len(ltc) == 7:
    n_s, med_s, p95_s, n_r, med_r, p95_r, dropped = ltc
    rows.append(("LTC decoded by libltc, each frame's first sample against the moment the deck reached that frame, "
                 "median / p95, 29.97 drop-frame through a JACK dummy server (%s frames at its own pace; %s dropped "
                 "cycles left out)" % (n_s, dropped),
                 "%.2f ms / %.2f ms" % (float(med_s), float(p95_s)), "one frame: 33.4 ms",
                 "%.2f / %.2f frames" % (float(med_s) / 33.37, float(p95_s) / 33.37), "p95 < 1 frame",
                 verdict(float(p95_s) < 33.37)))
    rows.append(("LTC the same, deck pitched up 6 %% (%s frames)" % n_r,
                 "%.2f ms / %.2f ms" % (float(med_r), float(p95_r)),
                 "its own pace: %.2f ms / %.2f ms" % (float(med_s), float(p95_s)),
                 "%.2f / %.2f frames" % (float(med_r) / 31.48, float(p95_r) / 31.48), "p95 < 1 frame",
                 verdict(float(p95_r) < 31.48)))
else:
    missing.append("LTC against the deck")

artnet = read("timecode-artnet.txt").split()
if len(artnet) == 4:
    n, med, p95, cpu = artnet
    rows.append(("Art-Net ArtTimeCode packet received against the moment the deck reached its frame, median / p95 "
                 "(%s packets at 24, 25, 29.97 DF and 30 fps, deck pitched up 5 %%)" % n,
                 "%.2f ms / %.2f ms" % (float(med), float(p95)), "one frame: 33–42 ms",
                 "%.2f / %.2f frames of 25 fps" % (float(med) / 40.0, float(p95) / 40.0), "p95 < 1 frame",
                 verdict(float(p95) < 33.37)))
    ltc_cpu = read("timecode-ltc-cpu.txt").strip()
    rows.append(("CPU of the timecode outputs while the deck plays: the Art-Net sender thread; LTC rendering "
                 "(48 kHz, 256-sample blocks, in the audio callback)",
                 "%.2f %% / %s %% of a core" % (float(cpu), ltc_cpu or "—"), "—", "—", "—", "—"))
else:
    missing.append("Art-Net against the deck")

# The overlay server: program CPU with 10 browser-like clients against none; datagram -> WebSocket
overlay = json.loads(read("overlay.json") or "null")
if overlay and overlay.get("p50_ms") is not None:
    none, ten = overlay["cpu_none"] * 100, overlay["cpu_ten"] * 100
    rows.append(("Overlay server: program CPU, four decks playing, 10 browser-like clients (WebSocket + page + "
                 "/api/state every 5 s), %.0f s (load average %s / %s)" % (overlay["seconds"], overlay["load_ten"],
                                                                           overlay["load_none"]),
                 "%.1f %% of a core" % ten, "no client, same load: %.1f %%" % none,
                 "+%.1f points" % (ten - none), "—", "—"))
    rows.append(("Overlay server: datagram → WebSocket message carrying it, p50 / p99 (%d samples)"
                 % overlay["samples"],
                 "%.1f ms / %.1f ms" % (overlay["p50_ms"], overlay["p99_ms"]),
                 "update tick 14 ms; messages at most every 33 ms",
                 "%.2f / %.2f ticks" % (overlay["p50_ms"] / 14.0, overlay["p99_ms"] / 14.0), "—", "—"))
else:
    missing.append("overlay server")

load_start = read("load-start.txt").strip()
load_end = read("load-end.txt").strip()
print("## Benchmarks (%s)" % datetime.date.today().isoformat())
print()
# Other work is only claimed when the load before the run shows it: on 2 cores a 1-minute load
# average above 1.0 means something else was busy (the benchmarks themselves raise it later).
def busy_before(load):
    try:
        return float(load.split()[0]) > 1.0
    except (IndexError, ValueError):
        return False


print("Machine: %s. Build: RelWithDebInfo. Load average (1/5/15 min) %s at the start, %s at the end%s."
      % (machine(), load_start, load_end,
         " (shared machine: other work was running)" if busy_before(load_start) else ""))
print()
print("| Measurement | Result | Reference (same run) | Ratio | Target | Met |")
print("| --- | --- | --- | --- | --- | --- |")
for row in rows:
    print("| " + " | ".join(row) + " |")
if missing:
    print()
    print("Not measured (its benchmark failed; see build/bench/): " + ", ".join(missing))
sys.exit(1 if missing else 0)
