// Reading subtitle files: SRT, WebVTT, ASS, SSA and SBV into cues of whole milliseconds, with
// their styled runs when asked. Reading is strict: one bad cue fails the whole file, so a
// conversion never drops a line of dialogue without saying so.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import {
  assColour,
  cleanFont,
  cleanSize,
  cssColour,
  namedColours,
  normalStyle,
  readStyleTables,
  sameStyle,
  type StyleTables,
  type SubtitleStyle,
} from './styles';

export const subtitleFormatList = ['srt', 'vtt', 'ass', 'ssa', 'sbv'] as const;
export type SubtitleFormat = (typeof subtitleFormatList)[number];

export interface SubtitleRun {
  text: string;
  style: SubtitleStyle;
}

export interface SubtitleCue {
  start: number;
  end: number;
  text: string;
  runs?: SubtitleRun[];
}

export const BAD_ENCODING = textKey('Subtitle text encoding is not supported. Save as UTF-8 or UTF-16 with a byte-order mark.');
export const UNSUPPORTED_FORMAT = textKey('Unsupported subtitle format: {format}');
export const ASS_FORMAT_LINE = textKey('ASS/SSA Events needs a Format line with Start, End and Text last');
export const ASS_INCOMPLETE = textKey('Incomplete ASS/SSA dialogue');
export const MISSING_WEBVTT = textKey('Missing WEBVTT header');
export const MISSING_TIMING = textKey('Invalid subtitle cue: missing timing line');
export const BAD_TIMING = textKey('Invalid subtitle timing: {line}');
export const BAD_TIMESTAMP = textKey('Invalid subtitle timestamp: {time}');
export const TIMESTAMP_TOO_LARGE = textKey('Subtitle timestamp is too large');
export const END_BEFORE_START = textKey('A subtitle cue must end after it starts');
export const NO_TEXT = textKey('A subtitle cue has no text');
export const NO_CUES = textKey('No subtitle cues found');
export const ASS_DRAWING = textKey('ASS drawing subtitles cannot be converted to text');

export function isSubtitleFormat(format: string): format is SubtitleFormat {
  return (subtitleFormatList as readonly string[]).includes(format);
}

/** UTF-32 text after its byte-order mark: whole 4-byte units, each a scalar value. */
function decodeUtf32(bytes: Uint8Array, littleEndian: boolean): string {
  if (bytes.length % 4 !== 0) throw new EngineError(BAD_ENCODING);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const parts: string[] = [];
  for (let at = 4; at < bytes.length; at += 4) {
    const code = view.getUint32(at, littleEndian);
    if (code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) throw new EngineError(BAD_ENCODING);
    parts.push(String.fromCodePoint(code));
  }
  return parts.join('');
}

/**
 * UTF-32 or UTF-16 when the bytes begin with its byte-order mark, else UTF-8; any invalid
 * sequence fails. UTF-32's little-endian mark begins with UTF-16's, so it is looked for first.
 */
export function decodeSubtitleText(bytes: Uint8Array): string {
  const mark = (...head: number[]) => head.every((byte, i) => bytes[i] === byte);
  if (mark(0xff, 0xfe, 0x00, 0x00)) return decodeUtf32(bytes, true);
  if (mark(0x00, 0x00, 0xfe, 0xff)) return decodeUtf32(bytes, false);
  const label = bytes[0] === 0xff && bytes[1] === 0xfe ? 'utf-16le' : bytes[0] === 0xfe && bytes[1] === 0xff ? 'utf-16be' : 'utf-8';
  try {
    return new TextDecoder(label, { fatal: true }).decode(bytes);
  } catch {
    throw new EngineError(BAD_ENCODING);
  }
}

const TIME = /^(?:(\d+):)?(\d{2}):(\d{2})[.,](\d{1,3})$/;

/** Milliseconds of one timestamp; hours may be left out only in WebVTT. */
export function parseTimestamp(time: string, format: SubtitleFormat): number {
  const m = TIME.exec(time);
  if (!m || (m[1] === undefined && format !== 'vtt')) throw new EngineError(BAD_TIMESTAMP, { time });
  const minutes = Number(m[2]);
  const seconds = Number(m[3]);
  if (minutes > 59 || seconds > 59) throw new EngineError(BAD_TIMESTAMP, { time });
  const hours = m[1] === undefined ? 0 : Number(m[1]);
  const ms = hours * 3_600_000 + minutes * 60_000 + seconds * 1000 + Number(m[4]!.padEnd(3, '0'));
  if (!Number.isSafeInteger(ms)) throw new EngineError(TIMESTAMP_TOO_LARGE);
  return ms;
}

const ENTITIES: Readonly<Record<string, string>> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#\d+|[a-zA-Z]+);/g, (whole, body: string) => {
    if (body[0] !== '#') return ENTITIES[body] ?? whole;
    const code = body[1] === 'x' || body[1] === 'X' ? Number.parseInt(body.slice(2), 16) : Number.parseInt(body.slice(1), 10);
    const valid = code >= 1 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
    return valid ? String.fromCodePoint(code) : whole;
  });
}

const MARKUP_TAG = /^<(\/?)(b|i|u|s|font|c|v|lang|ruby|rt)((?:[.\s][^>]*)?)>/i;
const BREAK_TAG = /^<br\s*\/?>/i;
const TIMESTAMP_TAG = /^<(?:\d+:)?\d{2}:\d{2}\.\d{3}>/;
const ASS_DRAWING_BLOCK = /\{[^}]*\\p[1-9][^}]*\}/;

/** Whether text at this point would be read back as markup of SRT or WebVTT. */
export function startsMarkup(text: string): boolean {
  return MARKUP_TAG.test(text) || BREAK_TAG.test(text) || TIMESTAMP_TAG.test(text);
}

function cleanHtmlish(text: string): string {
  return decodeEntities(
    text
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/?(?:b|i|u|s|font|c|v|lang|ruby|rt)(?:[.\s][^>]*)?>/gi, '')
      .replace(/<(?:\d+:)?\d{2}:\d{2}\.\d{3}>/g, ''),
  );
}

const assText = (text: string) => text.replace(/\\[Nn]/g, '\n').replace(/\\h/g, ' ');

/** A cue's plain text for its format. */
export function cleanCueText(text: string, format: SubtitleFormat): string {
  if (format === 'ass' || format === 'ssa') {
    if (ASS_DRAWING_BLOCK.test(text)) throw new EngineError(ASS_DRAWING);
    return assText(text.replace(/\{[^}]*\}/g, ''));
  }
  if (format === 'sbv') return text.replace(/\[br\]/gi, '\n');
  return cleanHtmlish(text);
}

class RunBuilder {
  readonly runs: SubtitleRun[] = [];
  add(text: string, style: SubtitleStyle): void {
    if (text === '') return;
    const last = this.runs[this.runs.length - 1];
    if (last && sameStyle(last.style, style)) last.text += text;
    else this.runs.push({ text, style: normalStyle(style) });
  }
}

function assRuns(text: string, base: SubtitleStyle, tables: StyleTables): SubtitleRun[] {
  const out = new RunBuilder();
  let style: SubtitleStyle = { ...base };
  for (const part of text.split(/(\{[^}]*\})/)) {
    if (!part.startsWith('{') || !part.endsWith('}')) {
      out.add(assText(part), style);
      continue;
    }
    for (const tag of part.slice(1, -1).split('\\').slice(1)) {
      const flag = /^([bius])(\d+)$/.exec(tag);
      if (flag) {
        const key = ({ b: 'bold', i: 'italic', u: 'underline', s: 'strike' } as const)[flag[1] as 'b' | 'i' | 'u' | 's'];
        style = { ...style, [key]: Number(flag[2]) !== 0 };
      } else if (/^1?c(?![a-z])/i.test(tag)) {
        const colour = assColour(tag.replace(/^1?c/i, ''));
        style = { ...style, color: colour ?? base.color };
      } else if (tag.startsWith('fn')) {
        style = { ...style, font: cleanFont(tag.slice(2)) ?? base.font };
      } else if (/^fs(?![a-z])/.test(tag)) {
        const size = cleanSize(tag.slice(2));
        if (size) style = { ...style, size };
      } else if (tag.startsWith('r')) {
        style = { ...(tables.styles.get(tag.slice(1).trim()) ?? base) };
      }
    }
  }
  return out.runs;
}

function tagAttributes(body: string): Map<string, string> {
  const attributes = new Map<string, string>();
  for (const m of body.matchAll(/([a-zA-Z-]+)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/g)) {
    attributes.set(m[1]!.toLowerCase(), m[2] ?? m[3] ?? m[4] ?? '');
  }
  return attributes;
}

function htmlishRuns(text: string, base: SubtitleStyle, tables: StyleTables): SubtitleRun[] {
  const out = new RunBuilder();
  let style: SubtitleStyle = { ...base };
  const open: { name: string; before: SubtitleStyle }[] = [];
  let plain = '';
  const flush = () => {
    out.add(decodeEntities(plain), style);
    plain = '';
  };
  for (let i = 0; i < text.length;) {
    const rest = text.slice(i);
    if (rest[0] !== '<') {
      const next = rest.indexOf('<', 1);
      const piece = next < 0 ? rest : rest.slice(0, next);
      plain += piece;
      i += piece.length;
      continue;
    }
    const brk = BREAK_TAG.exec(rest);
    const stamp = TIMESTAMP_TAG.exec(rest);
    const tag = MARKUP_TAG.exec(rest);
    if (brk) {
      plain += '\n';
      i += brk[0].length;
    } else if (stamp) {
      i += stamp[0].length;
    } else if (tag) {
      flush();
      const name = tag[2]!.toLowerCase();
      if (tag[1] === '/') {
        const at = open.map((o) => o.name).lastIndexOf(name);
        if (at >= 0) {
          style = open[at]!.before;
          open.length = at;
        }
      } else {
        open.push({ name, before: style });
        style = { ...style, ...openTagStyle(name, tag[3] ?? '', tables) };
      }
      i += tag[0].length;
    } else {
      plain += '<';
      i += 1;
    }
  }
  flush();
  return out.runs;
}

function openTagStyle(name: string, rest: string, tables: StyleTables): SubtitleStyle {
  if (name === 'b') return { bold: true };
  if (name === 'i') return { italic: true };
  if (name === 'u') return { underline: true };
  if (name === 's') return { strike: true };
  const style: SubtitleStyle = {};
  if (name === 'font') {
    const attributes = tagAttributes(rest);
    const colour = cssColour(attributes.get('color') ?? '');
    if (colour) style.color = colour;
    const font = cleanFont(attributes.get('face') ?? '');
    if (font) style.font = font;
    const size = cleanSize(attributes.get('size') ?? '');
    if (size) style.size = size;
  } else if (name === 'c') {
    const classes = (/^((?:\.[^.\s]+)*)/.exec(rest)?.[1] ?? '').split('.').filter(Boolean);
    for (const c of classes) {
      const declared = tables.classes.get(c);
      if (declared) Object.assign(style, declared);
      else if (namedColours[c.toLowerCase()]) style.color = namedColours[c.toLowerCase()];
    }
  }
  return style;
}

interface RawCue {
  start: string;
  end: string;
  text: string;
  style?: string | undefined;
}

function assEvents(lines: readonly string[]): RawCue[] {
  const cues: RawCue[] = [];
  let inEvents = false;
  let fields: string[] | null = null;
  for (const raw of lines) {
    const line = raw.trimStart();
    if (line.startsWith('[')) {
      inEvents = /^\[events\]$/i.test(line.trim());
      continue;
    }
    if (!inEvents) continue;
    if (/^format:/i.test(line)) {
      fields = line
        .slice(7)
        .split(',')
        .map((f) => f.trim().toLowerCase());
    } else if (/^dialogue:/i.test(line)) {
      if (!fields || fields[fields.length - 1] !== 'text' || !fields.includes('start') || !fields.includes('end')) {
        throw new EngineError(ASS_FORMAT_LINE);
      }
      const values = line.slice(9).trimStart().split(',');
      if (values.length < fields.length) throw new EngineError(ASS_INCOMPLETE);
      const field = (name: string) => values[fields!.indexOf(name)]!.trim();
      cues.push({
        start: field('start'),
        end: field('end'),
        text: values.slice(fields.length - 1).join(','),
        style: fields.includes('style') ? field('style') : undefined,
      });
    }
  }
  return cues;
}

const VTT_SKIPPED = /^(?:NOTE(?:[ \t\n]|$)|STYLE(?:\n|$)|REGION(?:\n|$))/;

function blockCues(text: string, format: SubtitleFormat): RawCue[] {
  const blocks = text.split(/\n(?:[ \t]*\n)+/).filter((b) => b.trim() !== '');
  if (format === 'vtt') {
    if (!/^WEBVTT(?:[ \t][^\n]*)?(?:\n|$)/.test(blocks[0] ?? '')) throw new EngineError(MISSING_WEBVTT);
    blocks.shift();
  }
  const cues: RawCue[] = [];
  for (const block of blocks) {
    if (format === 'vtt' && VTT_SKIPPED.test(block)) continue;
    const lines = block.split('\n');
    const at = format === 'sbv' ? 0 : lines.findIndex((l) => l.includes('-->'));
    if (at < 0 || at > 1) throw new EngineError(MISSING_TIMING);
    const timing = lines[at]!.trim();
    const m =
      format === 'sbv' ? /^(\d+:\d{2}:\d{2}\.\d{3}),(\d+:\d{2}:\d{2}\.\d{3})$/.exec(timing) : /^(\S+)[ \t]+-->[ \t]+(\S+)(?:[ \t].*)?$/.exec(timing);
    if (!m) throw new EngineError(BAD_TIMING, { line: timing });
    cues.push({ start: m[1]!, end: m[2]!, text: lines.slice(at + 1).join('\n') });
  }
  return cues;
}

/** The cues of a subtitle file; with `preserveStyles` each cue carries its styled runs. */
export function parseSubtitles(source: string, format: string, options: { preserveStyles?: boolean } = {}): SubtitleCue[] {
  if (!isSubtitleFormat(format)) throw new EngineError(UNSUPPORTED_FORMAT, { format });
  const text = source
    .replace(/^\ufeff/, '')
    .replace(/\r\n?/g, '\n')
    .trim();
  const tables = options.preserveStyles ? readStyleTables(text, format) : null;
  const ass = format === 'ass' || format === 'ssa';
  const raw = ass ? assEvents(text.split('\n')) : blockCues(text, format);
  const cues: SubtitleCue[] = [];
  for (const item of raw) {
    const start = parseTimestamp(item.start, format);
    const end = parseTimestamp(item.end, format);
    const clean = cleanCueText(item.text, format);
    if (end <= start) throw new EngineError(END_BEFORE_START);
    if (clean.trim() === '') {
      // Editors leave empty dialogue lines in a script (placeholders, cleared lines): nothing
      // shows for them, so they are no cue.
      if (ass) continue;
      throw new EngineError(NO_TEXT);
    }
    const cue: SubtitleCue = { start, end, text: clean };
    if (tables) {
      const runs = cueRuns(item, format, tables);
      cue.runs = runs;
      cue.text = runs.map((r) => r.text).join('');
    }
    cues.push(cue);
  }
  if (cues.length === 0) throw new EngineError(NO_CUES);
  return cues;
}

function cueRuns(item: RawCue, format: SubtitleFormat, tables: StyleTables): SubtitleRun[] {
  if (format === 'sbv') return [{ text: item.text.replace(/\[br\]/gi, '\n'), style: {} }];
  if (format === 'ass' || format === 'ssa') {
    const base = tables.styles.get(item.style ?? '') ?? tables.styles.get('Default') ?? {};
    return assRuns(item.text, base, tables);
  }
  return htmlishRuns(item.text, tables.base, tables);
}
