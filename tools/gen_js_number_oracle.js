#!/usr/bin/env node
// Writes tests/lang/data/js_number_oracle.tsv: what Node.js gives for Math's members and
// Number.prototype's toString (radix 2, 4, 8, 16, 32), toFixed, toExponential and
// toPrecision over seeded random numbers and a few fixed ones. The C++ test runs the same
// cases through the runner's own members and compares, allowing only the differences it lists.
//
// Columns: op, a, b, result. Numbers are the 16 hex digits of their bits; b is "-" when the
// op takes one operand (for the formatting ops b is the digits argument); results of the
// Math ops are bits, of the formatting ops the text.
// Usage: node tools/gen_js_number_oracle.js > tests/lang/data/js_number_oracle.tsv
'use strict';

const view = new DataView(new ArrayBuffer(8));
const bits = (d) => {
  view.setFloat64(0, d);
  return view.getBigUint64(0).toString(16).padStart(16, '0');
};

// mulberry32: the same cases on every run.
let seed = 0x5eed1234;
const random = () => {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const between = (low, high) => low + random() * (high - low);
const pick = (list) => list[Math.floor(random() * list.length)];

const specials = [0, -0, 1, -1, 0.5, -0.5, 2.5, -2.5, NaN, Infinity, -Infinity, 5e-324, 1.7976931348623157e308];
function number() {
  switch (Math.floor(random() * 6)) {
    case 0: return between(-1, 1);
    case 1: return between(-10, 10);
    case 2: return between(-1e6, 1e6);
    case 3: return Math.round(between(-100, 100)) + 0.5;
    case 4: return between(-1, 1) * 10 ** Math.floor(between(-30, 30));
    default: return pick(specials);
  }
}

const out = [];
const row = (op, a, b, r) => out.push([op, bits(a), b === null ? '-' : typeof b === 'number' ? bits(b) : b, r].join('\t'));

const unary = ['abs', 'acos', 'asin', 'atan', 'ceil', 'cos', 'exp', 'floor', 'log', 'round', 'sin', 'sqrt', 'tan'];
for (const op of unary)
  for (let i = 0; i < 60; ++i) {
    const x = number();
    row(op, x, null, bits(Math[op](x)));
  }
for (const op of ['atan2', 'max', 'min'])
  for (let i = 0; i < 60; ++i) {
    const x = number(), y = number();
    row(op, x, y, bits(Math[op](x, y)));
  }
for (let i = 0; i < 200; ++i) {
  const base = random() < 0.2 ? pick(specials) : between(-20, 20);
  const exponent = pick([Math.round(between(-12, 12)), between(-5, 5), pick(specials), 2 ** 32, -(2 ** 32) + 1, 2 ** 31]);
  row('pow', base, exponent, bits(Math.pow(base, exponent)));
}
for (const radix of [2, 4, 8, 16, 32])
  for (let i = 0; i < 50; ++i) {
    const x = number();
    row('toString', x, String(radix), x.toString(radix));
  }
for (let i = 0; i < 150; ++i) {
  const x = number();
  if (Math.abs(x) >= 1e21) continue;
  const f = Math.floor(between(0, 21));
  row('toFixed', x, String(f), x.toFixed(f));
}
for (let i = 0; i < 150; ++i) {
  const x = number(), f = Math.floor(between(0, 21));
  row('toExponential', x, String(f), x.toExponential(f));
}
for (let i = 0; i < 150; ++i) {
  const x = number(), p = Math.floor(between(1, 21));
  row('toPrecision', x, String(p), x.toPrecision(p));
}
process.stdout.write(out.join('\n') + '\n');
