// A small reader of PDF content streams: operations with their operands, and the page's top-level
// marked-content sequences with the text they stand for (ActualText). Content streams come from
// untrusted files, so the reader is one linear pass without recursion: nesting of arrays and
// dictionaries lives on an explicit stack, and malformed bytes end a token rather than the read.

export interface PdfName {
  name: string;
}
export type PdfValue = number | boolean | null | PdfName | Uint8Array | PdfValue[] | PdfDictionary;
export interface PdfDictionary {
  entries: Map<string, PdfValue>;
}

export interface ContentOperation {
  operator: string;
  operands: PdfValue[];
}

export const isName = (v: PdfValue | undefined): v is PdfName => typeof v === 'object' && v !== null && 'name' in v;
export const isDictionary = (v: PdfValue | undefined): v is PdfDictionary => typeof v === 'object' && v !== null && 'entries' in v;

const WHITE = new Set([0x00, 0x09, 0x0a, 0x0c, 0x0d, 0x20]);
const DELIMITER = new Set([0x28, 0x29, 0x3c, 0x3e, 0x5b, 0x5d, 0x7b, 0x7d, 0x2f, 0x25]);
const isRegular = (b: number | undefined) => b !== undefined && !WHITE.has(b) && !DELIMITER.has(b);
const hexValue = (b: number) => (b >= 0x30 && b <= 0x39 ? b - 0x30 : b >= 0x41 && b <= 0x46 ? b - 55 : b >= 0x61 && b <= 0x66 ? b - 87 : -1);
/** One character per byte, in slices: a long run of bytes must not overflow the argument list. */
function latin1(bytes: Uint8Array): string {
  let out = '';
  for (let at = 0; at < bytes.length; at += 8192) out += String.fromCharCode(...bytes.subarray(at, at + 8192));
  return out;
}
const LITERAL_ESCAPES: Record<number, number> = { 0x6e: 0x0a, 0x72: 0x0d, 0x74: 0x09, 0x62: 0x08, 0x66: 0x0c };

type Frame = { kind: 'array'; items: PdfValue[] } | { kind: 'dict'; items: PdfValue[] };

/** Every operation of a content stream in order; inline image data is skipped. */
export function* contentOperations(bytes: Uint8Array): Generator<ContentOperation> {
  let at = 0;
  let operands: PdfValue[] = [];
  const frames: Frame[] = [];
  const put = (value: PdfValue) => {
    const frame = frames[frames.length - 1];
    if (frame) frame.items.push(value);
    else operands.push(value);
  };
  const close = (kind: Frame['kind']) => {
    const frame = frames[frames.length - 1];
    if (frame?.kind !== kind) return;
    frames.pop();
    if (kind === 'array') put(frame.items);
    else {
      const entries = new Map<string, PdfValue>();
      for (let i = 0; i + 1 < frame.items.length; i += 2) {
        const key = frame.items[i];
        if (isName(key)) entries.set(key.name, frame.items[i + 1]!);
      }
      put({ entries });
    }
  };
  while (at < bytes.length) {
    const b = bytes[at]!;
    if (WHITE.has(b)) {
      at += 1;
    } else if (b === 0x25) {
      while (at < bytes.length && bytes[at] !== 0x0a && bytes[at] !== 0x0d) at += 1;
    } else if (b === 0x28) {
      const [value, end] = literalString(bytes, at + 1);
      put(value);
      at = end;
    } else if (b === 0x3c && bytes[at + 1] === 0x3c) {
      frames.push({ kind: 'dict', items: [] });
      at += 2;
    } else if (b === 0x3e && bytes[at + 1] === 0x3e) {
      close('dict');
      at += 2;
    } else if (b === 0x3c) {
      const [value, end] = hexString(bytes, at + 1);
      put(value);
      at = end;
    } else if (b === 0x5b) {
      frames.push({ kind: 'array', items: [] });
      at += 1;
    } else if (b === 0x5d) {
      close('array');
      at += 1;
    } else if (b === 0x2f) {
      let end = at + 1;
      while (isRegular(bytes[end])) end += 1;
      put({ name: nameText(bytes.subarray(at + 1, end)) });
      at = end;
    } else if (!isRegular(b)) {
      at += 1; // a stray ")", ">", "{" or "}"
    } else {
      let end = at;
      while (isRegular(bytes[end])) end += 1;
      const word = latin1(bytes.subarray(at, end));
      at = end;
      if (/^[+-]?(\d+\.?\d*|\.\d+)$/.test(word)) put(Number(word));
      else if (word === 'true' || word === 'false') put(word === 'true');
      else if (word === 'null') put(null);
      else {
        // An operator ends whatever was still open: a malformed array cannot swallow the stream.
        frames.length = 0;
        if (word === 'ID') at = skipInlineImage(bytes, at + 1);
        yield { operator: word, operands };
        operands = [];
      }
    }
  }
}

/** A literal string from just after its "(": escapes, up to three octal digits, balanced parentheses. */
function literalString(bytes: Uint8Array, start: number): [Uint8Array, number] {
  const out: number[] = [];
  let depth = 1;
  let at = start;
  while (at < bytes.length) {
    const b = bytes[at++]!;
    if (b === 0x5c) {
      const next = bytes[at];
      if (next === undefined) break;
      if (next >= 0x30 && next <= 0x37) {
        let value = 0;
        for (let k = 0; k < 3 && bytes[at]! >= 0x30 && bytes[at]! <= 0x37; k += 1) value = value * 8 + bytes[at++]! - 0x30;
        out.push(value & 0xff);
      } else if (next === 0x0d || next === 0x0a) {
        at += next === 0x0d && bytes[at + 1] === 0x0a ? 2 : 1; // a line continued
      } else {
        out.push(LITERAL_ESCAPES[next] ?? next);
        at += 1;
      }
    } else if (b === 0x28) {
      depth += 1;
      out.push(b);
    } else if (b === 0x29) {
      depth -= 1;
      if (depth === 0) break;
      out.push(b);
    } else out.push(b);
  }
  return [Uint8Array.from(out), at];
}

function hexString(bytes: Uint8Array, start: number): [Uint8Array, number] {
  const digits: number[] = [];
  let at = start;
  while (at < bytes.length && bytes[at] !== 0x3e) {
    const v = hexValue(bytes[at]!);
    if (v >= 0) digits.push(v);
    at += 1;
  }
  if (digits.length % 2) digits.push(0);
  const out = new Uint8Array(digits.length / 2);
  for (let i = 0; i < out.length; i += 1) out[i] = digits[2 * i]! * 16 + digits[2 * i + 1]!;
  return [out, at + 1];
}

function nameText(raw: Uint8Array): string {
  let out = '';
  for (let i = 0; i < raw.length; i += 1) {
    const [h, l] = [hexValue(raw[i + 1] ?? 0), hexValue(raw[i + 2] ?? 0)];
    if (raw[i] === 0x23 && h >= 0 && l >= 0) {
      out += String.fromCharCode(h * 16 + l);
      i += 2;
    } else out += String.fromCharCode(raw[i]!);
  }
  return out;
}

/** Past an inline image's data: the first "EI" with white space (or the stream's end) on both sides. */
function skipInlineImage(bytes: Uint8Array, start: number): number {
  for (let at = start; at + 1 < bytes.length; at += 1)
    if (bytes[at] === 0x45 && bytes[at + 1] === 0x49 && WHITE.has(bytes[at - 1]!) && (at + 2 >= bytes.length || WHITE.has(bytes[at + 2]!)))
      return at + 2;
  return bytes.length;
}

/** A PDF text string: UTF-16 big-endian or UTF-8 after their byte-order marks, else one character per byte. */
export function decodeTextString(bytes: Uint8Array): string {
  if (bytes[0] === 0xfe && bytes[1] === 0xff) {
    let out = '';
    for (let i = 2; i + 1 < bytes.length; i += 2) out += String.fromCharCode((bytes[i]! << 8) | bytes[i + 1]!);
    return out;
  }
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return new TextDecoder().decode(bytes.subarray(3));
  return latin1(bytes);
}

/** A marked-content sequence at the top level of a page's content: its tag and the text it stands for. */
export interface MarkedSequence {
  tag: string;
  actualText?: string;
}

/**
 * The page's top-level `BDC` sequences in order. A property list named rather than written inline is looked up
 * through `namedActualText` (the page's property resources).
 */
export function topLevelSequences(content: Uint8Array, namedActualText?: (name: string) => Uint8Array | undefined): MarkedSequence[] {
  const out: MarkedSequence[] = [];
  let depth = 0;
  for (const { operator, operands } of contentOperations(content)) {
    if (operator === 'BDC' || operator === 'BMC') {
      const tag = operands[0];
      if (depth === 0 && operator === 'BDC' && isName(tag)) {
        const properties = operands[1];
        const text = isDictionary(properties)
          ? properties.entries.get('ActualText')
          : isName(properties)
            ? namedActualText?.(properties.name)
            : undefined;
        out.push(text instanceof Uint8Array ? { tag: tag.name, actualText: decodeTextString(text) } : { tag: tag.name });
      }
      depth += 1;
    } else if (operator === 'EMC') depth = Math.max(0, depth - 1);
  }
  return out;
}
