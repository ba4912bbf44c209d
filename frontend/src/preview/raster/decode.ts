// Still images the web view cannot show (TIFF, PCX, TGA), decoded in the page into a PNG
// address for the editor's Before side.
import { readLimited } from '../readLimited';
import { decodePcx } from './pcx';
import { overMemoryLimit, type Raster, RasterError } from './raster';
import { decodeTga } from './tga';
import { decodeTiff } from './tiff';

const decoders: Record<string, (bytes: Uint8Array, limitBytes: number) => Raster> = {
  tiff: decodeTiff,
  tif: decodeTiff,
  pcx: decodePcx,
  tga: decodeTga,
};

/** Whether the page decodes sources of this format itself. */
export function decodedInPage(format: string): boolean {
  return Object.hasOwn(decoders, format.toLowerCase());
}

/** The first image of a TIFF, PCX or TGA file's bytes; the pixels must fit in `limitBytes`. */
export function decodeRaster(format: string, bytes: Uint8Array, limitBytes: number): Raster {
  const decode = decoders[format.toLowerCase()];
  if (!decode) throw new RasterError('Unsupported image format');
  return decode(bytes, limitBytes);
}

async function pngOf(raster: Raster): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = raster.width;
  canvas.height = raster.height;
  const context = canvas.getContext('2d');
  if (!context) throw new RasterError('No canvas to draw the image on');
  context.putImageData(new ImageData(raster.data as Uint8ClampedArray<ArrayBuffer>, raster.width, raster.height), 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new RasterError('Could not encode the image');
  return blob;
}

/**
 * A PNG address for the file at `url` when the page decodes its format: read and decoded within
 * `limitBytes`; `release` frees it. When decoding fails the file's own address is answered, so
 * the Before side shows what the web view makes of it.
 */
export async function beforeImageAddress(url: string, format: string, limitBytes: number): Promise<{ url: string; release: () => void }> {
  const unchanged = { url, release: () => undefined };
  if (!decodedInPage(format)) return unchanged;
  try {
    const blob = await readLimited(url, limitBytes, overMemoryLimit, 'Could not read the source image');
    const raster = decodeRaster(format, new Uint8Array(await blob.arrayBuffer()), limitBytes);
    const png = URL.createObjectURL(await pngOf(raster));
    return { url: png, release: () => URL.revokeObjectURL(png) };
  } catch (error) {
    console.error('Could not decode the source preview:', error);
    return unchanged;
  }
}
