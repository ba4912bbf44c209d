// The vector route against the fake shell: what it asks the native side for, where the result
// lands, and which temporary files go afterwards.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetConversionSlotForTests } from '../../jobRunner';
import { EngineFake } from '../../testSupport';
import { convertVectorImage } from './route';
import { engineSource } from '../../types';

let fake: EngineFake;
let answer: (args: Record<string, unknown>) => unknown;
const calls: Record<string, unknown>[] = [];
const logs: string[] = [];

beforeEach(() => {
  fake = new EngineFake();
  calls.length = 0;
  logs.length = 0;
  fake.shell.handle('convert_vector_graphic', (a) => {
    calls.push(a);
    return answer(a);
  });
});

afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

describe('convertVectorImage', () => {
  it('renders into a converter-owned file named after the target, passing the options on', async () => {
    answer = (a) => {
      fake.disk.set(String(a.outputPath), new Uint8Array([0x89]));
      return null;
    };
    const result = await convertVectorImage({
      file: engineSource({ name: 'logo.final.SVG', path: '/home/u/logo.final.SVG' }),
      target: 'png',
      onLog: (line) => logs.push(line),
      args: ['-vectorize_preset', 'logo'],
    });
    expect(result.filename).toBe('logo.final.png');
    expect(result.tempFilePath).toMatch(/\.png$/);
    expect(calls).toEqual([
      { inputPath: '/home/u/logo.final.SVG', outputPath: result.tempFilePath, outputFormat: 'png', extraArgs: ['-vectorize_preset', 'logo'] },
    ]);
    expect(fake.disk.has(result.tempFilePath)).toBe(true);
    expect(logs).toContain('Native vector arguments: -vectorize_preset logo');
  });

  it('removes its temporary input always and its temporary output when the conversion fails', async () => {
    answer = () => {
      throw 'Unsupported vector conversion: png to pdf';
    };
    const before = new Set(fake.disk.keys());
    await expect(
      convertVectorImage({
        file: engineSource(new File([new Uint8Array([1, 2])], 'in.png')),
        target: 'svg',
        onLog: (line) => logs.push(line),
        args: [],
      }),
    ).rejects.toThrow('Unsupported vector conversion: png to pdf');
    expect(calls).toHaveLength(1);
    expect(String(calls[0]!.inputPath)).toMatch(/\.png$/);
    expect(new Set(fake.disk.keys())).toEqual(before);
    expect(logs).toContain('Native vector arguments: (none)');
  });

  it('writes into a given folder under the output name, and never removes a given output', async () => {
    answer = () => {
      throw 'Failed to parse SVG /s/a.svg: boom';
    };
    await expect(
      convertVectorImage({ file: engineSource({ name: 'a.svg', path: '/s/a.svg' }), target: 'webp', onLog: () => {}, args: [], outputPath: '/out/' }),
    ).rejects.toThrow('boom');
    expect(calls[0]!.outputPath).toBe('/out/a.webp');
  });
});
