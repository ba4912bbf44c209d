// Writing cues as SRT, WebVTT, ASS, SSA, SBV or plain text, keeping the styles each target can
// carry. Text the target would read back as markup fails the file instead of changing it.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { isSubtitleFormat, startsMarkup, type SubtitleCue, type SubtitleRun } from './parse';
import type { SubtitleStyle } from './styles';

export const UNSUPPORTED_OUTPUT = textKey('Unsupported subtitle output: {format}');
export const ASS_UNSAFE = textKey('Literal braces or ASS escape sequences cannot be safely exported to ASS/SSA');
export const SBV_UNSAFE = textKey('Literal [br] markers cannot be safely exported to SBV');

const pad = (n: number, width: number) => String(n).padStart(width, '0');

function clock(ms: number): { h: number; m: number; s: number; ms: number } {
  return { h: Math.floor(ms / 3_600_000), m: Math.floor(ms / 60_000) % 60, s: Math.floor(ms / 1000) % 60, ms: ms % 1000 };
}

export function srtTime(ms: number, separator = ','): string {
  const c = clock(ms);
  return `${pad(c.h, 2)}:${pad(c.m, 2)}:${pad(c.s, 2)}${separator}${pad(c.ms, 3)}`;
}

function sbvTime(ms: number): string {
  const c = clock(ms);
  return `${c.h}:${pad(c.m, 2)}:${pad(c.s, 2)}.${pad(c.ms, 3)}`;
}

function assTime(centiseconds: number): string {
  const c = clock(centiseconds * 10);
  return `${c.h}:${pad(c.m, 2)}:${pad(c.s, 2)}.${pad(Math.floor(c.ms / 10), 2)}`;
}

const runsOf = (cue: SubtitleCue): SubtitleRun[] => cue.runs ?? [{ text: cue.text, style: {} }];

// --- ASS and SSA -------------------------------------------------------------------------------

const ASS_ESCAPE = /[{}]|\\[Nnh]/;

function assSafe(text: string): string {
  if (ASS_ESCAPE.test(text)) throw new EngineError(ASS_UNSAFE);
  return text.replace(/\n/g, '\\N');
}

const bgr = (colour: string) => `${colour.slice(5, 7)}${colour.slice(3, 5)}${colour.slice(1, 3)}`;

function assRun(run: SubtitleRun): string {
  const s = run.style;
  let block = `{\\rDefault\\b${s.bold ? 1 : 0}\\i${s.italic ? 1 : 0}\\u${s.underline ? 1 : 0}\\s${s.strike ? 1 : 0}`;
  if (s.color) block += `\\c&H${bgr(s.color).toUpperCase()}&`;
  if (s.font) block += `\\fn${s.font}`;
  if (s.size) block += `\\fs${s.size}`;
  return `${block}}${assSafe(run.text)}`;
}

function writeAss(cues: readonly SubtitleCue[], ssa: boolean): string {
  const lines = ['[Script Info]', `ScriptType: ${ssa ? 'v4.00' : 'v4.00+'}`, 'PlayResX: 640', 'PlayResY: 480', ''];
  if (ssa) {
    lines.push(
      '[V4 Styles]',
      'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding',
      'Style: Default,Arial,24,16777215,255,0,0,0,0,1,2,0,2,10,10,10,0,1',
    );
  } else {
    lines.push(
      '[V4+ Styles]',
      'Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding',
      'Style: Default,Arial,24,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1',
    );
  }
  lines.push('', '[Events]', `Format: ${ssa ? 'Marked' : 'Layer'}, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text`);
  for (const cue of cues) {
    if (ASS_ESCAPE.test(cue.text)) throw new EngineError(ASS_UNSAFE);
    const start = Math.round(cue.start / 10);
    const end = Math.max(Math.round(cue.end / 10), start + 1);
    const text = cue.runs ? cue.runs.map(assRun).join('') : assSafe(cue.text);
    lines.push(`Dialogue: ${ssa ? 'Marked=0' : '0'},${assTime(start)},${assTime(end)},Default,,0,0,0,,${text}`);
  }
  return `${lines.join('\n')}\n`;
}

// --- SRT and WebVTT ----------------------------------------------------------------------------

/**
 * SRT text as players show it: "&" and quotes stay literal (SRT is not HTML, and most players
 * would show "&amp;"); only a "<" that would open a recognised tag is written as an entity.
 */
function srtEscape(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i += 1) out += text[i] === '<' && startsMarkup(text.slice(i)) ? '&lt;' : text[i];
  return out;
}

const vttEscape = (text: string) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);
const attributeEscape = (text: string) => text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);

function wrapBasic(text: string, s: SubtitleStyle): string {
  let out = text;
  if (s.underline) out = `<u>${out}</u>`;
  if (s.italic) out = `<i>${out}</i>`;
  if (s.bold) out = `<b>${out}</b>`;
  return out;
}

function srtRun(run: SubtitleRun): string {
  const s = run.style;
  let out = wrapBasic(srtEscape(run.text), s);
  if (s.strike) out = `<s>${out}</s>`;
  const attributes = [
    s.color ? ` color="${s.color}"` : '',
    s.font ? ` face="${attributeEscape(s.font)}"` : '',
    s.size ? ` size="${s.size}"` : '',
  ].join('');
  if (attributes) out = `<font${attributes}>${out}</font>`;
  return out;
}

function vttDeclarations(s: SubtitleStyle): string {
  const parts: string[] = [];
  if (s.strike) parts.push('text-decoration:line-through');
  if (s.color) parts.push(`color:${s.color}`);
  if (s.font) parts.push(`font-family:'${s.font}'`);
  if (s.size) parts.push(`font-size:${s.size}px`);
  return parts.join(';');
}

function writeSrt(cues: readonly SubtitleCue[]): string {
  return `${cues.map((cue, i) => `${i + 1}\n${srtTime(cue.start)} --> ${srtTime(cue.end)}\n${runsOf(cue).map(srtRun).join('')}`).join('\n\n')}\n`;
}

function writeVtt(cues: readonly SubtitleCue[]): string {
  const classes = new Map<string, string>();
  const body = cues.map((cue) => {
    const text = runsOf(cue)
      .map((run) => {
        const out = wrapBasic(vttEscape(run.text), run.style);
        const declarations = vttDeclarations(run.style);
        if (!declarations) return out;
        if (!classes.has(declarations)) classes.set(declarations, `style${classes.size + 1}`);
        return `<c.${classes.get(declarations)}>${out}</c>`;
      })
      .join('');
    return `${srtTime(cue.start, '.')} --> ${srtTime(cue.end, '.')}\n${text}`;
  });
  let head = 'WEBVTT\n\n';
  if (classes.size > 0) head += `STYLE\n${[...classes].map(([d, name]) => `::cue(.${name}) { ${d} }`).join('\n')}\n\n`;
  return `${head}${body.join('\n\n')}\n`;
}

function writeSbv(cues: readonly SubtitleCue[]): string {
  for (const cue of cues) if (/\[br\]/i.test(cue.text)) throw new EngineError(SBV_UNSAFE);
  return `${cues.map((cue) => `${sbvTime(cue.start)},${sbvTime(cue.end)}\n${cue.text}`).join('\n\n')}\n`;
}

/** The cues as a subtitle file of the format, or their texts alone for "txt". */
export function writeSubtitles(cues: readonly SubtitleCue[], format: string): string {
  if (format === 'txt') return `${cues.map((c) => c.text).join('\n\n')}\n`;
  if (!isSubtitleFormat(format)) throw new EngineError(UNSUPPORTED_OUTPUT, { format });
  if (format === 'ass' || format === 'ssa') return writeAss(cues, format === 'ssa');
  if (format === 'srt') return writeSrt(cues);
  if (format === 'vtt') return writeVtt(cues);
  return writeSbv(cues);
}
