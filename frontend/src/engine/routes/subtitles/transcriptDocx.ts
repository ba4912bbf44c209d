// The transcript as a word-processor document: a title, then per cue an optional time line kept
// with its text and the text as styled runs, one run per line with a break between lines.
import { Document, HeadingLevel, Packer, Paragraph, TextRun } from 'docx';
import { yieldConversionTurn } from '../../jobRunner';
import type { SubtitleCue, SubtitleRun } from './parse';
import { cueSpan } from './transcript';

const INK = '172033';

function textRuns(run: SubtitleRun): TextRun[] {
  const s = run.style;
  const colour = s.color && s.color !== '#ffffff' ? s.color.replace('#', '').toUpperCase() : INK;
  return run.text.split('\n').map(
    (line, i) =>
      new TextRun({
        text: line,
        break: i > 0 ? 1 : undefined,
        bold: s.bold,
        italics: s.italic,
        underline: s.underline ? {} : undefined,
        strike: s.strike,
        color: colour,
        font: s.font ?? 'Calibri',
        // Half-points.
        size: Math.min(18, s.size ?? 12) * 2,
      }),
  );
}

export async function transcriptDocx(cues: readonly SubtitleCue[], title: string, withTimes: boolean): Promise<Uint8Array> {
  const children: Paragraph[] = [new Paragraph({ text: title, heading: HeadingLevel.TITLE, spacing: { after: 360 } })];
  for (const cue of cues) {
    await yieldConversionTurn();
    if (withTimes)
      children.push(
        new Paragraph({
          keepNext: true,
          spacing: { before: 160, after: 60 },
          children: [new TextRun({ text: cueSpan(cue), color: '62518B', size: 18, font: 'Calibri' })],
        }),
      );
    const runs = cue.runs ?? [{ text: cue.text, style: {} }];
    children.push(new Paragraph({ spacing: { after: 220, line: 300 }, children: runs.flatMap(textRuns) }));
  }
  const document = new Document({
    creator: 'Vextrel',
    title,
    sections: [{ properties: { page: { margin: { top: 960, bottom: 960, left: 1080, right: 1080 } } }, children }],
  });
  return new Uint8Array(await (await Packer.toBlob(document)).arrayBuffer());
}
