// A CMYK JPEG without an Adobe marker handed to FFmpeg as the PNG the reference decoders show
// (codecs/cmykJpeg.ts): FFmpeg reads its planes, the engine turns them into RGB.
import { fs } from '../../../shell/components';
import { cmykPlanesToRgba, plainCmykJpegAt } from '../../codecs/cmykJpeg';
import { encodePng } from '../../codecs/jsquash';
import { writeOwnedTempFile } from '../../tempFiles';
import type { LogCallback } from '../../types';

// The planes are read whole into the page: larger pictures stay with FFmpeg's own reading.
const MAX_PIXELS = 40_000_000;

/** The input FFmpeg converts from for a JPEG; a PNG made here is added to `owned`. */
export async function cmykJpegAsPng(input: string, run: (args: string[]) => Promise<string>, owned: string[], onLog: LogCallback): Promise<string> {
  const frame = await plainCmykJpegAt(input);
  if (!frame || frame.width * frame.height > MAX_PIXELS) return input;
  const planes = await writeOwnedTempFile(new Uint8Array(), 'raw');
  owned.push(planes);
  await run(['-hide_banner', '-nostdin', '-y', '-i', input, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'yuva444p', planes]);
  const read = await fs.readFile(planes);
  if (read.length !== frame.width * frame.height * 4) return input;
  const png = await encodePng({ data: cmykPlanesToRgba(read, frame), width: frame.width, height: frame.height });
  const path = await writeOwnedTempFile(png, 'png');
  owned.push(path);
  onLog('CMYK JPEG without an Adobe marker: its inks read as plain CMYK, as libjpeg reads them');
  return path;
}
