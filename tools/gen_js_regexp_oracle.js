#!/usr/bin/env node
// Writes tests/lang/data/js_regexp_oracle.tsv: what Node.js gives for exec, search, match,
// replace and split with regular expressions over random ASCII subjects (ASCII keeps Node's
// UTF-16 offsets equal to the runner's byte offsets). The C++ test runs each row through the
// runner's RegExp and String members and compares.
//
// Encoding: a text is its bytes in hex ("-" for the empty text). Columns: the pattern, the
// flags ("-" for none), the subject, the operation, its result:
//   exec    the results of exec run until null (at most 6 times) joined by " ", each
//           "<index>;<element>;<element>..." or "null";
//   search  the number; match: "null" or the elements joined by ";";
//   replace "<replacement> <result>": replace with the replacement REPLACEMENT below ($1 only for
//           a pattern with a group: Node leaves "$1" as it is without one, the runner inserts
//           nothing);
//   split / split2  the elements joined by ";", "none" for none (split2 with the limit 2).
// A group that took no part is the empty text: Node's undefined, the runner's "". PCRE's "$"
// also matches before a final line feed: subjects of such patterns get no final line feed.
// Usage: node tools/gen_js_regexp_oracle.js > tests/lang/data/js_regexp_oracle.tsv
'use strict';

const {random, int, pick} = require('./oracle_random.js')(115);

const REPLACEMENT = '[$1|$&|$`|$\'|$$|$]';
const REPLACEMENT_NO_GROUP = '[$&|$`|$\'|$$|$]';
const PATTERNS = ['a', 'ab', '[a-c]+', '(a)(b)?', 'x*', '\\d+', '(\\d)', 'a|b', '^a', 'c$', '(?:ab)+', '\\bfoo\\b',
                  '[^a ]+', 'b(a)?c', '(a+)(b*)', '\\s', '(o)(o)?', 'A', '.', '^', '(?=b)'];
const FLAGS = ['', 'g', 'i', 'gi', 'm', 'gm'];
const ALPHABET = 'abcAB1 2\nfox'.split('');

const list = (a) => (a.length ? a.map(hex).join(';') : 'none');
const hex = (s) => (s === undefined || s.length === 0 ? '-' : Buffer.from(s, 'latin1').toString('hex'));

function randomText() {
  const n = int(0, 12);
  let s = '';
  for (let i = 0; i < n; ++i) s += random() < 0.1 ? 'foo' : pick(ALPHABET);
  return s;
}

const rows = [];
function row(pattern, flags, subject, op, result) {
  rows.push([hex(pattern), flags || '-', hex(subject), op, result].join('\t'));
}

for (let i = 0; i < 600; ++i) {
  const pattern = pick(PATTERNS);
  const flags = pick(FLAGS);
  let s = randomText();
  if (pattern.includes('$') && !flags.includes('m') && s.endsWith('\n')) s += 'x';
  const groups = new RegExp(pattern + '|').exec('').length - 1;
  const rx = new RegExp(pattern, flags);
  const runs = [];
  for (let k = 0; k < 6; ++k) {
    const m = rx.exec(s);
    if (!m) {
      runs.push('null');
      break;
    }
    runs.push([m.index, ...Array.from(m, hex)].join(';'));
    if (!rx.global) break;
  }
  row(pattern, flags, s, 'exec', runs.join(' '));
  row(pattern, flags, s, 'search', String(s.search(new RegExp(pattern, flags))));
  const m = s.match(new RegExp(pattern, flags));
  row(pattern, flags, s, 'match', m ? list(Array.from(m)) : 'null');
  const replacement = groups ? REPLACEMENT : REPLACEMENT_NO_GROUP;
  row(pattern, flags, s, 'replace', hex(replacement) + ' ' + hex(s.replace(new RegExp(pattern, flags), replacement)));
  row(pattern, flags, s, 'split', list(s.split(new RegExp(pattern, flags))));
  row(pattern, flags, s, 'split2', list(s.split(new RegExp(pattern, flags), 2)));
}
process.stdout.write(rows.join('\n') + '\n');
