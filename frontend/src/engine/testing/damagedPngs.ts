// PNG files made byte by byte for the damaged-picture tests: a sound one and the damaged ones
// that the PDF library's own decoder never returns from (each measured to spin for good).
import { crc32, deflateSync } from 'node:zlib';
import { ADAM7 } from '../pictures/pngCheck';

const be32 = (n: number) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
};

function chunk(type: string, body: Uint8Array): Buffer {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), body]);
  return Buffer.concat([be32(body.length), typed, be32(crc32(typed))]);
}

const SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const png = (...chunks: Buffer[]) => new Uint8Array(Buffer.concat([SIGNATURE, ...chunks]));

/** The filtered rows of a width × height RGB gradient. */
function rgbRows(width: number, height: number): Buffer {
  const rows: number[] = [];
  for (let y = 0; y < height; y += 1) {
    rows.push(0);
    for (let x = 0; x < width; x += 1) rows.push((x * 6) & 0xff, (y * 8) & 0xff, 128);
  }
  return Buffer.from(rows);
}

const header = (width: number, height: number, interlace = 0) =>
  chunk('IHDR', Buffer.concat([be32(width), be32(height), Buffer.from([8, 2, 0, 0, interlace])]));
const END = chunk('IEND', new Uint8Array());

/** A sound RGB PNG of 40 × 30 pixels: its header, one data chunk, the end. */
export function soundPng(width = 40, height = 30): Uint8Array {
  return png(header(width, height), chunk('IDAT', deflateSync(rgbRows(width, height))), END);
}

/** The same picture with its data split over two chunks and a text chunk before them. */
export function soundSplitPng(): Uint8Array {
  const data = deflateSync(rgbRows(40, 30));
  return png(header(40, 30), chunk('tEXt', Buffer.from('Title\0scan')), chunk('IDAT', data.subarray(0, 20)), chunk('IDAT', data.subarray(20)), END);
}

// Where the data chunk of `soundPng` starts: after the signature and the 25-byte header chunk.
const DATA_AT = 8 + 25;

/** Damaged variants of `soundPng`, by what is wrong with them. */
export function damagedPngs(): Record<string, Uint8Array> {
  const good = soundPng();
  const data = deflateSync(rgbRows(40, 30));
  const withLength = (length: number) => {
    const copy = good.slice();
    new DataView(copy.buffer).setUint32(DATA_AT, length);
    return copy;
  };
  const flipped = Buffer.from(data);
  flipped[5]! ^= 0xff;
  const staleChecksum = good.slice();
  staleChecksum[DATA_AT + 8 + 7]! ^= 0x55;
  return {
    'cut inside its data': good.subarray(0, DATA_AT + 8 + (data.length >> 1)),
    'a chunk length past the end': withLength(0x7fffffff),
    'a chunk length too short': withLength(3),
    'a byte changed under a stale checksum': staleChecksum,
    'compressed data changed, checksum made to match': png(header(40, 30), chunk('IDAT', flipped), END),
    'compressed data cut short, checksum made to match': png(header(40, 30), chunk('IDAT', data.subarray(0, data.length - 20)), END),
  };
}

/** A sound picture whose header announces an animation. */
export function animatedPng(): Uint8Array {
  const control = Buffer.concat([be32(1), be32(0)]);
  return png(header(40, 30), chunk('acTL', control), chunk('IDAT', deflateSync(rgbRows(40, 30))), END);
}

/** A sound interlaced picture. */
export function interlacedPng(width: number, height: number): Uint8Array {
  // Adam7 rows of every pass, each row with its filter byte; the picture is plain grey.
  const passes = ADAM7;
  const rows: number[] = [];
  for (const [x, y, dx, dy] of passes) {
    const w = Math.ceil((width - x!) / dx!);
    const h = Math.ceil((height - y!) / dy!);
    if (w <= 0 || h <= 0) continue;
    for (let r = 0; r < h; r += 1) rows.push(0, ...new Array<number>(w * 3).fill(100));
  }
  return png(header(width, height, 1), chunk('IDAT', deflateSync(Buffer.from(rows))), END);
}
