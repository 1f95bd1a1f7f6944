// Where a deck is between two messages: the same extrapolation the booth draws with
// (feed/DeckMotion.cpp, drawnPositionAt), ported line by line. The test
// tests/overlay/drawn_position_test.js runs this and the C++ on one table of cases, so a change
// to either shows up there.
"use strict";

(function (root) {
  const stopAfterMicros = 250000; // DeckMotion::stopAfterMicros

  function clamp(v, lo, hi) {
    return Math.min(Math.max(v, lo), hi);
  }

  function lineAt(s, micros) {
    return s.lineSeconds + s.rate * ((micros - s.referenceMicros) * 1.0e-6);
  }

  /** { seconds, normalized } to draw at nowMicros (on the server's clock) for a motion snapshot
      as the server sends it. */
  function drawnPositionAt(s, nowMicros) {
    if (s.lastArrivalMicros === 0) return { seconds: 0, normalized: 0 };

    // Once the datagrams stop, the picture holds where the motion had brought it by then.
    const t = Math.min(nowMicros, s.lastArrivalMicros + stopAfterMicros);

    let seconds = lineAt(s, t);
    if (s.fadeMicros < 0) {
      seconds += s.offsetSeconds;
    } else if (s.offsetSeconds !== 0 && s.fadeMicros > 0) {
      const left = 1.0 - (t - s.anchorMicros) / s.fadeMicros;
      seconds += s.offsetSeconds * clamp(left, 0.0, 1.0);
    }

    let normalized = s.sampleNormalized;
    if (s.normalizedPerSecond > 0.0) {
      // Never move past either end of the track; a received value outside stays as it is.
      normalized += (seconds - s.sampleSeconds) * s.normalizedPerSecond;
      normalized = clamp(normalized, Math.min(0.0, s.sampleNormalized),
                         Math.max(1.0, s.sampleNormalized));
    }
    return { seconds: seconds, normalized: normalized };
  }

  /** Maps this browser's clock onto the server's: each message carries the server's time when
      it was made; the smallest delay seen lately (the largest offset) is the best estimate. */
  function ServerClock() {
    this.samples = [];
  }
  ServerClock.prototype.heard = function (serverMicros, localMillis) {
    this.samples.push({ offset: serverMicros - localMillis * 1000, at: localMillis });
    while (this.samples.length > 0 && localMillis - this.samples[0].at > 10000) this.samples.shift();
  };
  ServerClock.prototype.now = function (localMillis) {
    let best = -Infinity;
    for (const s of this.samples) best = Math.max(best, s.offset);
    return best === -Infinity ? 0 : localMillis * 1000 + best;
  };

  const api = { drawnPositionAt: drawnPositionAt, ServerClock: ServerClock, stopAfterMicros: stopAfterMicros };
  if (typeof module !== "undefined" && module.exports) module.exports = api;
  else root.OverlayMotion = api;
})(this);
