// The data checksums a RAR archive's file headers carry, read here because the archive worker
// hands over each entry's bytes without checking them: a page whose bytes do not match its
// header's CRC-32 is damaged, however it decoded. Both the RAR 5 layout and the older one are
// read; anything this reader does not know (encrypted headers, split files, a hash other than
// CRC-32) simply carries no checksum.
import { crc32 } from '../../bytes';

export interface RarFileRecord {
  name: string;
  size: number;
  crc?: number | undefined;
}

const RAR4 = [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x00];
const RAR5 = [0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00];
const startsWith = (bytes: Uint8Array, sig: readonly number[]) => sig.every((b, i) => bytes[i] === b);
const utf8 = new TextDecoder();

function le32(bytes: Uint8Array, at: number): number {
  return (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;
}

class Cursor {
  constructor(
    readonly bytes: Uint8Array,
    public at: number,
    readonly end = bytes.length,
  ) {}
  vint(): number {
    let value = 0;
    for (let shift = 0; shift < 63 && this.at < this.end; shift += 7) {
      const byte = this.bytes[this.at++]!;
      value += (byte & 0x7f) * 2 ** shift;
      if (!(byte & 0x80)) return value;
    }
    throw new RangeError('truncated RAR header');
  }
  u32(): number {
    if (this.at + 4 > this.end) throw new RangeError('truncated RAR header');
    const value = le32(this.bytes, this.at);
    this.at += 4;
    return value;
  }
}

function rar5Records(bytes: Uint8Array): RarFileRecord[] {
  const records: RarFileRecord[] = [];
  let at = RAR5.length;
  while (at + 4 < bytes.length) {
    const head = new Cursor(bytes, at + 4);
    const size = head.vint();
    const end = head.at + size;
    if (size === 0 || end > bytes.length) break;
    const cursor = new Cursor(bytes, head.at, end);
    const type = cursor.vint();
    const flags = cursor.vint();
    if (flags & 0x01) cursor.vint();
    const dataSize = flags & 0x02 ? cursor.vint() : 0;
    if (type === 4) break; // the rest is encrypted
    if (type === 2) {
      const fileFlags = cursor.vint();
      const unpacked = cursor.vint();
      cursor.vint(); // attributes
      if (fileFlags & 0x02) cursor.u32();
      const crc = fileFlags & 0x04 ? cursor.u32() : undefined;
      cursor.vint(); // compression
      cursor.vint(); // host system
      const length = cursor.vint();
      const name = utf8.decode(bytes.subarray(cursor.at, Math.min(end, cursor.at + length)));
      // Parts of a file split over volumes carry the checksum of the whole file on the last part only.
      const split = (flags & 0x18) !== 0;
      if (!(fileFlags & 0x01)) records.push({ name, size: unpacked, crc: split ? undefined : crc });
    }
    if (type === 5) break;
    at = end + dataSize;
  }
  return records;
}

/** One block header of a RAR 1.5-4 archive; a file header's fields are read where they exist. */
interface Rar4Header {
  at: number;
  type: number;
  flags: number;
  size: number;
  /** Where a file header's name starts, and its length in bytes. */
  nameAt: number;
  nameLength: number;
}

/** The block headers of a RAR 1.5-4 archive in order, up to its end block or where they stop reading. */
function* rar4Headers(bytes: Uint8Array): Generator<Rar4Header> {
  let at = RAR4.length;
  while (at + 7 <= bytes.length) {
    const type = bytes[at + 2]!;
    const flags = bytes[at + 3]! | (bytes[at + 4]! << 8);
    const size = bytes[at + 5]! | (bytes[at + 6]! << 8);
    if (size < 7 || at + size > bytes.length) return;
    let added = flags & 0x8000 && size >= 11 ? le32(bytes, at + 7) : 0;
    let nameAt = 0;
    let nameLength = 0;
    if (type === 0x74 && size >= 32) {
      const high = flags & 0x100 && size >= 40;
      added = le32(bytes, at + 7) + (high ? le32(bytes, at + 32) * 2 ** 32 : 0);
      nameAt = at + (high ? 40 : 32);
      nameLength = bytes[at + 26]! | (bytes[at + 27]! << 8);
    }
    yield { at, type, flags, size, nameAt, nameLength };
    if (type === 0x7b) return;
    at += size + added;
  }
}

function rar4Records(bytes: Uint8Array): RarFileRecord[] {
  const records: RarFileRecord[] = [];
  for (const { at, type, flags, size, nameAt, nameLength } of rar4Headers(bytes)) {
    if (type !== 0x74 || size < 32) continue;
    const high = flags & 0x100 && size >= 40;
    const unpacked = le32(bytes, at + 11) + (high ? le32(bytes, at + 36) * 2 ** 32 : 0);
    const raw = bytes.subarray(nameAt, Math.min(at + size, nameAt + nameLength));
    // A Unicode name follows the legacy one after a NUL; the legacy part is what is compared.
    const nul = raw.indexOf(0);
    const name = utf8.decode(nul >= 0 ? raw.subarray(0, nul) : raw).replace(/\\/g, '/');
    const directory = (flags & 0xe0) === 0xe0;
    const split = (flags & 0x03) !== 0;
    if (!directory) records.push({ name, size: unpacked, crc: split ? undefined : le32(bytes, at + 16) });
  }
  return records;
}

/** The file records of a RAR archive in archive order; empty for anything else or where the headers stop reading. */
export function rarFileRecords(bytes: Uint8Array): RarFileRecord[] {
  try {
    if (startsWith(bytes, RAR5)) return rar5Records(bytes);
    if (startsWith(bytes, RAR4)) return rar4Records(bytes);
  } catch {
    // A header cut short ends the records read so far.
  }
  return [];
}

/**
 * Whether an entry's bytes match the record for it: found by name, or by position when the
 * archive's files and the entries answered line up one for one. No record, no checksum.
 */
export function matchesRecord(records: readonly RarFileRecord[], entries: number, index: number, name: string, data: Uint8Array): boolean {
  const named = records.filter((r) => r.name === name);
  const record = named.length === 1 ? named[0] : records.length === entries ? records[index] : undefined;
  if (record?.crc === undefined || record.size !== data.length) return true;
  return (crc32(data) ^ 0xffffffff) >>> 0 === record.crc;
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, i) => byte === b[i]);

/**
 * A RAR 1.5-4 archive in which no file header repeats the name of the one before it, or null
 * when none does. The archive worker's reader takes such an entry for the next volume's part of
 * the same file and answers the two as one page; here one letter of each repeated name changes
 * case, and the header's checksum is written again. The pages keep the names the archive gives
 * (`rarFileRecords` of the original). A Unicode name is left as it is: its letters are not all
 * in the part this changes.
 */
export function withDistinctRar4Names(bytes: Uint8Array): Uint8Array | null {
  if (!startsWith(bytes, RAR4)) return null;
  let copy: Uint8Array | null = null;
  let previous: Uint8Array | undefined;
  for (const { at, type, flags, size, nameAt, nameLength } of rar4Headers(bytes)) {
    if (type !== 0x74 || size < 32) continue;
    const end = Math.min(at + size, nameAt + nameLength);
    let name = (copy ?? bytes).subarray(nameAt, end);
    if (previous && sameBytes(name, previous) && !(flags & 0x200)) {
      const letter = name.findLastIndex((c) => (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a));
      if (letter >= 0) {
        copy ??= bytes.slice();
        copy[nameAt + letter]! ^= 0x20;
        const check = (crc32(copy.subarray(at + 2, at + size)) ^ 0xffffffff) & 0xffff;
        copy[at] = check & 0xff;
        copy[at + 1] = check >> 8;
        name = copy.subarray(nameAt, end);
      }
    }
    previous = name;
  }
  return copy;
}
