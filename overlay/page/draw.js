// The page's pictures: now playing, the four decks' waveforms scrolling under a fixed playhead,
// and the set list. Every text is set with textContent: titles come from files anyone could
// have tagged, and none of them is ever read as markup.
"use strict";

(function (root) {
  const baseZoom = 50; // the booth shows a fiftieth of the track across a view
  const upcomingAlpha = 0.45;
  const silentDeckMicros = 3000000; // a deck without a datagram this long is dimmed, as in the booth

  function el(tag, className) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    return e;
  }

  /** Parses /api/waveform bytes: "ZVW1", N (u32 LE), then N records of 5 bytes. */
  function parseWaveform(buffer) {
    const bytes = new Uint8Array(buffer);
    if (bytes.length < 8 || String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]) !== "ZVW1")
      return null;
    const n = new DataView(buffer).getUint32(4, true);
    if (bytes.length < 8 + 5 * n || n < 2) return null;
    return { count: n, bytes: bytes.subarray(8, 8 + 5 * n) };
  }

  function Overlay(show, look) {
    this.show = show;
    this.look = look || { decks: [1, 2, 3, 4], history: 8, scale: 1, theme: "" };
    this.lost = false;
    this.decks = [];
    this.state = null;
    this.waveforms = {}; // id -> parsed waveform, or "loading" / "missing" with a retry time
    this.requestWaveform = null; // set by the connection: function (id)

    const decksSection = document.getElementById("decks");
    for (let i = 0; i < 4; ++i) {
      const row = el("div", "deck");
      const caption = el("div", "caption");
      const number = el("span", "number");
      number.textContent = String(i + 1);
      const title = el("span", "title");
      caption.appendChild(number);
      caption.appendChild(title);
      const canvas = el("canvas");
      row.appendChild(caption);
      row.appendChild(canvas);
      decksSection.appendChild(row);
      row.hidden = !this.look.decks.includes(i + 1);
      this.decks.push({ row: row, title: title, canvas: canvas, shownTitle: null });
    }
    // Empty sections stay hidden until they have something to show.
    document.getElementById("now").hidden = true;
    document.getElementById("history").hidden = true;
    decksSection.hidden = !show.decks;
    if (this.look.theme) document.body.classList.add("theme-" + this.look.theme);
    document.documentElement.style.setProperty("--scale", String(this.look.scale));
  }

  /** The booth has not been heard for a while: what is shown may be stale, so it fades out. */
  Overlay.prototype.setLost = function (lost) {
    if (lost === this.lost) return;
    this.lost = lost;
    document.body.classList.toggle("lost", lost);
  };

  Overlay.prototype.setText = function (node, text) {
    if (node.textContent !== text) node.textContent = text;
  };

  /** A whole state from the server: texts, set list, motion. */
  Overlay.prototype.takeState = function (state) {
    this.state = state;
    // Waveforms of tracks no longer loaded are let go.
    const loaded = state.decks.map((d) => (d && d.waveform) || "");
    for (const id of Object.keys(this.waveforms))
      if (!loaded.includes(id)) delete this.waveforms[id];
    for (let i = 0; i < 4; ++i) {
      const d = state.decks[i] || {};
      const view = this.decks[i];
      let caption = d.title || "";
      if (d.artist) caption = d.artist + " \u2013 " + caption;
      this.setText(view.title, caption);
      if (d.waveform && this.requestWaveform && this.waveforms[d.waveform] === undefined) {
        this.waveforms[d.waveform] = "loading";
        this.requestWaveform(d.waveform);
      }
    }
    this.drawNow();
    this.drawHistory();
  };

  /** Motion only: positions, beats and play states; the texts stay as they are. */
  Overlay.prototype.takeMotion = function (motion) {
    if (!this.state) return;
    this.state.serverMicros = motion.serverMicros;
    let tempoChanged = false;
    for (let i = 0; i < 4 && i < motion.decks.length; ++i) {
      const d = this.state.decks[i];
      const m = motion.decks[i];
      d.motion = m.motion;
      d.state = m.state;
      d.beat = m.beat;
      if (d.bpm !== m.bpm) tempoChanged = true;
      d.bpm = m.bpm;
    }
    // Now playing's BPM follows the deck's tempo.
    if (tempoChanged) this.drawNow();
  };

  Overlay.prototype.waveformArrived = function (id, buffer) {
    if (this.waveforms[id] !== "loading") return; // its track left the decks meanwhile
    const parsed = buffer ? parseWaveform(buffer) : null;
    this.waveforms[id] = parsed || "missing";
    if (!parsed) {
      // Not cached yet in the booth: ask again in a while.
      setTimeout(() => {
        if (this.waveforms[id] === "missing") {
          delete this.waveforms[id];
          if (this.state) this.takeState(this.state);
        }
      }, 2000);
    }
  };

  Overlay.prototype.drawNow = function () {
    const s = this.state;
    let title = "", artist = "", details = "";
    const live = s.live >= 1 && s.live <= 4 ? s.decks[s.live - 1] : null;
    if (live && live.title) {
      title = live.title;
      artist = live.artist;
      details = [live.album, live.bpm > 0 ? live.bpm.toFixed(1) + " BPM" : ""].filter(Boolean).join(" \u00b7 ");
    } else {
      // The newest set list entry that is still loaded on a deck: one that left the decks is
      // no longer playing.
      const list = s.setList || [];
      for (let k = list.length - 1; k >= 0; --k) {
        const e = list[k];
        if (!s.decks.some((d) => d && d.title === e.title && (d.artist || "") === (e.artist || ""))) continue;
        title = e.title;
        artist = e.artist;
        details = [e.album, e.bpm > 0 ? e.bpm.toFixed(1) + " BPM" : ""].filter(Boolean).join(" \u00b7 ");
        break;
      }
    }
    document.getElementById("now").hidden = !this.show.now || !title;
    this.setText(document.getElementById("now-title"), title);
    this.setText(document.getElementById("now-artist"), artist);
    this.setText(document.getElementById("now-details"), details);
  };

  Overlay.prototype.drawHistory = function () {
    const list = document.getElementById("history-list");
    const entries = (this.state.setList || []).slice(-this.look.history);
    document.getElementById("history").hidden = !this.show.history || entries.length === 0;
    while (list.firstChild) list.removeChild(list.firstChild);
    for (const e of entries) {
      const item = el("li");
      const since = el("span", "since");
      since.textContent = e.since;
      item.appendChild(since);
      item.appendChild(document.createTextNode(e.artist ? e.artist + " \u2013 " + e.title : e.title));
      list.appendChild(item);
    }
  };

  /** One frame: each deck's waveform at the position the booth draws now. */
  Overlay.prototype.drawFrame = function (serverNowMicros) {
    if (!this.state || !this.show.decks) return;
    const ratio = root.devicePixelRatio || 1;
    for (let i = 0; i < 4; ++i) {
      const view = this.decks[i];
      const canvas = view.canvas;
      const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
      const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      const g = canvas.getContext("2d");
      g.clearRect(0, 0, w, h);

      const d = this.state.decks[i];
      const heard = d && d.motion ? d.motion.lastArrivalMicros : 0;
      const silent = !heard || serverNowMicros - heard > silentDeckMicros;
      if (view.silent !== silent) {
        view.silent = silent;
        view.row.classList.toggle("silent", silent);
      }
      const wave = d && d.waveform ? this.waveforms[d.waveform] : null;
      if (wave && typeof wave === "object" && d.motion) {
        const position = root.OverlayMotion.drawnPositionAt(d.motion, serverNowMicros).normalized;
        drawWaveform(g, wave, position, w, h);
      }
      // The fixed playhead; with a theme, outlined in black so that bright video cannot swallow it.
      const px = Math.max(1, Math.round(ratio));
      if (this.look.theme) {
        g.fillStyle = "#000000";
        g.fillRect(Math.floor(w / 2) - 2 * px, 0, 4 * px, h);
      }
      g.fillStyle = "#ffffff";
      g.fillRect(Math.floor(w / 2) - px, 0, 2 * px, h);
    }
  };

  /** The booth's geometry: point k sits at x = 2k/(N-1) - 1, scrolled by 2*position - 1 and
      stretched by baseZoom; a value v is drawn at -0.9 * v / 127 of the half height. */
  function drawWaveform(g, wave, position, w, h) {
    const n = wave.count;
    const bytes = wave.bytes;
    const half = (n - 1) / 2;
    const mid = w / 2;
    for (let x = 0; x < w; ++x) {
      const ndc0 = (2 * x) / w - 1;
      const ndc1 = (2 * (x + 1)) / w - 1;
      let k0 = Math.ceil((ndc0 / baseZoom + 2 * position) * half);
      let k1 = Math.ceil((ndc1 / baseZoom + 2 * position) * half);
      if (k1 <= k0) k1 = k0 + 1;
      if (k1 <= 0 || k0 >= n) continue;
      k0 = Math.max(0, k0);
      k1 = Math.min(n, k1);
      let top = 127, bottom = -128;
      for (let k = k0; k < k1; ++k) {
        const a = (bytes[5 * k] << 24) >> 24;
        const b = (bytes[5 * k + 1] << 24) >> 24;
        top = Math.min(top, a, b);
        bottom = Math.max(bottom, a, b);
      }
      const r = bytes[5 * k0 + 2], gr = bytes[5 * k0 + 3], bl = bytes[5 * k0 + 4];
      const y0 = (1 + (0.9 * top) / 127) * h / 2;
      const y1 = (1 + (0.9 * bottom) / 127) * h / 2;
      g.globalAlpha = x + 0.5 < mid ? 1 : upcomingAlpha;
      g.fillStyle = "rgb(" + r + "," + gr + "," + bl + ")";
      g.fillRect(x, Math.floor(y0), 1, Math.max(1, Math.ceil(y1) - Math.floor(y0)));
    }
    g.globalAlpha = 1;
  }

  root.Overlay = Overlay;
  root.parseWaveform = parseWaveform;
})(this);
