import { describe, expect, test, vi } from 'vitest';
import type { ConversionResult, JobOutcome } from '../engine/types';
import { CANNOT_PREVIEW, NO_ENTRYPOINT, pickPreviewOutput, releaseOutput, retainOutputs, type LiveOutput } from './liveOutput';

const file = (filename: string, extra: Record<string, unknown> = {}): ConversionResult => ({
  tempFilePath: `/tmp/vxl-${filename}`,
  filename,
  ...extra,
});
const md = { bundleKind: 'markdown-asset-bundle' };
const primary = (filename: string, bundle = md) => file(filename, { ...bundle, artifactRole: 'primary', auxiliary: false, role: 'primary' });
const image = (filename: string, of: string) =>
  file(filename, { ...md, artifactRole: 'auxiliary', auxiliary: true, role: 'resource', referencedBy: of });
const names = (list: ConversionResult[]) => list.map((r) => r.filename);

describe('which answer the After side shows', () => {
  test.each<[string, JobOutcome, string, string[], string[]]>([
    ['one file', { kind: 'single', output: { url: 'blob:x', filename: 'a.png' } }, 'a.png', [], []],
    ['several pages: the first', { kind: 'multiple', output: [file('p1.png'), file('p2.png'), file('p3.png')] }, 'p1.png', [], ['p2.png', 'p3.png']],
    [
      'a Markdown asset bundle: its document with the images it references',
      { kind: 'multiple', output: [image('a-1.png', 'a.md'), primary('a.md'), image('a-2.png', 'a.md'), image('b-1.png', 'b.md')] },
      'a.md',
      ['a-1.png', 'a-2.png'],
      ['b-1.png'],
    ],
    [
      'a document bundle: its primary file with the rest as resources',
      {
        kind: 'bundle',
        output: {
          filename: 'd.md',
          artifacts: [image('m.png', 'd.md'), primary('d.md', { bundleKind: 'pandoc-resource-bundle' })],
        },
      },
      'd.md',
      ['m.png'],
      [],
    ],
    ['a bundle of one file', { kind: 'bundle', output: { filename: 'd.md', artifacts: [file('d.md')] } }, 'd.md', [], []],
  ])('%s', (_, outcome, shown, resources, unused) => {
    const picked = pickPreviewOutput(outcome);
    expect(picked.primary.filename).toBe(shown);
    expect(names(picked.resources)).toEqual(resources);
    expect(names(picked.unused)).toEqual(unused);
  });

  test.each<[string, JobOutcome, string]>([
    [
      'a bundle without its document',
      {
        kind: 'bundle',
        output: { filename: 'd.md', artifacts: [image('m.png', 'd.md'), image('n.png', 'd.md')] },
      },
      NO_ENTRYPOINT,
    ],
    ['no answer at all', { kind: 'multiple', output: [] }, CANNOT_PREVIEW],
    ['an answer with neither file nor URL', { kind: 'multiple', output: [{ filename: 'x' } as unknown as ConversionResult] }, CANNOT_PREVIEW],
  ])('%s cannot be shown', (_, outcome, message) => {
    expect(() => pickPreviewOutput(outcome)).toThrow(message);
  });
});

test('releasing an output lets go of its URL, its files and, through its resources, theirs', () => {
  const revoke = vi.fn();
  const removed: string[] = [];
  const output: LiveOutput = {
    src: 'vxl-asset://a',
    stage: 'full',
    tempFilePath: '/t/a.gif',
    playbackPath: '/t/a.mp4',
    resources: [
      { src: 'blob:r1', url: 'blob:r1', stage: 'full' },
      { src: '', stage: 'full', tempFilePath: '/t/r2.png', resources: [{ src: '', stage: 'full', tempFilePath: '/t/r3.png' }] },
    ],
  };
  // A removal that fails stops none of the others.
  releaseOutput(output, { revoke, remove: async (path) => (removed.push(path), path === '/t/a.gif' ? Promise.reject(new Error('gone')) : true) });
  expect(revoke.mock.calls).toEqual([['blob:r1']]);
  expect(removed).toEqual(['/t/a.gif', '/t/a.mp4', '/t/r2.png', '/t/r3.png']);
});

test('three earlier outputs stay loaded beside the one shown; older ones are released', () => {
  const outputs = Array.from({ length: 6 }, (_, i): LiveOutput => ({ src: `o${i}`, stage: 'frames' }));
  let shown: LiveOutput[] = [];
  const released: string[] = [];
  for (const made of outputs) {
    const next = retainOutputs(shown, made);
    shown = next.kept;
    released.push(...next.released.map((o) => o.src));
  }
  expect(shown.map((o) => o.src)).toEqual(['o5', 'o4', 'o3', 'o2']);
  expect(released).toEqual(['o0', 'o1']);
  // Showing one again does not count it twice.
  expect(retainOutputs(shown, shown[1]!).kept.map((o) => o.src)).toEqual(['o4', 'o5', 'o3', 'o2']);
});
