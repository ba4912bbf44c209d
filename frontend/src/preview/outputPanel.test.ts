import { describe, expect, test } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { outputPanelBody, shownOutputName, svgPreviewApplies, type PanelRecord } from './outputPanel';

const MB = 1024 * 1024;
const png: PanelRecord = { name: 'logo.png', size: 2 * MB };

describe('the output preview of one record', () => {
  test.each([
    ['no target', undefined, png, 'noTarget'],
    ['no record', 'jpg', undefined, 'noRecord'],
    ['a picture to a picture', 'jpg', png, 'media'],
    ['a picture to a video', 'mp4', png, 'media'],
    ['a video to a picture', 'png', { name: 'clip.MOV', size: MB }, 'media'],
    ['an e-mail to PDF', 'pdf', { name: 'mail.eml', size: MB }, 'file'],
    ['a picture to PDF', 'pdf', png, 'file'],
    ['a file left on disk', 'jpg', { name: 'big.png', size: 0, actualSize: 3 * MB, pathBacked: true }, 'large'],
    ['a file over the limit', 'jpg', { name: 'big.png', size: 101 * MB }, 'large'],
  ] as const)('%s', (_name, target, record, body) => {
    expect(outputPanelBody(target, record, 100 * MB)).toBe(body);
  });

  test.each([
    ['short.png', 'jpg', 'short.jpg'],
    ['a-name-that-runs-on-well-past-the-limit.png', 'svg', 'a-name-that-runs-on-well-past-...'],
    ['abcdefghijklmnopqrstuvwxyz.png', 'jpg', 'abcdefghijklmnopqrstuvwxyz.jpg'],
  ])('%s to %s is shown as %s', (name, target, shown) => {
    expect(shownOutputName(name, targetFormat(target))).toBe(shown);
  });
});

describe('the live SVG preview', () => {
  const base = { insideShell: true, editorShown: false, converting: false, records: [png], target: 'svg', limitBytes: 100 * MB };
  test.each([
    ['a PNG traced to SVG', {}, true],
    ['a WebP traced to SVGZ', { records: [{ name: 'a.webp', size: 1 }], target: 'svgz' }, true],
    ['outside the shell', { insideShell: false }, false],
    ['beside the editor', { editorShown: true }, false],
    ['while converting', { converting: true }, false],
    ['two records', { records: [png, png] }, false],
    ['a GIF source', { records: [{ name: 'a.gif', size: 1 }] }, false],
    ['another target', { target: 'jpg' }, false],
    ['a record over the limit', { records: [{ name: 'a.png', size: 200 * MB }] }, false],
  ])('%s: %s', (_name, change, expected) => {
    const s = { ...base, ...change };
    expect(svgPreviewApplies({ ...s, target: targetFormat(s.target) })).toBe(expected);
  });
});
