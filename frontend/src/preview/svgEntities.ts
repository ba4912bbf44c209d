// The source preview's side of the entity rule (engine/svgEntities.ts).
import { mayDecodeInPage } from '../engine/svgEntities';

/**
 * Whether the SVG or SVGZ at `url` may be shown by the page: read and, for SVGZ, unpacked
 * within `limitBytes`, and free of entity declarations. Anything that cannot be read, or is
 * larger, is not shown.
 */
export async function svgSafeToShow(url: string, limitBytes: number): Promise<boolean> {
  try {
    const response = await fetch(url);
    if (!response.ok) return false;
    const bytes = new Uint8Array(await response.arrayBuffer());
    return bytes.length <= limitBytes && mayDecodeInPage(bytes, 'image/svg+xml', limitBytes);
  } catch {
    return false;
  }
}
