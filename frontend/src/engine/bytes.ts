import { Inflate } from 'pako';

/** The parts one after another in one new array. */
export function concatBytes(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The running CRC-32 register (start 0xffffffff; the checksum is the result xor 0xffffffff). */
export function crc32(bytes: Uint8Array, crc = 0xffffffff): number {
  for (const b of bytes) crc = CRC_TABLE[(crc ^ b) & 0xff]! ^ (crc >>> 8);
  return crc;
}

/**
 * Inflates Deflate data (zlib or gzip framed, or raw), or answers null as soon as the result
 * would pass `limit` bytes: the bytes are counted as they come, whatever a header announced, so
 * a small hostile input never makes more than `limit` bytes. Damaged data throws.
 */
export function inflateWithin(bytes: Uint8Array, limit: number, options: { raw?: boolean } = {}): Uint8Array | null {
  const inflater = new Inflate(options.raw ? { raw: true } : {});
  const chunks: Uint8Array[] = [];
  let total = 0;
  let over = false;
  inflater.onData = (chunk: Uint8Array) => {
    total += chunk.length;
    if (total > limit) {
      over = true;
      // Stops the inflater at once: pako checks its result after every chunk.
      throw new RangeError('inflate limit');
    }
    chunks.push(chunk);
  };
  try {
    // Without the finish flag, as pako's own inflate does: with it, output still held back when
    // the input runs out ends the push before the stream's end.
    inflater.push(bytes);
  } catch (error) {
    if (over) return null;
    throw error;
  }
  if (inflater.err) throw new Error(inflater.msg || 'invalid Deflate data');
  // pako sets `ended` once the stream's last block is in; its types leave it out.
  if (!(inflater as Inflate & { ended?: boolean }).ended) throw new Error('incomplete Deflate data');
  return concatBytes(chunks);
}

/**
 * The first `count` bytes (or fewer, at the end) that raw Deflate data inflates to: inflating
 * stops as soon as they are there, so a header is read without unpacking the rest. Damaged data
 * throws.
 */
export function inflatedHead(bytes: Uint8Array, count: number): Uint8Array {
  const inflater = new Inflate({ raw: true });
  const chunks: Uint8Array[] = [];
  let total = 0;
  inflater.onData = (chunk: Uint8Array) => {
    chunks.push(chunk);
    total += chunk.length;
    if (total >= count) throw new RangeError('enough');
  };
  try {
    inflater.push(bytes);
  } catch (error) {
    if (total < count) throw error;
  }
  if (total < count && inflater.err) throw new Error(inflater.msg || 'invalid Deflate data');
  return concatBytes(chunks).subarray(0, count);
}

/**
 * How many bytes the zlib stream at the start of `bytes` inflates to, counted as they come and
 * thrown away, or null as soon as the count would pass `limit`. The count ends where the
 * stream ends or its data turns out damaged; whatever follows the stream is not read.
 */
export function inflatedLengthWithin(bytes: Uint8Array, limit: number): number | null {
  // Read raw past the two-byte header: pako, reading zlib framing, would take the bytes after
  // the stream for a second stream and drop the output it still holds when that one fails.
  if (bytes.length < 2 || (bytes[0]! & 0x0f) !== 8) return 0;
  const inflater = new Inflate({ raw: true });
  let total = 0;
  inflater.onData = (chunk: Uint8Array) => {
    total += chunk.length;
    if (total > limit) throw new RangeError('inflate limit');
  };
  try {
    inflater.push(bytes.subarray(2));
  } catch {
    if (total > limit) return null;
  }
  return total;
}
