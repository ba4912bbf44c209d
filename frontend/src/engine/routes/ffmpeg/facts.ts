// The facts the FFmpeg plan takes, gathered before it through the native side: the source's
// header (with the encoders' pixel formats), a TIFF's orientation tag and the source's size.
import { readSourceMediaInfo } from '../../../compression/sourceDefaults';
import type { EngineFile } from '../../types';
import { readTiffOrientation } from './orientation';
import { readsEncoderPixels, readsSourceHeader, type FfmpegFacts, type FfmpegPlanRequest } from './plan';
import { resolveTwoPassInputSizeBytes } from './twoPass';

/** Reads what the plan of this request needs; a failed header read is kept for the plan to judge. */
export async function gatherFfmpegFacts(
  request: FfmpegPlanRequest,
  paths: { file: EngineFile; input: string; output: string; toolPath: string },
): Promise<FfmpegFacts> {
  const { source, target, pseudo } = request;
  const { file, input, output, toolPath } = paths;
  const facts: FfmpegFacts = { input, output, sizeBytes: Number.NaN };
  if (readsSourceHeader(source, target, pseudo.args)) {
    try {
      facts.media = await readSourceMediaInfo(input, { customPath: toolPath, encoderPixels: readsEncoderPixels(target) });
    } catch (error) {
      facts.mediaError = error;
    }
  }
  Object.assign(facts, await readTiffOrientation(source, input));
  if (pseudo.args.includes('-video_size_percent') || pseudo.args.includes('-two_pass'))
    facts.sizeBytes = await resolveTwoPassInputSizeBytes(file, input);
  return facts;
}
