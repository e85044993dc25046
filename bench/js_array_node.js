#!/usr/bin/env node
// The work of bench/js_array_bench.cpp in Node, for the ratio in the record.
'use strict';
const values = [];
let x = 12345;
for (let i = 0; i < 100000; ++i) {
  x = (Math.imul(x, 1103515245) + 12345) >>> 0;
  values.push(x >>> 8);
}
function time(name, runs, work) {
  work();
  const start = process.hrtime.bigint();
  for (let i = 0; i < runs; ++i) work();
  console.log(`${name}: ${(Number(process.hrtime.bigint() - start) / 1e6 / runs).toFixed(2)} ms`);
}
time('sort 100000 with a comparator', 20, () => values.slice().sort((a, b) => a - b));
time('push/pop 1000000', 20, () => {
  const a = [];
  for (let i = 0; i < 1000000; ++i) a.push(i);
  for (let i = 0; i < 1000000; ++i) a.pop();
});
