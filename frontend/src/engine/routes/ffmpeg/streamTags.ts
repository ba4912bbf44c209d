// Tags kept on the sound stream rather than the file: Ogg (Vorbis, Opus, Speex) and some
// Matroska files name artist, date and copyright in the stream's comments, while FFmpeg gives an
// output only the file's own tags by default. Read from the source's header text.
import { has } from './argList';

// Stream tags that describe the stream's encoding, not the work: they make no file tags.
const TECHNICAL = new Set(['encoder', 'handler_name', 'vendor_id', 'language', 'duration', 'creation_time']);

/** The tag names of the "Metadata:" block that starts at `at`, indented deeper than its line. */
function tagsAt(lines: readonly string[], at: number): string[] {
  const indent = /^\s*/.exec(lines[at]!)![0].length;
  const names: string[] = [];
  for (let i = at + 1; i < lines.length; i += 1) {
    const line = lines[i]!;
    if (/^\s*/.exec(line)![0].length <= indent) break;
    const m = /^\s*([^:]+?)\s*:/.exec(line);
    if (m) names.push(m[1]!.toLowerCase());
  }
  return names;
}

/**
 * Whether the file has no tags of its own while its first sound stream has some: read from the
 * header FFmpeg prints for the first input.
 */
export function soundStreamHoldsTags(header: string): boolean {
  const lines = header.split(/\r?\n/);
  const input = lines.findIndex((line) => /^Input #0\b/.test(line));
  if (input < 0) return false;
  let fileTags = false;
  for (let i = input + 1; i < lines.length; i += 1) {
    const line = lines[i]!;
    if (/^\S/.test(line)) break;
    if (/^\s*Stream #0:\d+/.test(line)) {
      if (!/: Audio:/.test(line)) continue;
      if (fileTags) return false;
      const block = lines[i + 1] !== undefined && /^\s+Metadata:\s*$/.test(lines[i + 1]!) ? tagsAt(lines, i + 1) : [];
      return block.some((name) => !TECHNICAL.has(name));
    }
    // The file's block stands right under the input line, above its duration.
    if (/^ {2}Metadata:\s*$/.test(line)) fileTags = tagsAt(lines, i).some((name) => !TECHNICAL.has(name));
  }
  return false;
}

/** The arguments with the first sound stream's tags as the output's, where the file has none. */
export function withSoundStreamTags(args: readonly string[], header: string | undefined): string[] {
  if (header === undefined || has(args, '-map_metadata') || !soundStreamHoldsTags(header)) return [...args];
  return [...args, '-map_metadata', '0:s:a:0'];
}
