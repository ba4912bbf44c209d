// The small picture the drop zone shows for a picture held in the page. The checks it needs
// (picture headers, SVG entities, packed SVG inflated within a bound) load with the first such
// picture, not with the window. A raster picture is decoded once and drawn at the size it is
// shown at, so that a long list holds small pictures, not every photo decoded whole.
import { mayDecodeInPage } from '../engine/svgEntities';
import { largestEmbeddedPicture } from '../engine/pictures/embeddedPictures';
import { overPixelBudget, sourcePictureSize } from '../engine/pictures/pixelBudget';
import { engineSource } from '../engine/types';
import type { FileRecord } from '../files/pathFiles';

export interface Size {
  width: number;
  height: number;
}

/** Where the picture is shown, in page pixels: filled (the list's rows) or fitted (one file). */
export interface ThumbnailBox extends Size {
  fit: 'cover' | 'contain';
}

/** The picture's size drawn into `box` at `scale` device pixels per page pixel, never above its own. */
export function thumbnailSize(picture: Size, box: ThumbnailBox, scale = 1): Size {
  const w = picture.width;
  const h = picture.height;
  if (!(w > 0 && h > 0)) return { width: 1, height: 1 };
  const ratios = [(box.width * scale) / w, (box.height * scale) / h];
  const ratio = Math.min(1, box.fit === 'cover' ? Math.max(...ratios) : Math.min(...ratios));
  return { width: Math.max(1, Math.round(w * ratio)), height: Math.max(1, Math.round(h * ratio)) };
}

export interface ThumbnailEffects {
  /** The picture decoded and drawn at `size` (from its own size), as an encoded picture. */
  shrink(blob: Blob, size: (own: Size) => Size): Promise<Blob>;
  objectUrl(blob: Blob): string;
}

async function drawSmall(blob: Blob, size: (own: Size) => Size): Promise<Blob> {
  const full = await createImageBitmap(blob);
  let small: ImageBitmap;
  try {
    const { width, height } = size({ width: full.width, height: full.height });
    small = await createImageBitmap(full, { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
  } finally {
    full.close();
  }
  try {
    if (typeof OffscreenCanvas !== 'undefined') {
      const canvas = new OffscreenCanvas(small.width, small.height);
      canvas.getContext('2d')!.drawImage(small, 0, 0);
      return await canvas.convertToBlob({ type: 'image/png' });
    }
    const canvas = document.createElement('canvas');
    canvas.width = small.width;
    canvas.height = small.height;
    canvas.getContext('2d')!.drawImage(small, 0, 0);
    return await new Promise<Blob>((resolve, reject) => canvas.toBlob((made) => (made ? resolve(made) : reject(new Error('no picture')))));
  } finally {
    small.close();
  }
}

const pageEffects: ThumbnailEffects = { shrink: drawSmall, objectUrl: (blob) => URL.createObjectURL(blob) };

/**
 * An object URL of the picture at the size `box` shows it, unless its header declares more
 * pixels than the page may decode, the page cannot decode it, or it is an SVG the page must not
 * parse (then null). An SVG, drawn at its shown size anyway, is shown from its own bytes. The
 * caller revokes the URL.
 */
export async function previewUrl(record: FileRecord, box: ThumbnailBox, effects: ThumbnailEffects = pageEffects): Promise<string | null> {
  try {
    if (!/svg/i.test(record.type)) {
      const size = await sourcePictureSize(engineSource(record)).catch(() => undefined);
      if (size && overPixelBudget(size)) return null;
      const scale = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
      return effects.objectUrl(await effects.shrink(record, (own) => thumbnailSize(own, box, scale)));
    }
    const bytes = new Uint8Array(await record.arrayBuffer());
    if (!mayDecodeInPage(bytes, record.type)) return null;
    // An SVG is drawn with every picture it carries decoded whole.
    const size = largestEmbeddedPicture(new TextDecoder().decode(bytes));
    return size && overPixelBudget(size) ? null : effects.objectUrl(record);
  } catch {
    return null;
  }
}
