// SVG with entity declarations is never handed to the page's parsers: the web view expands
// nested entities ("billion laughs") without bound, and the window stops answering while its
// memory grows by gigabytes. The native renderer refuses such files the same way.
import { inflateWithin } from '../engine/bytes';

/** Whether an SVG's text declares entities of its own. */
export function declaresEntities(text: string): boolean {
  return /<!ENTITY/i.test(text);
}

const isGzip = (bytes: Uint8Array) => bytes[0] === 0x1f && bytes[1] === 0x8b;

/**
 * Whether the SVG or SVGZ at `url` may be shown by the page: read and, for SVGZ, unpacked
 * within `limitBytes`, and free of entity declarations. Anything that cannot be read, or is
 * larger, is not shown.
 */
export async function svgSafeToShow(url: string, limitBytes: number): Promise<boolean> {
  try {
    const response = await fetch(url);
    if (!response.ok) return false;
    let bytes: Uint8Array | null = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > limitBytes) return false;
    if (isGzip(bytes)) bytes = inflateWithin(bytes, limitBytes);
    return bytes !== null && !declaresEntities(new TextDecoder().decode(bytes));
  } catch {
    return false;
  }
}
