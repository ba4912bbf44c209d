// Transcripts of subtitle cues: the dialogue as a readable document with or without times.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import type { SubtitleCue, SubtitleRun } from './parse';
import { writeSubtitles } from './write';

export const UNSUPPORTED_DOCUMENT = textKey('Unsupported subtitle document format: {format}');

export const transcriptFormats = [
  'txt',
  'plain',
  'html',
  'md',
  'markdown',
  'docx',
  'pdf',
  'png',
  'jpg',
  'jpeg',
  'webp',
  'json',
  'csv',
  'tsv',
] as const;
// Written elsewhere, as bytes: the word-processor document and the drawn pages.
const binary = new Set(['docx', 'pdf', 'png', 'jpg', 'jpeg', 'webp']);

export interface TranscriptFile {
  text: string;
  filename: string;
  type: string;
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** The transcript form of a time: hh:mm:ss.mmm, hours widening past 99. */
export function transcriptTime(ms: number): string {
  return `${pad(Math.floor(ms / 3_600_000), 2)}:${pad(Math.floor(ms / 60_000) % 60, 2)}:${pad(Math.floor(ms / 1000) % 60, 2)}.${pad(ms % 1000, 3)}`;
}

export const cueSpan = (cue: SubtitleCue) => `${transcriptTime(cue.start)} – ${transcriptTime(cue.end)}`;

const runsOf = (cue: SubtitleCue): SubtitleRun[] => cue.runs ?? [{ text: cue.text, style: {} }];

const htmlEscape = (text: string) => text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

const markdownEscape = (text: string) => text.replace(/[\\`*_{}[\]<>#+.!|~-]/g, (c) => `\\${c}`);

function markdownRun(run: SubtitleRun): string {
  let out = markdownEscape(run.text).replace(/\n/g, '  \n');
  if (run.style.italic) out = `*${out}*`;
  if (run.style.bold) out = `**${out}**`;
  return out;
}

function delimited(cues: readonly SubtitleCue[], separator: string, withTimes: boolean): string {
  const quote = (field: string) => `"${field.replace(/"/g, '""')}"`;
  const rows = [withTimes ? ['Start', 'End', 'Text'] : ['Text']];
  for (const cue of cues) rows.push(withTimes ? [transcriptTime(cue.start), transcriptTime(cue.end), cue.text] : [cue.text]);
  return rows.map((row) => `${row.map(quote).join(separator)}\r\n`).join('');
}

const HTML_STYLE =
  'body{font:16px/1.6 Arial,sans-serif;color:#172033;background:#fff;max-width:760px;margin:48px auto;padding:0 28px}h1{font-size:28px;line-height:1.25;overflow-wrap:anywhere;border-bottom:3px solid #7254c7;padding-bottom:18px}.cue{break-inside:avoid;margin:0 0 22px}.time{font:12px/1.4 monospace;color:#62518b;margin:0 0 5px}.caption{margin:0;white-space:pre-wrap;overflow-wrap:anywhere}@media print{body{margin:0;max-width:none}h1{font-size:22px}}';

function htmlRun(run: SubtitleRun): string {
  const s = run.style;
  const css: string[] = [];
  if (s.bold) css.push('font-weight:700');
  if (s.italic) css.push('font-style:italic');
  const decorations = [s.underline ? 'underline' : '', s.strike ? 'line-through' : ''].filter(Boolean);
  if (decorations.length) css.push(`text-decoration:${decorations.join(' ')}`);
  if (s.color) css.push(`color:${s.color === '#ffffff' ? '#172033' : s.color}`);
  if (s.font) css.push(`font-family:'${s.font}'`);
  if (s.size) css.push(`font-size:${Math.min(s.size, 24)}px`);
  const style = css.length ? ` style="${css.join(';')}"` : '';
  // The blanks at either end stand outside the span: Pandoc's RST writer (2.17) drops a space
  // that begins or ends a span, and "Q&A <i>time</i>" came out as "Q&Atime".
  const [, lead = '', text = '', trail = ''] = /^([ \t]*)([\s\S]*?)([ \t]*)$/.exec(run.text) ?? [];
  const inner = text === '' ? '' : `<span${style}>${htmlEscape(text).replace(/\n/g, '<br>')}</span>`;
  return `${lead}${inner}${trail}`;
}

function html(cues: readonly SubtitleCue[], title: string, withTimes: boolean): string {
  const sections = cues.map((cue) => {
    const time = withTimes ? `<p class="time">${htmlEscape(cueSpan(cue))}</p>` : '';
    return `<section class="cue">${time}<p class="caption">${runsOf(cue).map(htmlRun).join('')}</p></section>`;
  });
  const safe = htmlEscape(title);
  return `<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${safe}</title>\n<style>${HTML_STYLE}</style>\n</head>\n<body>\n<h1>${safe}</h1>\n${sections.join('\n')}\n</body>\n</html>\n`;
}

function markdown(cues: readonly SubtitleCue[], title: string, withTimes: boolean): string {
  const blocks = cues.map((cue) => `${withTimes ? `**${cueSpan(cue)}**\n\n` : ''}${runsOf(cue).map(markdownRun).join('')}`);
  return `# ${markdownEscape(title)}\n\n${blocks.join('\n\n')}\n`;
}

/** The transcript of the cues in a text format. */
export function writeTranscript(cues: readonly SubtitleCue[], format: string, title: string, withTimes: boolean): TranscriptFile[] {
  if (!(transcriptFormats as readonly string[]).includes(format)) throw new EngineError(UNSUPPORTED_DOCUMENT, { format });
  if (binary.has(format)) throw new EngineError(UNSUPPORTED_DOCUMENT, { format });
  const one = (text: string, type: string): TranscriptFile[] => [{ text, type, filename: `${title}.${format}` }];
  switch (format) {
    case 'txt':
    case 'plain':
      return one(writeSubtitles(cues, 'txt'), 'text/plain;charset=utf-8');
    case 'json': {
      const list = cues.map((c) => (withTimes ? { start: transcriptTime(c.start), end: transcriptTime(c.end), text: c.text } : { text: c.text }));
      return one(`${JSON.stringify(list, null, 2)}\n`, 'application/json;charset=utf-8');
    }
    case 'csv':
      return one(delimited(cues, ',', withTimes), 'text/csv;charset=utf-8');
    case 'tsv':
      return one(delimited(cues, '\t', withTimes), 'text/tab-separated-values;charset=utf-8');
    case 'md':
    case 'markdown':
      return one(markdown(cues, title, withTimes), 'text/markdown;charset=utf-8');
    default:
      return one(html(cues, title, withTimes), 'text/html;charset=utf-8');
  }
}
