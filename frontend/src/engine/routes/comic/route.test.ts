// The comic route against the fake shell: a CBR bound for CBZ or CBT goes to the native
// repack from its path (or from a converter-owned copy of its bytes, removed afterwards), and
// a pair outside the comic conversions fails with its own sentence.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { EngineError } from '../../errors';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake, TEMP } from '../../testSupport';
import type { RouteContext, SourceParts } from '../../types';
import { comicRoute } from './route';
import { engineSource } from '../../types';

let fake: EngineFake;
let answer: () => unknown;

beforeEach(() => {
  fake = new EngineFake();
  fake.shell.handle('convert_cbr_archive', () => answer());
});
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

const context = (file: SourceParts, target: string, log: string[] = []): RouteContext =>
  ({ file: engineSource(file), target, onLog: (line: string) => log.push(line), args: [], local: true, isStep: false }) as unknown as RouteContext;

describe('comicRoute', () => {
  it('repacks a CBR from its own path and names the output after it', async () => {
    answer = () => ({ pages: 12, tempFilePath: `${TEMP}/stage-temp-native.cbt` });
    const log: string[] = [];
    const result = await comicRoute(context({ name: 'My.Story.CBR', path: '/home/u/My.Story.CBR' }, 'cbt', log));
    expect(result).toEqual({ tempFilePath: `${TEMP}/stage-temp-native.cbt`, filename: 'My.Story.cbt' });
    expect(fake.commands('convert_cbr_archive')).toEqual([{ filePath: '/home/u/My.Story.CBR', format: 'cbt' }]);
    expect(log).toContain('Conversion complete! 12 pages');
    expect(fake.commands('write_temp_file')).toEqual([]);
  });

  it('stages a pathless CBR as an owned file and removes it whatever the repack answers', async () => {
    answer = () => {
      throw 'No images found in comic archive';
    };
    const file = engineSource({ name: 'dropped.cbr', arrayBuffer: async () => new Uint8Array([0x52, 0x61, 0x72, 0x21]).buffer });
    await expect(comicRoute(context(file, 'cbz'))).rejects.toBe('No images found in comic archive');
    const staged = fake.commands('convert_cbr_archive')[0]!.filePath as string;
    expect(staged).toMatch(/\.cbr$/);
    expect(fake.removed).toEqual([staged]);
  });

  it('refuses a pair outside the comic conversions', async () => {
    const failure = await comicRoute({ ...context({ name: 'a.cbz', path: '/a.cbz' }, 'gif') }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(EngineError);
    expect((failure as Error).message).toBe('Unsupported comic conversion: cbz to gif');
    expect(fake.commands('convert_cbr_archive')).toEqual([]);
  });
});
