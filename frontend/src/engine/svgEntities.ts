// SVG with entity declarations is never handed to the page's parsers: the web view expands
// nested entities ("billion laughs") without bound, and the window stops answering while its
// memory grows by gigabytes. The native renderer and the asset scheme refuse such files too.
import { textKey } from '../i18n/translate';
import { inflateWithin } from './bytes';

export const SVG_DECLARES_ENTITIES = textKey('This SVG declares XML entities, which the converter does not expand');

/** Whether an SVG's text declares entities of its own. */
export function declaresEntities(text: string): boolean {
  return /<!ENTITY/i.test(text);
}

/** What a packed SVG may unpack to before it is looked at. */
export const SVG_UNPACK_LIMIT = 256 * 1024 * 1024;

const isGzip = (bytes: Uint8Array) => bytes[0] === 0x1f && bytes[1] === 0x8b;

/**
 * Whether the page may decode these bytes as a picture of `type`: an SVG, plain or
 * gzip-packed (unpacked within `limitBytes`), only when it declares no entities.
 */
export function mayDecodeInPage(bytes: Uint8Array, type: string, limitBytes = SVG_UNPACK_LIMIT): boolean {
  if (!/svg/i.test(type)) return true;
  const text = isGzip(bytes) ? inflateWithin(bytes, limitBytes) : bytes;
  return text !== null && !declaresEntities(new TextDecoder().decode(text));
}
