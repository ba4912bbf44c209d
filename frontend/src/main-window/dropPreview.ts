// The small picture the drop zone shows for a picture held in the page. The checks it needs
// (picture headers, SVG entities, packed SVG inflated within a bound) load with the first such
// picture, not with the window.
import { mayDecodeInPage } from '../engine/svgEntities';
import { largestEmbeddedPicture } from '../engine/pictures/embeddedPictures';
import { overPixelBudget, sourcePictureSize } from '../engine/pictures/pixelBudget';
import type { FileRecord } from '../files/pathFiles';

/**
 * An object URL of the picture, unless its header declares more pixels than the page may
 * decode, or it is an SVG the page must not parse (then null). The caller revokes the URL.
 */
export async function previewUrl(record: FileRecord): Promise<string | null> {
  try {
    if (!/svg/i.test(record.type)) {
      const size = await sourcePictureSize(record).catch(() => undefined);
      return size && overPixelBudget(size) ? null : URL.createObjectURL(record);
    }
    const bytes = new Uint8Array(await record.arrayBuffer());
    if (!mayDecodeInPage(bytes, record.type)) return null;
    // An SVG is drawn with every picture it carries decoded whole.
    const size = largestEmbeddedPicture(new TextDecoder().decode(bytes));
    return size && overPixelBudget(size) ? null : URL.createObjectURL(record);
  } catch {
    return null;
  }
}
