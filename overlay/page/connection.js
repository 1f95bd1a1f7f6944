// The page's link to the booth: one WebSocket for the state and its motion, fetches for the
// waveforms, a frame loop at the display's rate, and a new connection whenever one drops.
"use strict";

(function (root) {
  const params = new URLSearchParams(root.location.search);
  const key = params.get("key");
  const keyQuery = key ? "?key=" + encodeURIComponent(key) : "";
  const wanted = (params.get("show") || "now,decks,history").split(",");
  const show = {
    now: wanted.includes("now"),
    decks: wanted.includes("decks"),
    history: wanted.includes("history"),
  };

  const overlay = new root.Overlay(show);
  const clock = new root.OverlayMotion.ServerClock();
  let retryMillis = 500;

  overlay.requestWaveform = function (id) {
    fetch("/api/waveform/" + id + keyQuery, { cache: "no-cache" })
      .then((r) => (r.ok ? r.arrayBuffer() : null))
      .then((buffer) => overlay.waveformArrived(id, buffer))
      .catch(() => overlay.waveformArrived(id, null));
  };

  function connect() {
    const socket = new WebSocket("ws://" + root.location.host + "/ws" + keyQuery);
    socket.onopen = () => {
      retryMillis = 500;
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (e) {
        return;
      }
      clock.heard(message.serverMicros, performance.now());
      if (message.type === "state") overlay.takeState(message);
      else if (message.type === "motion") overlay.takeMotion(message);
    };
    socket.onclose = () => {
      // The booth restarted its server, or the network dropped: keep what is shown and try again.
      setTimeout(connect, retryMillis);
      retryMillis = Math.min(retryMillis * 2, 4000);
    };
  }

  function frame() {
    overlay.drawFrame(clock.now(performance.now()));
    root.requestAnimationFrame(frame);
  }

  connect();
  root.requestAnimationFrame(frame);
  root.overlayPage = overlay; // for the page's tests
  root.overlayClock = clock;
})(this);
