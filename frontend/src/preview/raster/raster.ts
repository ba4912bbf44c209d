// The pixels of a still image decoded in the page, for formats the web view cannot show.
import { PIXEL_BUDGET } from '../../engine/pictures/pixelBudget';

export interface Raster {
  width: number;
  height: number;
  /** RGBA, 4 bytes a pixel, rows from the top, not premultiplied. */
  data: Uint8ClampedArray;
}

export const overMemoryLimit = 'Source preview exceeds the memory limit';

/** Damaged or unsupported image data. */
export class RasterError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RasterError';
  }
}

/** The pixel buffer of a width × height image, refused before it is made when it passes the limit. */
export function allocateRaster(width: number, height: number, limitBytes: number): Raster {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1) {
    throw new RasterError('Invalid image dimensions');
  }
  if (width * height * 4 > limitBytes || width * height > PIXEL_BUDGET) throw new RasterError(overMemoryLimit);
  return { width, height, data: new Uint8ClampedArray(width * height * 4) };
}

/** A reader over little- or big-endian bytes that fails cleanly past the end. */
export class ByteReader {
  private readonly view: DataView;

  constructor(
    readonly bytes: Uint8Array,
    readonly littleEndian: boolean,
  ) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  private check(offset: number, size: number) {
    if (offset < 0 || offset + size > this.bytes.length) throw new RasterError('Incomplete image data');
  }

  u8(offset: number): number {
    this.check(offset, 1);
    return this.bytes[offset]!;
  }

  u16(offset: number): number {
    this.check(offset, 2);
    return this.view.getUint16(offset, this.littleEndian);
  }

  u32(offset: number): number {
    this.check(offset, 4);
    return this.view.getUint32(offset, this.littleEndian);
  }

  slice(offset: number, length: number): Uint8Array {
    this.check(offset, length);
    return this.bytes.subarray(offset, offset + length);
  }
}
