#!/usr/bin/env node
// Writes tests/lang/data/js_array_oracle.tsv: what Node.js gives for the Array.prototype
// members over random Arrays. The C++ test runs each row through the runner's members with
// the same callbacks and compares, allowing only the differences it lists.
//
// Values: n<integer> or s<lowercase letters>; an Array is its values joined by ",";
// results: an Array as "a:" + values, a number as n<value>, a boolean as b0/b1, undefined as u.
// Rows: op, the Array, the arguments (values joined by ","), the result, the Array afterwards.
// Usage: node tools/gen_js_array_oracle.js > tests/lang/data/js_array_oracle.tsv
'use strict';

let seed = 47;
function random() {  // mulberry32: the same rows on every run
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (lo, hi) => lo + Math.floor(random() * (hi - lo + 1));

const encValue = (v) => (typeof v === 'number' ? 'n' + v : 's' + v);
const encArray = (a) => a.map(encValue).join(',');
function encResult(r) {
  if (Array.isArray(r)) return 'a:' + encArray(r);
  if (typeof r === 'number') return 'n' + r;
  if (typeof r === 'boolean') return r ? 'b1' : 'b0';
  if (typeof r === 'string') return 's' + r;
  return 'u';
}

function randomArray(distinct) {
  const n = int(0, 12);
  const a = [];
  const used = new Set();
  while (a.length < n) {
    const v = random() < 0.25 && !distinct ? 'abcdefgh'.slice(0, int(1, 3)).split('').map(() => 'xyzab'[int(0, 4)]).join('')
                                           : int(0, 99);
    if (distinct && used.has(v)) continue;
    used.add(v);
    a.push(v);
  }
  return a;
}
const numbers = (a) => a.filter((v) => typeof v === 'number');

// The callbacks; the C++ test has the same ones under the same op names.
const callbacks = {
  map: (x) => x * 2,
  filter: (x) => x % 2 === 0,
  some: (x) => x > 80,
  every: (x) => x > 10,
  reduce: (acc, x) => acc * 2 + x,
  reduceRight: (acc, x) => acc * 3 - x,
};

const rows = [];
function row(op, array, args, run) {
  const copy = array.slice();
  const result = run(copy);
  rows.push([op, encArray(array), args.map(encValue).join(','), encResult(result), encArray(copy)].join('\t'));
}

for (let i = 0; i < 60; ++i) {
  const a = randomArray(false);
  const len = a.length;
  const nums = numbers(randomArray(true));
  const s = int(-len - 3, len + 3), e = int(-len - 3, len + 3);
  row('join', a, ['-'], (c) => c.join('-'));
  row('slice', a, [s, e], (c) => c.slice(s, e));
  row('slice1', a, [s], (c) => c.slice(s));
  const dc = int(-1, len + 1), items = Array.from({length: int(0, 3)}, () => int(0, 9));
  row('splice', a, [s, dc, ...items], (c) => c.splice(s, dc, ...items));
  const probe = len && random() < 0.7 ? a[int(0, len - 1)] : 1000;
  const from = int(-2, len + 2);
  row('indexOf', a, [probe, from], (c) => c.indexOf(probe, from));
  row('lastIndexOf', a, [probe, from], (c) => c.lastIndexOf(probe, from));
  row('lastIndexOf1', a, [probe], (c) => c.lastIndexOf(probe));
  row('reverse', a, [], (c) => (c.reverse(), c));
  row('sort', a, [], (c) => (c.sort(), c));
  row('sortCompare', nums, [], (c) => (c.sort((x, y) => x - y), c));
  row('forEach', nums, [], (c) => {
    let sum = 0;
    c.forEach((x, k) => { sum += x * (k + 1); });
    return sum;
  });
  for (const op of ['map', 'filter', 'some', 'every']) row(op, nums, [], (c) => c[op](callbacks[op]));
  if (nums.length) row('reduce', nums, [], (c) => c.reduce(callbacks.reduce));
  row('reduce', nums, [5], (c) => c.reduce(callbacks.reduce, 5));
  if (nums.length) row('reduceRight', nums, [], (c) => c.reduceRight(callbacks.reduceRight));
  row('reduceRight', nums, [7], (c) => c.reduceRight(callbacks.reduceRight, 7));
}
process.stdout.write(rows.join('\n') + '\n');
