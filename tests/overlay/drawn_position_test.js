// The page's port of the drawn position (overlay/page/motion.js) against the table of cases
// that DrawnPositionTableTests.cpp checks the C++ with. Run: node drawn_position_test.js <table>
"use strict";

const fs = require("fs");
const path = require("path");

const motion = require(path.join(__dirname, "../../overlay/page/motion.js"));
const table = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

function close(a, b) {
  return Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(b));
}

let failures = 0;
for (const row of table) {
  const drawn = motion.drawnPositionAt(row.snapshot, row.nowMicros);
  for (const field of ["seconds", "normalized"]) {
    if (!close(drawn[field], row[field])) {
      console.log(`${row.name}: ${field} ${drawn[field]}, the booth draws ${row[field]}`);
      ++failures;
    }
  }
}
if (table.length < 50) {
  console.log(`only ${table.length} cases in the table`);
  ++failures;
}
console.log(`${table.length} cases, ${failures} differences`);
process.exit(failures === 0 ? 0 : 1);
