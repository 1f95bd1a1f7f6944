// What the page's URL asks for: which sections, which decks, how many set list rows, the theme
// and the text size. Anything unknown or malformed is left out and the default used, so that a
// mistyped URL never leaves a blank page.
"use strict";

(function (root) {
  const sections = ["now", "decks", "history"];

  function fromParams(params) {
    const listed = (params.get("show") || "").split(",").filter((s) => sections.includes(s));
    const wanted = listed.length > 0 ? listed : sections;

    const deckList = (params.get("decks") || "").split(",").map((s) => s.trim())
      .filter((s) => /^[1-4]$/.test(s)).map(Number);
    const decks = deckList.length > 0 ? deckList : [1, 2, 3, 4];

    const history = /^[0-9]{1,3}$/.test(params.get("history") || "")
      ? Math.min(50, Math.max(1, Number(params.get("history")))) : 8;

    const scaleText = params.get("scale") || "";
    const scaleValue = /^[0-9]+(\.[0-9]+)?$/.test(scaleText) ? Number(scaleText) : 1;
    const scale = scaleValue >= 0.5 && scaleValue <= 3 ? scaleValue : 1;

    const theme = ["dark", "light"].includes(params.get("theme")) ? params.get("theme") : "";

    return {
      show: { now: wanted.includes("now"), decks: wanted.includes("decks"), history: wanted.includes("history") },
      decks: decks,
      history: history,
      scale: scale,
      theme: theme,
    };
  }

  const api = { fromParams: fromParams };
  if (typeof module !== "undefined" && module.exports) module.exports = api;
  else root.OverlayLook = api;
})(this);
