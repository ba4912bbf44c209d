// An icon handed to FFmpeg with its masked pictures' transparency as alpha (codecs/icoMask.ts):
// FFmpeg's icon reader leaves the AND mask out.
import { fs } from '../../../shell/components';
import { icoWithMaskAlpha } from '../../codecs/icoMask';
import { writeOwnedTempFile } from '../../tempFiles';
import type { LogCallback } from '../../types';

// Larger than any icon of 256 × 256 pictures: a bigger file is left to FFmpeg as it is.
const ICON_READ_LIMIT = 16 * 1024 * 1024;

/** The input FFmpeg reads for an icon; a rewritten copy is added to `owned`. */
export async function iconWithMaskAlpha(input: string, owned: string[], onLog: LogCallback): Promise<string> {
  if ((await fs.stat(input)).size > ICON_READ_LIMIT) return input;
  const masked = icoWithMaskAlpha(await fs.readFile(input));
  if (!masked) return input;
  const path = await writeOwnedTempFile(masked, 'ico');
  owned.push(path);
  onLog('The icon’s masked pictures get their transparency from the mask');
  return path;
}
