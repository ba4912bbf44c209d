// The pictures a text carries inside itself as Base64 data: addresses (an SVG's images, an
// e-mail's inline parts once embedded, a page's own): only the first part of each is decoded,
// enough for its header.
import { largerPicture, pictureSize, type PictureSize } from './pictureSize';

/** Enough Base64 for any header the reader needs (a JPEG's frame header after its metadata). */
const HEAD_CHARS = 4 * Math.ceil((256 * 1024) / 3);
const BASE64 = /[A-Za-z0-9+/]/;

function headOf(text: string, start: number): Uint8Array | undefined {
  let chars = '';
  for (let at = start; at < text.length && chars.length < HEAD_CHARS; at += 1) {
    const c = text[at]!;
    if (c === ' ' || c === '\n' || c === '\r' || c === '\t') continue;
    if (!BASE64.test(c)) break;
    chars += c;
  }
  chars = chars.slice(0, chars.length - (chars.length % 4));
  if (chars.length === 0) return undefined;
  const binary = atob(chars);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The largest size the Base64 data: pictures in `text` declare; undefined when it holds none. */
export function largestEmbeddedPicture(text: string): PictureSize | undefined {
  let best: PictureSize | undefined;
  for (let at = text.indexOf('data:'); at >= 0; at = text.indexOf('data:', at + 5)) {
    const comma = text.indexOf(',', at);
    if (comma < 0 || comma - at > 256 || !/;base64$/i.test(text.slice(at, comma))) continue;
    const head = headOf(text, comma + 1);
    best = largerPicture(best, head ? pictureSize(head) : undefined);
  }
  return best;
}
