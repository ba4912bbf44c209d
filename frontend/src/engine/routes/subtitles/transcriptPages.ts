// Transcripts drawn as pages: A4-shaped canvases (794 × 1123 CSS pixels at twice that
// resolution) with a title, a bar, the page number and the cues as wrapped, styled text. The
// layout only needs a 2D context, so it is the same for PDF and image transcripts; each page is
// handed on as soon as it is full and its canvas emptied after use.
import { textKey } from '../../../i18n/translate';
import { EngineError } from '../../errors';
import { yieldConversionTurn } from '../../jobRunner';
import type { SubtitleCue, SubtitleRun } from './parse';
import { cueSpan } from './transcript';

export const NO_TRANSCRIPT_CANVAS = textKey('The browser could not create a transcript canvas');

export const PAGE_WIDTH = 794;
export const PAGE_HEIGHT = 1123;
const SCALE = 2;
const LEFT = 54;
const TEXT_WIDTH = 686;
const RIGHT = 740;
const BOTTOM = 1055;
const TOP = 132;
const INK = '#172033';

/** What the layout needs of a canvas's 2D context. */
export interface TranscriptContext {
  font: string;
  fillStyle: unknown;
  textBaseline: string;
  scale(x: number, y: number): void;
  fillRect(x: number, y: number, width: number, height: number): void;
  fillText(text: string, x: number, y: number): void;
  measureText(text: string): { width: number };
}

/** One page's canvas: drawn on through `context`, then exported and released. */
export interface TranscriptCanvas {
  context: TranscriptContext;
  /** The page as an image of the given type, or null when the engine cannot make it. */
  toBlob(type: string, quality: number): Promise<Blob | null>;
  /** The page's pixels at full resolution, for encoders of the program's own. */
  pixels(): { data: Uint8ClampedArray; width: number; height: number };
  release(): void;
}

export type TranscriptCanvasFactory = (width: number, height: number) => TranscriptCanvas;

const browserCanvas: TranscriptCanvasFactory = (width, height) => {
  const canvas = globalThis.document?.createElement('canvas');
  const context = canvas?.getContext('2d');
  if (!canvas || !context) throw new EngineError(NO_TRANSCRIPT_CANVAS);
  canvas.width = width;
  canvas.height = height;
  return {
    context,
    toBlob: (type, quality) => new Promise((resolve) => canvas.toBlob(resolve, type, quality)),
    pixels: () => context.getImageData(0, 0, width, height),
    release: () => {
      canvas.width = 0;
      canvas.height = 0;
    },
  };
};
let makeCanvas: TranscriptCanvasFactory = browserCanvas;

/** Replaces how page canvases are made (tests); null restores the web view's canvas. */
export function setTranscriptCanvasFactoryForTests(factory: TranscriptCanvasFactory | null): void {
  makeCanvas = factory ?? browserCanvas;
}

const runsOf = (cue: SubtitleCue): SubtitleRun[] => cue.runs ?? [{ text: cue.text, style: {} }];

function runFont(run: SubtitleRun): { font: string; size: number } {
  const s = run.style;
  const size = Math.min(24, Math.max(12, s.size ?? 16));
  const family = s.font ? `"${s.font.replace(/["\\]/g, '')}"` : 'Arial';
  return { font: `${s.italic ? 'italic ' : ''}${s.bold ? 'bold ' : ''}${size}px ${family}, sans-serif`, size };
}

const segmenter = typeof Intl !== 'undefined' && 'Segmenter' in Intl ? new Intl.Segmenter(undefined, { granularity: 'word' }) : null;

/** Words and the space between them, as the engine's word segmenter cuts them. */
function words(text: string): string[] {
  if (segmenter) return [...segmenter.segment(text)].map((s) => s.segment);
  return text.split(/(\s+)/).filter(Boolean);
}

/** The title as it fits the text width: cut character by character and ended with "…". */
export function fitTitle(title: string, fits: (text: string) => boolean): string {
  if (fits(title)) return title;
  const characters = [...title];
  while (characters.length > 0 && !fits(`${characters.join('')}…`)) characters.pop();
  return `${characters.join('')}…`;
}

/**
 * Draws the cues on as many pages as they need; each full page goes to `finished` (in order,
 * one at a time) and is released afterwards.
 */
export async function drawTranscriptPages(
  cues: readonly SubtitleCue[],
  title: string,
  withTimes: boolean,
  finished: (page: TranscriptCanvas, number: number) => Promise<void>,
): Promise<number> {
  const current: { page: TranscriptCanvas | null } = { page: null };
  let number = 0;
  let y = TOP;

  const finish = async () => {
    const done = current.page;
    if (!done) return;
    current.page = null;
    try {
      await finished(done, number);
    } finally {
      done.release();
    }
  };
  const begin = async (): Promise<TranscriptContext> => {
    await finish();
    const page = makeCanvas(PAGE_WIDTH * SCALE, PAGE_HEIGHT * SCALE);
    current.page = page;
    number += 1;
    const c = page.context;
    c.scale(SCALE, SCALE);
    c.textBaseline = 'alphabetic';
    c.fillStyle = '#ffffff';
    c.fillRect(0, 0, PAGE_WIDTH, PAGE_HEIGHT);
    c.font = 'bold 25px Arial, sans-serif';
    c.fillStyle = INK;
    c.fillText(
      fitTitle(title, (t) => c.measureText(t).width <= TEXT_WIDTH),
      LEFT,
      78,
    );
    c.fillStyle = '#7254c7';
    c.fillRect(LEFT, 98, TEXT_WIDTH, 3);
    c.font = '12px Arial, sans-serif';
    c.fillStyle = '#6b7280';
    c.fillText(String(number), 730, 1093);
    y = TOP;
    return c;
  };

  try {
    let c = await begin();
    for (const cue of cues) {
      await yieldConversionTurn();
      if (y + 58 > BOTTOM) c = await begin();
      if (withTimes) {
        c.font = '12px monospace';
        c.fillStyle = '#62518b';
        c.fillText(cueSpan(cue), LEFT, y);
        y += 24;
      }
      let x = LEFT;
      let lineHeight = 28;
      const newLine = () => {
        y += lineHeight;
        x = LEFT;
        lineHeight = 28;
      };
      for (const run of runsOf(cue)) {
        const { font, size } = runFont(run);
        const colour = run.style.color && run.style.color !== '#ffffff' ? run.style.color : INK;
        const apply = () => {
          c.font = font;
          c.fillStyle = colour;
        };
        apply();
        const draw = async (text: string) => {
          const width = c.measureText(text).width;
          if (y + size > BOTTOM) {
            c = await begin();
            apply();
            x = LEFT;
            lineHeight = 28;
          }
          lineHeight = Math.max(lineHeight, 1.5 * size);
          c.fillText(text, x, y);
          if (run.style.underline) c.fillRect(x, y + 3, width, 1);
          if (run.style.strike) c.fillRect(x, y - size / 3, width, 1);
          x += width;
        };
        const lines = run.text.split('\n');
        for (const [i, line] of lines.entries()) {
          if (i > 0) newLine();
          for (const word of words(line)) {
            const blank = word.trim() === '';
            let width = c.measureText(word).width;
            if (x > LEFT && x + width > RIGHT) {
              newLine();
              // The space at which a line wrapped is not carried to the next line.
              if (blank) continue;
              width = c.measureText(word).width;
            }
            if (width > TEXT_WIDTH) {
              for (const character of word) {
                if (x > LEFT && x + c.measureText(character).width > RIGHT) newLine();
                await draw(character);
              }
            } else await draw(word);
          }
        }
      }
      y += lineHeight + 16;
    }
    await finish();
  } finally {
    current.page?.release();
  }
  return number;
}
