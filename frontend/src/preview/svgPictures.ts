// The largest picture an SVG shown by the page carries as a data: address: the web view decodes
// each one whole when it draws the document, whatever size it is drawn at.
import { inflateWithin } from '../engine/bytes';
import { largestEmbeddedPicture } from '../engine/pictures/embeddedPictures';
import type { PictureSize } from '../engine/pictures/pictureSize';

/** Undefined when the SVG or SVGZ at `url` carries none or cannot be read within `limitBytes`. */
export async function largestSvgPicture(url: string, limitBytes: number): Promise<PictureSize | undefined> {
  try {
    const response = await fetch(url);
    if (!response.ok) return undefined;
    let bytes: Uint8Array | null = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > limitBytes) return undefined;
    if (bytes[0] === 0x1f && bytes[1] === 0x8b) bytes = inflateWithin(bytes, limitBytes);
    return bytes ? largestEmbeddedPicture(new TextDecoder().decode(bytes)) : undefined;
  } catch {
    return undefined;
  }
}
