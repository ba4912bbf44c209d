// A strict reader and a plain writer of TAR comics (CBT). The reader works on the bytes in
// place and copies only image members; anything it cannot vouch for fails with the archive's
// name rather than giving a partial comic.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { isPageEntry, MAX_ENTRIES, MAX_PAGE_BYTES, naturalCompare, PAGE_TOO_LARGE, pageOf, type ComicPage } from '../../comicPages';

const BLOCK = 512;
const MAX_METADATA = 8 * 1024 * 1024;
const MAX_PAX_RECORDS = 16_384;
const MAX_IMAGE_BYTES = 512 * 1024 * 1024;

export const TAR_INCOMPLETE = textKey('{name} is not a complete block-aligned TAR archive');
export const TAR_ONE_END_BLOCK = textKey('{name} does not end with two zero TAR blocks');
export const TAR_DATA_AFTER_END = textKey('{name} has non-zero data after its TAR end blocks');
export const TAR_NO_END = textKey('{name} is missing TAR end blocks');
export const TAR_TOO_MANY = textKey('{name} contains too many TAR entries');
export const TAR_CHECKSUM = textKey('{name} has a bad TAR header checksum');
export const TAR_FIELD = textKey('{name} has an invalid TAR {field}');
export const TAR_UNSAFE_FIELD = textKey('{name} has an unsafe TAR {field}');
export const TAR_UTF8 = textKey('{name} has invalid UTF-8 in a TAR header');
export const TAR_SPARSE = textKey('{name} contains an unsupported GNU sparse TAR member');
export const TAR_SPARSE_METADATA = textKey('{name} contains unsupported GNU sparse TAR metadata');
export const TAR_TRUNCATED = textKey('{name} has a truncated TAR member {path}');
export const TAR_PADDING = textKey('{name} has non-zero TAR member padding for {path}');
export const TAR_METADATA = textKey('{name} has invalid TAR extended metadata');
export const TAR_BINARY_PATHS = textKey('{name} uses binary TAR PAX path encoding');
export const TAR_TOO_MUCH_METADATA = textKey('{name} contains too much TAR extended metadata');
export const TAR_TOO_MANY_RECORDS = textKey('{name} contains too many TAR PAX records');
export const TAR_UNAPPLIED = textKey('{name} ends with unapplied TAR metadata');
export const TAR_MEMBER_NAME = textKey('{name} has an invalid TAR member name');
export const TAR_CYCLIC_LINK = textKey('{name} contains a cyclic TAR hard link {path}');
export const TAR_UNRESOLVED_LINK = textKey('{name} has an unresolved TAR hard link {path}');
export const TAR_TOO_MUCH_DATA = textKey('{name} contains too much extracted image data');
export const TAR_NO_IMAGES = textKey('{name} contains no supported image members');

/** The strict reader cannot read this archive, though a general TAR reader may. */
export class CbtArchiveCompatibilityError extends EngineError {}

const utf8 = new TextDecoder('utf-8', { fatal: true });

function isZero(bytes: Uint8Array, from: number, to: number): boolean {
  for (let i = from; i < to; i += 1) if (bytes[i] !== 0) return false;
  return true;
}

class Reader {
  constructor(
    readonly bytes: Uint8Array,
    readonly name: string,
  ) {}

  fail(source: string, values: Record<string, string | number> = {}): never {
    throw new EngineError(source, { name: this.name, ...values });
  }

  text(at: number, length: number): string {
    let end = at;
    while (end < at + length && this.bytes[end] !== 0) end += 1;
    try {
      return utf8.decode(this.bytes.subarray(at, end));
    } catch {
      return this.fail(TAR_UTF8);
    }
  }

  number(at: number, length: number, field: string): number {
    const bytes = this.bytes;
    if (bytes[at]! & 0x80) {
      // Base-256: big-endian, the top bit of the first byte marks it.
      let value = bytes[at]! & 0x7f;
      for (let i = at + 1; i < at + length; i += 1) {
        value = value * 256 + bytes[i]!;
        if (!Number.isSafeInteger(value)) this.fail(TAR_UNSAFE_FIELD, { field });
      }
      return value;
    }
    let end = at;
    while (end < at + length && bytes[end] !== 0) end += 1;
    const digits = String.fromCharCode(...bytes.subarray(at, end)).trim();
    if (digits === '') return 0;
    if (!/^[0-7]+$/.test(digits)) this.fail(TAR_FIELD, { field });
    const value = Number.parseInt(digits, 8);
    if (!Number.isSafeInteger(value)) this.fail(TAR_UNSAFE_FIELD, { field });
    return value;
  }

  checksumMatches(at: number): boolean {
    const stored = this.number(at + 148, 8, 'checksum');
    let unsigned = 0;
    let signed = 0;
    for (let i = 0; i < BLOCK; i += 1) {
      const byte = i >= 148 && i < 156 ? 0x20 : this.bytes[at + i]!;
      unsigned += byte;
      signed += byte > 127 ? byte - 256 : byte;
    }
    return stored === unsigned || stored === signed;
  }
}

interface Pax {
  path?: string;
  linkpath?: string;
  size?: number;
}

function readPax(reader: Reader, data: Uint8Array, counted: { records: number }): Pax {
  const pax: Pax = {};
  let at = 0;
  while (at < data.length) {
    let space = at;
    while (space < data.length && data[space] !== 0x20) space += 1;
    const lengthText = String.fromCharCode(...data.subarray(at, space));
    if (!/^[1-9]\d*$/.test(lengthText)) reader.fail(TAR_METADATA);
    const length = Number(lengthText);
    const end = at + length;
    if (end > data.length || data[end - 1] !== 0x0a) reader.fail(TAR_METADATA);
    counted.records += 1;
    if (counted.records > MAX_PAX_RECORDS) reader.fail(TAR_TOO_MANY_RECORDS);
    const record = data.subarray(space + 1, end - 1);
    const equals = record.indexOf(0x3d);
    if (equals <= 0) reader.fail(TAR_METADATA);
    const keyBytes = record.subarray(0, equals);
    if (keyBytes.some((b) => b > 0x7f)) reader.fail(TAR_METADATA);
    const key = String.fromCharCode(...keyBytes);
    let value: string;
    try {
      value = utf8.decode(record.subarray(equals + 1));
    } catch {
      return reader.fail(TAR_UTF8);
    }
    if (key.startsWith('GNU.sparse.')) reader.fail(TAR_SPARSE_METADATA);
    if (key === 'hdrcharset' && value === 'BINARY') throw new CbtArchiveCompatibilityError(TAR_BINARY_PATHS, { name: reader.name });
    if (key === 'path') pax.path = value;
    else if (key === 'linkpath') pax.linkpath = value;
    else if (key === 'size') {
      if (!/^\d+$/.test(value) || !Number.isSafeInteger(Number(value))) reader.fail(TAR_FIELD, { field: 'PAX member size' });
      pax.size = Number(value);
    }
    at = end;
  }
  return pax;
}

function longText(reader: Reader, data: Uint8Array): string {
  const nul = data.indexOf(0);
  if (nul < 0 || !isZero(data, nul, data.length)) reader.fail(TAR_METADATA);
  try {
    return utf8.decode(data.subarray(0, nul));
  } catch {
    return reader.fail(TAR_UTF8);
  }
}

/** The image pages of a plain TAR archive, in reading order. */
export function readStrictTar(bytes: Uint8Array, archiveName?: string): ComicPage[] {
  const reader = new Reader(bytes, archiveName || 'comic.cbt');
  if (bytes.length < 3 * BLOCK || bytes.length % BLOCK !== 0) reader.fail(TAR_INCOMPLETE);
  const files = new Map<string, Uint8Array>();
  const links = new Map<string, string>();
  const pages: { path: string; data?: Uint8Array }[] = [];
  let entries = 0;
  let metadata = 0;
  let imageBytes = 0;
  const counted = { records: 0 };
  let global: Pax = {};
  let next: Pax = {};
  let longName: string | undefined;
  let longLink: string | undefined;
  let ended = false;
  let at = 0;
  while (at + BLOCK <= bytes.length) {
    const header = at;
    if (isZero(bytes, at, at + BLOCK)) {
      if (at + 2 * BLOCK > bytes.length || !isZero(bytes, at + BLOCK, at + 2 * BLOCK)) reader.fail(TAR_ONE_END_BLOCK);
      if (!isZero(bytes, at + 2 * BLOCK, bytes.length)) reader.fail(TAR_DATA_AFTER_END);
      ended = true;
      break;
    }
    entries += 1;
    if (entries > MAX_ENTRIES) reader.fail(TAR_TOO_MANY);
    if (!reader.checksumMatches(at)) reader.fail(TAR_CHECKSUM);
    const ustar = bytes[at + 257] === 0x75 && String.fromCharCode(...bytes.subarray(at + 257, at + 263)) === 'ustar\0';
    let headerPath = reader.text(at, 100);
    if (ustar) {
      const prefix = reader.text(at + 345, 155);
      if (prefix) headerPath = `${prefix}/${headerPath}`;
    }
    const type = String.fromCharCode(bytes[at + 156]!);
    if (type === 'S') reader.fail(TAR_SPARSE);
    const pending = { ...global, ...next };
    const size = pending.size ?? reader.number(at + 124, 12, 'size');
    const dataStart = at + BLOCK;
    const dataEnd = dataStart + size;
    const paddedEnd = dataStart + Math.ceil(size / BLOCK) * BLOCK;
    const path = pending.path ?? longName ?? headerPath;
    if (paddedEnd > bytes.length) reader.fail(TAR_TRUNCATED, { path });
    if (!isZero(bytes, dataEnd, paddedEnd)) reader.fail(TAR_PADDING, { path });
    const data = bytes.subarray(dataStart, dataEnd);
    at = paddedEnd;
    if (type === 'L' || type === 'K' || type === 'x' || type === 'X' || type === 'g') {
      metadata += size;
      if (metadata > MAX_METADATA) reader.fail(TAR_TOO_MUCH_METADATA);
      if (type === 'L') longName = longText(reader, data);
      else if (type === 'K') longLink = longText(reader, data);
      else if (type === 'g') global = { ...global, ...readPax(reader, data, counted) };
      else next = { ...next, ...readPax(reader, data, counted) };
      continue;
    }
    const link = pending.linkpath ?? longLink ?? reader.text(header + 157, 100);
    next = {};
    longName = undefined;
    longLink = undefined;
    if (path === '' || path.includes('\0')) reader.fail(TAR_MEMBER_NAME);
    if (type === '\0' || type === ' ' || type === '0' || type === '7') {
      files.set(path, data);
      if (isPageEntry(path)) {
        if (data.length > MAX_PAGE_BYTES) throw new EngineError(PAGE_TOO_LARGE);
        imageBytes += data.length;
        if (imageBytes > MAX_IMAGE_BYTES) reader.fail(TAR_TOO_MUCH_DATA);
        pages.push({ path, data: data.slice() });
      }
    } else if (type === '1') {
      links.set(path, link);
      if (isPageEntry(path)) pages.push({ path });
    }
  }
  if (!ended) reader.fail(TAR_NO_END);
  if (next.path !== undefined || next.size !== undefined || next.linkpath !== undefined || longName !== undefined || longLink !== undefined) {
    reader.fail(TAR_UNAPPLIED);
  }
  const resolve = (path: string): Uint8Array => {
    const seen = new Set<string>();
    let current = path;
    for (;;) {
      if (seen.has(current)) return reader.fail(TAR_CYCLIC_LINK, { path });
      seen.add(current);
      const target = links.get(current);
      if (target === undefined) break;
      current = target;
    }
    const data = files.get(current);
    if (!data) return reader.fail(TAR_UNRESOLVED_LINK, { path });
    return data;
  };
  const out: ComicPage[] = [];
  for (const page of pages) {
    let data = page.data;
    if (!data) {
      data = resolve(page.path).slice();
      imageBytes += data.length;
      if (imageBytes > MAX_IMAGE_BYTES) reader.fail(TAR_TOO_MUCH_DATA);
    }
    out.push({ ...pageOf(page.path, data), name: page.path });
  }
  if (out.length === 0) reader.fail(TAR_NO_IMAGES);
  out.sort((a, b) => naturalCompare(a.name, b.name));
  return out.map((p) => pageOf(p.name, p.data));
}

const octal = (value: number, digits: number) => value.toString(8).padStart(digits, '0');

/** A ustar archive of the named files, ending in two zero blocks. */
export function writeTar(files: readonly { name: string; data: Uint8Array }[], now = Math.floor(Date.now() / 1000)): Uint8Array {
  const size = files.reduce((sum, f) => sum + BLOCK + Math.ceil(f.data.length / BLOCK) * BLOCK, 0) + 2 * BLOCK;
  const out = new Uint8Array(size);
  const ascii = (at: number, text: string) => out.set(new TextEncoder().encode(text), at);
  let at = 0;
  for (const file of files) {
    out.set(new TextEncoder().encode(file.name).subarray(0, 100), at);
    ascii(at + 100, '0000644\0');
    ascii(at + 108, '0001000\0');
    ascii(at + 116, '0001000\0');
    ascii(at + 124, `${octal(file.data.length, 11)}\0`);
    ascii(at + 136, `${octal(now, 11)}\0`);
    ascii(at + 148, '        ');
    ascii(at + 156, '0');
    ascii(at + 257, 'ustar\0');
    ascii(at + 263, '00');
    let sum = 0;
    for (let i = 0; i < BLOCK; i += 1) sum += out[at + i]!;
    ascii(at + 148, `${octal(sum, 6)}\0 `);
    out.set(file.data, at + BLOCK);
    at += BLOCK + Math.ceil(file.data.length / BLOCK) * BLOCK;
  }
  return out;
}
