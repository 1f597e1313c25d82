// The page's check of a set-point against its type, case by case with the
// host's own rules (hostlib/host/value_text.cpp).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { checkValue } from '../../../tools/iohost/dashboard/value_checks.js';

const cases = [
  ['BOOL', '1', true], ['BOOL', ' On ', true], ['BOOL', 'FALSE', true], ['BOOL', '2', false], ['BOOL', 'yes', false],
  ['SINT', '-128', true], ['SINT', '127', true], ['SINT', '128', false], ['SINT', '300', false],
  ['USINT', '255', true], ['USINT', '-1', false], ['UINT', '0xFFFF', true], ['UINT', '0x10000', false],
  ['DINT', '1.5', false], ['DINT', '-2147483648', true], ['UDINT', '4294967296', false],
  ['LINT', '-9223372036854775808', true], ['ULINT', '18446744073709551615', true], ['ULINT', '18446744073709551616', false],
  ['INT', '', false], ['INT', '12abc', false],
  ['REAL', '7.25', true], ['REAL', '-1e3', true], ['REAL', '.5', true], ['REAL', '3.5e38', false],
  ['REAL', 'nan', false], ['REAL', 'inf', false], ['REAL', '1,5', false], ['REAL', '', false],
  ['LREAL', '1e300', true], ['LREAL', '1e309', false],
  ['STRING', 'level ok', true], ['STRING', 'x'.repeat(256), false], ['STRING', 'ä'.repeat(128), false],
];

test('set-points are checked by type as the host checks them', () => {
  for (const [type, text, valid] of cases) {
    const problem = checkValue(type, text);
    assert.equal(problem === null, valid, `${type} "${text.slice(0, 20)}": ${problem}`);
  }
});
