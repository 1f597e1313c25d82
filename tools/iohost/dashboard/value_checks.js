// What the host accepts as a value of each type, checked in the page before
// a set-point is sent, so that a typo is caught at once and the host's
// refusal is kept for what only the host can know. Mirrors the host's own
// check (hostlib/host/value_text.cpp): whole text, in range, no rounding.

const INTEGER_RANGES = {
  SINT: [-128n, 127n],
  INT: [-32768n, 32767n],
  DINT: [-2147483648n, 2147483647n],
  LINT: [-9223372036854775808n, 9223372036854775807n],
  USINT: [0n, 255n],
  UINT: [0n, 65535n],
  UDINT: [0n, 4294967295n],
  ULINT: [0n, 18446744073709551615n],
};

const REAL_MAX = { REAL: 3.4028234663852886e38, LREAL: Number.MAX_VALUE };

// null when text is a value of type, otherwise why not.
export function checkValue(type, text) {
  if (type === 'STRING') {
    if (new TextEncoder().encode(text).length > 255 || text.includes('\0')) {
      return 'a STRING holds at most 255 characters and no NUL';
    }
    return null;
  }
  const value = text.trim();
  if (type === 'BOOL') {
    return /^(0|1|true|false|on|off)$/i.test(value) ? null : `"${value}" is not a BOOL (use 0, 1, true, false, on or off)`;
  }
  if (type in INTEGER_RANGES) {
    const match = /^([+-]?)(0[xX][0-9a-fA-F]+|[0-9]+)$/.exec(value);
    if (!match) return `"${value}" is not an integer for ${type}`;
    const magnitude = BigInt(match[2]);
    const number = match[1] === '-' ? -magnitude : magnitude;
    const [min, max] = INTEGER_RANGES[type];
    if (number < min || number > max) return `${value} is out of range for ${type} (${min} to ${max})`;
    return null;
  }
  if (type in REAL_MAX) {
    if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$/.test(value)) {
      return `"${value}" is not a number for ${type}`;
    }
    const number = Number(value);
    if (!Number.isFinite(number) || Math.abs(number) > REAL_MAX[type]) return `${value} is out of range for ${type}`;
    return null;
  }
  return `variables of type ${type} cannot be set`;
}

// What the input shows before anything is typed.
export function placeholderOf(type) {
  if (type === 'BOOL') return '0 or 1';
  if (type === 'STRING') return 'text';
  if (type in INTEGER_RANGES) return `${type} ${INTEGER_RANGES[type][0]}…${INTEGER_RANGES[type][1]}`;
  return type === 'REAL' || type === 'LREAL' ? 'number' : type;
}
