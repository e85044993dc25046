#!/usr/bin/env node
// Writes tests/lang/data/js_oracle.tsv: the results Node.js gives for the script-language
// conversions, global functions and comparisons over a fixed set of values. The C++ test
// runs the same cases through the runner's own routines and compares, allowing only the
// differences it lists.
//
// Value tokens: n:<real> i:<int32> l:<int64> s:<hex of the UTF-8 bytes> b:<0|1> u (undefined)
// z (null). Results: numbers as text ("NaN", "-0", "Infinity"), true/false, s:<hex>, undefined.
// Usage: node tools/gen_js_oracle.js > tests/lang/data/js_oracle.tsv
'use strict';

const hex = (s) => Buffer.from(s, 'utf8').toString('hex');
const str = (s) => 's:' + hex(s);

const strings = ['', '12', ' 12 ', '\t\n12\r\u00a0', '0x1F', '0xFFFFFFFF', '0x7fffffff', '0x', '0xg', '1X5', '12abc',
  '+Infinity', '-Infinity', 'Infinity', 'infinity', '+infinity', '-0', '.5', '5.', '+.5', '1e3', '1e400', '-1e400',
  'abc', 'a', 'ab', 'b', 'true', 'null', '  -12.5e-1  ', '\u2028 7 \u2028', '\u3000 8', '\u00ad9', '0b101', '-0x10',
  '12px', '  -0x1A', 'z', '2147483648', '4294967301', ' 3.5e2xyz', '\u00e9', '\u20ac', '\ud83d\ude00', '007'];
const reals = [0, -0, 1, -1, 1.5, -1.5, 0.1, 1 / 3, 1e21, 1e-7, 123456789012, 2 ** 31, 2 ** 32 + 5, 2 ** 53, 1e20,
  -(2 ** 31) - 1, NaN, Infinity, -Infinity, 5e-324, 1.7976931348623157e308];

const values = [];
for (const s of strings) values.push([str(s), s]);
for (const r of reals) values.push(['n:' + (Object.is(r, -0) ? '-0' : String(r)), r]);
values.push(['i:5', 5], ['i:-7', -7], ['l:-1', -1], ['l:9007199254740993', 9007199254740992]);
values.push(['b:1', true], ['b:0', false], ['u', undefined], ['z', null]);

function enc(r) {
  if (typeof r === 'number') return Number.isNaN(r) ? 'NaN' : Object.is(r, -0) ? '-0' : String(r);
  if (typeof r === 'boolean') return String(r);
  if (typeof r === 'string') return str(r);
  return String(r);
}

const out = [];
const row = (op, a, b, r) => out.push([op, a, b, enc(r)].join('\t'));
for (const [t, v] of values) {
  row('number', t, '-', Number(v));
  row('string', t, '-', String(v));
  row('boolean', t, '-', Boolean(v));
  row('int32', t, '-', v | 0);
  row('uint32', t, '-', v >>> 0);
  row('typeof', t, '-', typeof v);
  row('isNaN', t, '-', isNaN(v));
  row('isFinite', t, '-', isFinite(v));
  row('parseInt', t, '-', parseInt(v));
  row('parseFloat', t, '-', parseFloat(v));
}
const radixCases = [['  -0x1A', 0], ['0x1A', 16], ['z', 36], ['12', 1], ['12', 37], ['ff', 16], ['777', 8], ['102', 2]];
for (const [s, radix] of radixCases) row('parseIntRadix', str(s), 'i:' + radix, parseInt(s, radix));
const pairTokens = new Set([str(''), str('12'), str(' 12 '), str('0x1F'), str('abc'), str('a'), str('ab'), str('b'),
  str('-0'), str('1e3'), str('true'), str('null'), str('\u00e9'), str('\u20ac'), str('\ud83d\ude00'), str('z'),
  'n:0', 'n:-0', 'n:1', 'n:-1', 'n:1.5', 'n:12', 'n:NaN', 'n:Infinity', 'n:-Infinity', 'i:5', 'l:-1', 'b:1', 'b:0',
  'u', 'z']);
values.push(['n:12', 12]);
const pairOperands = values.filter(([t]) => pairTokens.has(t));
for (const [ta, a] of pairOperands)
  for (const [tb, b] of pairOperands) {
    row('lt', ta, tb, a < b);
    row('seq', ta, tb, a === b);
    row('leq', ta, tb, a == b);
  }
process.stdout.write(out.join('\n') + '\n');
