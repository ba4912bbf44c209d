// Subtitle files converted inside the web view: into each other with their styles, or into
// transcripts of their dialogue.
import { fileStem } from '../../../paths/paths';
import { yieldConversionTurn, throwIfConversionCancelled } from '../../jobRunner';
import { removeOwnedTempFile, sourceBytes, writeOwnedTempFile } from '../../tempFiles';
import { type FileResult, type RouteContext, type StepAnswer } from '../../types';
import { decodeSubtitleText, isSubtitleFormat, parseSubtitles } from './parse';
import { writeTranscriptFiles } from './transcriptFiles';
import { writeSubtitles } from './write';

/** Times are written unless the arguments hold "-subtitle-timestamps" followed by "false". */
export function transcriptWithTimes(args: readonly string[]): boolean {
  const at = args.indexOf('-subtitle-timestamps');
  return !(at >= 0 && args[at + 1] === 'false');
}

async function saved(data: string | Uint8Array, extension: string, filename: string): Promise<FileResult> {
  throwIfConversionCancelled();
  const tempFilePath = await writeOwnedTempFile(typeof data === 'string' ? new TextEncoder().encode(data) : data, extension);
  return { tempFilePath, filename };
}

export async function convertSubtitles(context: RouteContext): Promise<StepAnswer> {
  const { file, onLog, args } = context;
  const source = file.format;
  const { target } = context;
  const bytes = await sourceBytes(file);
  await yieldConversionTurn();
  const cues = parseSubtitles(decodeSubtitleText(bytes), source, { preserveStyles: true });
  onLog(`Converting ${cues.length} subtitle cues from ${source.toUpperCase()} to ${target.toUpperCase()}`);
  const stem = fileStem(file.name);
  if (isSubtitleFormat(target)) return saved(writeSubtitles(cues, target), target, `${stem}.${target}`);
  const files = await writeTranscriptFiles(cues, target, stem, transcriptWithTimes(args));
  const results: FileResult[] = [];
  try {
    for (const made of files) results.push(await saved(made.data, target, made.filename));
  } catch (error) {
    // Pages of a transcript come as a whole or not at all.
    for (const result of results) await removeOwnedTempFile(result.tempFilePath).catch(() => undefined);
    throw error;
  }
  return results.length === 1 ? results[0]! : results;
}
