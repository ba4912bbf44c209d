import { describe, expect, it } from 'vitest';
import { translate } from '../i18n/translate';
import { finalMessage, formatSize, workingTitle } from './messages';
import { planQuickJob, reservedExtension } from './plan';
import type { ItemResult, QuickAction } from './types';

const en = (m: { source: string; values?: Record<string, unknown> }) => translate('en', m) as string;
const done = (path: string, saved: string, sizes: { before: number; after: number } | null = null): ItemResult => ({
  path,
  status: 'done',
  savedPaths: [saved],
  folder: null,
  sizes,
});

describe('sizes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1500, '1 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [10 * 1024 * 1024, '10 MB'],
    [999.6 * 1024 * 1024, '1000 MB'],
    [1000 * 1024 * 1024, '1.0 GB'],
  ])('%d bytes read %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

describe('the messages of a job', () => {
  const convert: QuickAction = { action: 'convert', format: 'mp3' };
  const compress: QuickAction = { action: 'compress', preset: 'balanced' };

  it('names one file or counts several while it runs', () => {
    expect(en(workingTitle(convert, ['/in/a.wav']))).toBe('Converting a.wav to MP3…');
    expect(en(workingTitle(convert, ['/in/a.wav', '/in/b.wav']))).toBe('Converting 2 files to MP3…');
    expect(en(workingTitle(compress, ['/in/a.png']))).toBe('Compressing a.png…');
  });

  it('reports done, small and skipped files together', () => {
    const results: ItemResult[] = [done('/in/a.wav', '/in/a.mp3'), done('/in/b.wav', '/in/b.mp3')];
    const message = finalMessage(convert, { produced: true, cancelled: false, results }, [{ path: '/in/c.xyz', reason: 'unsupported' }])!;
    expect(message.kind).toBe('notification');
    expect(en(message.title)).toBe('Converted to MP3');
    expect(message.lines.map(en)).toEqual(['Saved 2 files next to the originals', "This file can't be converted to this format"]);

    const shrunk = finalMessage(
      compress,
      { produced: true, cancelled: false, results: [done('/in/p.png', '/in/p (compressed).png', { before: 2048, after: 1024 })] },
      [],
    )!;
    expect(shrunk.lines.map(en)).toEqual(['p (compressed).png: 2 KB → 1 KB']);
    const small = finalMessage(
      compress,
      { produced: false, cancelled: false, results: [{ path: '/in/p.png', status: 'already-small', sizes: null }] },
      [],
    )!;
    expect(en(small.title)).toBe('Nothing to compress');
    expect(small.lines.map(en)).toEqual(['Already as small as it can get, so it was left as it is']);
  });

  it('turns failures into a prompt led by the first one, and says nothing after a cancel', () => {
    const results: ItemResult[] = [
      { path: '/in/a.wav', status: 'failed', error: 'a.wav is damaged, or it is not a sound recording.' },
      done('/in/b.wav', '/in/b.mp3'),
      { path: '/in/c.wav', status: 'failed', error: 'other' },
    ];
    const message = finalMessage(convert, { produced: true, cancelled: false, results }, [])!;
    expect(message.kind).toBe('prompt');
    expect(en(message.title)).toBe("2 files couldn't be converted");
    // The failure's sentence names its file already.
    expect(message.lead).toBe('a.wav is damaged, or it is not a sound recording.');
    expect(message.failedFiles).toEqual(['/in/a.wav', '/in/c.wav']);
    expect(finalMessage(convert, { produced: false, cancelled: true, results: [] }, [])).toBeNull();
  });
});

describe('planning', () => {
  it('keeps files with a route to the target and skips the rest', () => {
    const plan = planQuickJob({ id: 'x', action: { action: 'convert', format: 'mp3' }, files: ['/in/a.WAV', '/in/b.nothing', '/in/noext'] });
    expect(plan.items.map((i) => [i.path, i.inputFormat, i.target])).toEqual([['/in/a.WAV', 'wav', 'mp3']]);
    expect(plan.skipped.map((s) => s.reason)).toEqual(['unsupported', 'unsupported']);
  });

  it('plans a target named in capitals by its id', () => {
    const plan = planQuickJob({ id: 'x', action: { action: 'convert', format: 'MP3' }, files: ['/in/a.WAV'] });
    expect(plan.items.map((i) => i.target)).toEqual(['mp3']);
  });

  it('compresses in the source format with the preset arguments', () => {
    const plan = planQuickJob({ id: 'x', action: { action: 'compress', preset: 'smallest' }, files: ['/in/a.mp3', '/in/b.txt'] });
    expect(plan.items).toHaveLength(1);
    expect(plan.items[0]).toMatchObject({ target: 'mp3', compress: true });
    expect(plan.items[0]!.extraArgs.length).toBeGreaterThan(0);
    expect(plan.skipped).toEqual([{ path: '/in/b.txt', reason: 'not-compressible' }]);
    expect(reservedExtension('epub3')).toBe('epub');
  });
});
