// What the overlay page's URL asks for (overlay/page/look.js), case by case: every value that
// is unknown or malformed gives the default, never a blank page. Run: node look_test.js
"use strict";

const path = require("path");
const look = require(path.join(__dirname, "../../overlay/page/look.js"));

const all = { now: true, decks: true, history: true };
const cases = [
  ["", { show: all, decks: [1, 2, 3, 4], history: 8, scale: 1, theme: "" }],
  ["?show=now,history", { show: { now: true, decks: false, history: true } }],
  ["?show=xyz", { show: all }],
  ["?show=", { show: all }],
  ["?show=decks,xyz", { show: { now: false, decks: true, history: false } }],
  ["?theme=dark", { theme: "dark" }],
  ["?theme=light", { theme: "light" }],
  ["?theme=neon", { theme: "" }],
  ["?scale=1.5", { scale: 1.5 }],
  ["?scale=3", { scale: 3 }],
  ["?scale=9", { scale: 1 }],
  ["?scale=-4", { scale: 1 }],
  ["?scale=abc", { scale: 1 }],
  ["?scale=1e1", { scale: 1 }],
  ["?history=5", { history: 5 }],
  ["?history=0", { history: 1 }],
  ["?history=500", { history: 50 }],
  ["?history=abc", { history: 8 }],
  ["?history=-3", { history: 8 }],
  ["?decks=1,2", { decks: [1, 2] }],
  ["?decks=4, 2", { decks: [4, 2] }],
  ["?decks=9", { decks: [1, 2, 3, 4] }],
  ["?decks=2,x,7", { decks: [2] }],
];

let failures = 0;
for (const [search, expected] of cases) {
  const got = look.fromParams(new URLSearchParams(search));
  for (const [field, value] of Object.entries(expected)) {
    if (JSON.stringify(got[field]) !== JSON.stringify(value)) {
      console.log(`${search || "(none)"}: ${field} ${JSON.stringify(got[field])}, expected ${JSON.stringify(value)}`);
      ++failures;
    }
  }
}
console.log(`${cases.length} cases, ${failures} differences`);
process.exit(failures === 0 ? 0 : 1);
