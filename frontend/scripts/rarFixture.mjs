// A stored RAR 5 archive for tests: every header with its CRC, every entry with its data CRC.
// No RAR writer is packaged for the machines the tests run on, and stored entries need none.
import { crc32 } from 'node:zlib';

function vint(value) {
  const bytes = [];
  do {
    let byte = value & 0x7f;
    value = Math.floor(value / 128);
    if (value) byte |= 0x80;
    bytes.push(byte);
  } while (value);
  return bytes;
}
const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];

/** The archive of the given entries, in order. */
export function buildRar5(entries) {
  const parts = [Buffer.from('Rar!\x1a\x07\x01\x00', 'latin1')];
  const block = (header, data = Buffer.alloc(0)) => {
    const sized = Buffer.from([...vint(header.length), ...header]);
    parts.push(Buffer.from(u32(crc32(sized))), sized, data);
  };
  block([1, 0, 0]);
  for (const { name, data } of entries) {
    const nameBytes = [...Buffer.from(name)];
    block(
      [2, 0x02, ...vint(data.length), 0x04, ...vint(data.length), 0x20, ...u32(crc32(data)), 0, 0, ...vint(nameBytes.length), ...nameBytes],
      data,
    );
  }
  block([5, 0, 0]);
  return Buffer.concat(parts);
}

const u16 = (v) => [v & 0xff, (v >>> 8) & 0xff];

/** The same in the older RAR layout (2.9 and before): stored entries with their CRCs. */
export function buildRar4(entries) {
  const parts = [Buffer.from('Rar!\x1a\x07\x00', 'latin1')];
  // The header CRC is the low half of the CRC-32 of everything after it.
  const block = (type, flags, rest, data = Buffer.alloc(0)) => {
    const body = [type, ...u16(flags), ...u16(7 + rest.length), ...rest];
    parts.push(Buffer.from([...u16(crc32(Buffer.from(body)) & 0xffff), ...body]), data);
  };
  block(0x73, 0, [0, 0, 0, 0, 0, 0]);
  for (const { name, data } of entries) {
    const nameBytes = [...Buffer.from(name)];
    const fields = [
      ...u32(data.length),
      ...u32(data.length),
      2,
      ...u32(crc32(data)),
      ...u32(0x5b000000),
      20,
      0x30,
      ...u16(nameBytes.length),
      ...u32(0x20),
    ];
    block(0x74, 0x8000, [...fields, ...nameBytes], data);
  }
  block(0x7b, 0x4000, []);
  return Buffer.concat(parts);
}
