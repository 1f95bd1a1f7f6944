// The page's link to the booth: one WebSocket for the state and its motion, fetches for the
// waveforms, a frame loop at the display's rate, and a new connection whenever one drops.
"use strict";

(function (root) {
  const params = new URLSearchParams(root.location.search);
  const key = params.get("key");
  const keyQuery = key ? "?key=" + encodeURIComponent(key) : "";
  const look = root.OverlayLook.fromParams(params);
  const show = look.show;

  const overlay = new root.Overlay(show, look);
  const clock = new root.OverlayMotion.ServerClock();
  let retryMillis = 500;
  // A closed program, a frozen one or a dropped network may send no close at all: silence is
  // what tells (motion comes up to 30 times a second while the booth runs).
  const silentAfterMillis = 3000;
  let lastHeard = performance.now(); // a page just opened has shown nothing stale yet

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
      lastHeard = performance.now();
      clock.heard(message.serverMicros, lastHeard);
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
    const now = performance.now();
    overlay.setLost(now - lastHeard > silentAfterMillis);
    overlay.drawFrame(clock.now(now));
    root.requestAnimationFrame(frame);
  }

  connect();
  root.requestAnimationFrame(frame);
  root.overlayPage = overlay; // for the page's tests
  root.overlayClock = clock;
})(this);
