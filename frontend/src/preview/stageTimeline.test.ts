import { describe, expect, test } from 'vitest';
import { trimToArgs } from '../compression/trimEdit';
import { applyTrimEdit } from '../engine/routes/ffmpeg/trimArgs';
import { takePseudoArgs } from '../engine/routes/ffmpeg/pseudoArgs';
import { pdfStagePlan, previewTimeline, stageArgs, stageOutputSeconds, timelineStages } from './stagePlan';

// A 20 s source kept from 2 s to 18 s with 5–9 s and 12–18 s deleted: kept 2–5 and 9–12.
const edited = trimToArgs(['-crf', '23'], {
  start: 2,
  end: 18,
  removed: [
    { start: 5, end: 9 },
    { start: 12, end: 18 },
  ],
});

describe('stages of a trim edit with deleted sections', () => {
  test('the timeline comes from the edit, not from "-ss" and "-t"', () => {
    expect(previewTimeline(edited, 20)).toMatchObject({ start: 2, end: 18, trimmed: 6 });
  });

  test.each([
    ['unset (the trim start)', undefined, 2],
    ['before the trim', 0.5, 2],
    ['inside a deleted section', 6, 9],
    ['inside the last deleted section', 15, 12 - 1 / 30],
    ['inside a kept section', 10, 10],
  ])('a position %s previews a window the engine accepts', (_, position, expected) => {
    const stages = timelineStages(previewTimeline(edited, 20), position, false);
    expect(stages.map((s) => s.name)).toEqual(['frames', 'clip', 'full']);
    for (const stage of stages) {
      expect(stage.position).toBeCloseTo(expected, 6);
      // What the FFmpeg route does with the stage: this threw for windows outside what is kept.
      const pseudo = takePseudoArgs(stageArgs(edited, stage));
      expect(() => applyTrimEdit(pseudo.args, pseudo.trimEdit!, { video: true, previewStart: pseudo.previewStart })).not.toThrow();
    }
  });

  test('a sample lasts its window less the deleted part', () => {
    const timeline = previewTimeline(edited, 20);
    const [, clip] = timelineStages(timeline, 4, false);
    // The clip covers 3–8 s, of which 3–5 s is kept.
    expect(stageOutputSeconds(timeline, clip!)).toBeCloseTo(2, 6);
  });

  test('plain "-ss" and "-t" end at the trim, else at the media end', () => {
    expect(previewTimeline(['-ss', '1', '-t', '3'], 20)).toMatchObject({ start: 1, end: 4, trimmed: 3 });
    expect(previewTimeline([], 20)).toMatchObject({ start: 0, end: 20, trimmed: 20 });
    expect(previewTimeline([])).toMatchObject({ start: 0, end: undefined, trimmed: undefined });
    // An edit that does not read is no trim.
    expect(previewTimeline(['-vxl-trim-edit', '{'], 20)).toMatchObject({ start: 0, end: 20 });
  });
});

test.each([
  ['png', ['draft', 'pages', 'sample']],
  ['txt', ['pages', 'sample']],
])('a PDF into %s previews %j', (target, names) => {
  const plan = pdfStagePlan(target);
  expect(plan.map((s) => s.name)).toEqual(names);
  expect(plan.slice(-2).map((s) => s.pages)).toEqual([1, 3]);
});
