#!/usr/bin/env node
// Writes tests/lang/data/js_date_oracle.tsv: Date.UTC and toISOString as Node.js gives them
// over seeded random valid inputs. The C++ test runs the same cases through the runner's Date.
// Rows: "UTC" then the seven integer fields and the time value; "iso" then a time value and
// its text.
// Usage: node tools/gen_js_date_oracle.js > tests/lang/data/js_date_oracle.tsv
'use strict';

let seed = 0x0da7e5;
const random = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const int = (low, high) => low + Math.floor(random() * (high - low + 1));

const out = [];
for (let i = 0; i < 300; ++i) {
  // Fields past their ranges carry, as Date.UTC does; years 0 to 99 mean 1900 and later.
  const fields = [int(-300, 3000), int(-15, 26), int(-40, 70), int(-30, 50), int(-100, 200), int(-100, 200), int(-2000, 3000)];
  if (i % 10 === 0) fields[0] = int(0, 99);
  out.push(['UTC', ...fields, Date.UTC(...fields)].join('\t'));
}
for (let i = 0; i < 300; ++i) {
  const t = Math.floor((random() * 2 - 1) * (i % 5 === 0 ? 8.64e15 : 4e12));
  out.push(['iso', t, new Date(t).toISOString()].join('\t'));
}
process.stdout.write(out.join('\n') + '\n');
