#!/usr/bin/env node
// Writes tests/lang/data/js_string_oracle.tsv: what Node.js gives for the String.prototype
// members over random ASCII and BMP texts (a few with a code point above U+FFFF). The C++
// test runs each row through the runner's members and compares.
//
// Encoding: a text is its UTF-16 units in hex joined by "." ("-" for the empty text); an
// argument is n<number>, s<text> or u (undefined), arguments joined by ","; a result is
// n<number>, s<text> or a:<texts joined by ",">. The last column names the difference from
// Node that applies to the row, "-" for none (the test lists what each allows):
//   nan    charCodeAt outside the text: Node gives NaN, the runner 0;
//   case   a code point whose full case mapping is not its simple one (the runner keeps ß,
//          maps a final sigma as any other);
//   space  trim where Node's white space (vertical tab, U+FEFF, U+3000 ...) is the runner's not.
// Empty separators are kept to ASCII texts: the runner splits those by UTF-8 bytes.
// Usage: node tools/gen_js_string_oracle.js > tests/lang/data/js_string_oracle.tsv
'use strict';

const {random, int, pick} = require('./oracle_random.js')(48);

const ASCII = 'abcAB C,x-1 '.split('');
const BMP = ['é', 'ß', 'Σ', 'σ', 'ǅ', 'ﬀ', 'ä', 'Ω', '中', '\u00a0', '\u2028', '\ufeff', '\u000b', 'İ', 'ŉ', 'Ā', 'ı',
             'ſ', 'ꝺ', 'Ⴀ', '\u3000', '😀'];
const RUNNER_SPACE = new Set(['\t', '\n', '\f', '\r', ' ', '\u00a0', '\u2028', '\u2029']);

function randomText(bmp) {
  const n = int(0, 10);
  let s = '';
  for (let i = 0; i < n; ++i) s += bmp && random() < 0.4 ? pick(BMP) : pick(ASCII);
  return s;
}

const encText = (s) => (s.length === 0 ? '-' : Array.from({length: s.length}, (_, i) =>
  s.charCodeAt(i).toString(16)).join('.'));
const encArg = (a) => (a === undefined ? 'u' : typeof a === 'number' ? 'n' + a : 's' + encText(a));
function encResult(r) {
  if (Array.isArray(r)) return 'a:' + r.map(encText).join(',');
  if (typeof r === 'number') return 'n' + r;
  return 's' + encText(r);
}

function caseSpecial(s, upper) {
  for (const c of s) {
    const m = upper ? c.toUpperCase() : c.toLowerCase();
    if ([...m].length !== 1 || c === 'Σ') return true;
  }
  return false;
}
function spaceSpecial(s) {
  const edges = [...s.trim() === s ? '' : s].filter((c) => /\s/.test(c) && !RUNNER_SPACE.has(c));
  return edges.length > 0;
}

const rows = [];
function row(op, text, args, special) {
  const result = String.prototype[op].apply(text, args);
  rows.push([op, encText(text), args.map(encArg).join(','), encResult(result), special || '-'].join('\t'));
}

for (let i = 0; i < 400; ++i) {
  const bmp = i % 2 === 1;
  const s = randomText(bmp);
  const len = s.length;
  const pos = int(-2, len + 2);
  const end = int(-len - 2, len + 2);
  const sub = len && random() < 0.7 ? s.slice(int(0, len - 1)).slice(0, int(0, 3)) : randomText(bmp).slice(0, 2);
  row('charAt', s, [pos]);
  row('charCodeAt', s, [pos], pos < 0 || pos >= len ? 'nan' : '');
  row('indexOf', s, [sub]);
  row('indexOf', s, [sub, pos]);
  row('lastIndexOf', s, [sub]);
  if (pos >= 0) row('lastIndexOf', s, [sub, pos]);
  row('slice', s, [end]);
  row('slice', s, [pos, end]);
  row('substring', s, [pos]);
  row('substring', s, [end, pos]);
  row('toUpperCase', s, [], caseSpecial(s, true) ? 'case' : '');
  row('toLowerCase', s, [], caseSpecial(s, false) ? 'case' : '');
  row('trim', s, [], spaceSpecial(s) ? 'space' : '');
  const sep = bmp ? pick([',', ' ', 'x', 'é', 'ab']) : pick([',', ' ', '', 'x', 'ab']);
  row('split', s, [sep]);
  row('split', s, [sep, int(0, 4)]);
  row('concat', s, [sub, randomText(bmp)]);
}
process.stdout.write(rows.join('\n') + '\n');
