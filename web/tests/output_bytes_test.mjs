// The console's reading of output bytes: UTF-8 where it is UTF-8, every
// other byte as \xHH, and a sequence cut off at the end held for the rest.
//   node output_bytes_test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { byteText, splitUtf8 } from '../src/output_view.js';

const shown = (bytes) => {
  const { parts, rest } = splitUtf8(Uint8Array.from(bytes));
  return { text: parts.map(([text, byte]) => text ?? byteText(byte)).join(''), rest: [...rest] };
};

test('bytes that are not UTF-8 are each shown as \\xHH, the rest as text', () => {
  for (const [bytes, text, rest = []] of [
    [[0x48, 0x69], 'Hi'],
    [[0xc3, 0xa9], 'é'],
    [[0xe2, 0x82, 0xac], '€'],
    [[0xf0, 0x9f, 0x98, 0x80], '😀'],
    [[0xe9, 0x41], '\\xE9A'],                     // a lead byte without its continuation
    [[0x80], '\\x80'],                            // a continuation alone
    [[0xc0, 0x80], '\\xC0\\x80'],                  // overlong
    [[0xe0, 0x80, 0x80], '\\xE0\\x80\\x80'],        // overlong
    [[0xed, 0xa0, 0x80], '\\xED\\xA0\\x80'],        // a surrogate
    [[0xf4, 0x90, 0x80, 0x80], '\\xF4\\x90\\x80\\x80'],  // past U+10FFFF
    [[0xf5, 0x41], '\\xF5A'],
    [[0xff, 0xfe, 0x0a], '\\xFF\\xFE\n'],
    [[0x41, 0xe2, 0x82], 'A', [0xe2, 0x82]],      // cut off at the end: held
    [[0xf0], '', [0xf0]],
    [[0xe2, 0x41, 0xe2, 0x82], '\\xE2A', [0xe2, 0x82]],
  ]) {
    assert.deepEqual(shown(bytes), { text, rest }, bytes.map((b) => b.toString(16)).join(' '));
  }
});
