import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { exposeTestHooks } from '../shell/automation';
import { FakeShell } from '../shell/fake';
import { resetConversionSlotForTests } from './jobRunner';
// The engine registers its built routes when it loads; load it first so the fake route below wins.
import './index';
import { registerRoute } from './routeTable';
import { exposeEngineTestHooks } from './testHooks';

type Hooks = { convert: (request: unknown) => Promise<{ outcomes: unknown[]; log: string[] }>; store: unknown };

describe('the conversion entry for end-to-end tests', () => {
  let shell: FakeShell;
  beforeEach(() => {
    (globalThis as { window?: unknown }).window = globalThis;
  });
  afterEach(() => {
    shell.uninstall();
    delete (globalThis as { __VXL_TEST__?: unknown }).__VXL_TEST__;
    resetConversionSlotForTests();
  });

  it('is offered only under automation, beside the frame’s own hooks', () => {
    shell = new FakeShell('main', false).install();
    exposeTestHooks();
    exposeEngineTestHooks();
    expect((globalThis as { __VXL_TEST__?: unknown }).__VXL_TEST__).toBeUndefined();
  });

  it('converts named files under one registered conversion and finishes it', async () => {
    shell = new FakeShell('main', true).install();
    shell.handle('begin_conversion', () => null).handle('finish_conversion', () => null);
    let n = 0;
    shell.handle('write_temp_file', () => `/tmp/vextrel-1000/stage-temp-${++n}.wav`);
    const remove = registerRoute('ffmpeg', async (c) => {
      c.onLog(`converting ${c.file.name}`);
      return { tempFilePath: `/tmp/vextrel-1000/out-${c.file.name}.wav`, filename: 'x.wav' };
    });
    exposeTestHooks();
    exposeEngineTestHooks();
    const hooks = (globalThis as unknown as { __VXL_TEST__: Hooks }).__VXL_TEST__;
    expect(hooks.store).toBeTypeOf('function');
    const answer = await hooks.convert({ paths: ['/m/a.mp3', '/m/b.mp3'], target: 'wav' });
    remove();
    expect(answer.outcomes).toEqual([
      { kind: 'single', output: { tempFilePath: '/tmp/vextrel-1000/out-a.mp3.wav', filename: 'a.wav' } },
      { kind: 'single', output: { tempFilePath: '/tmp/vextrel-1000/out-b.mp3.wav', filename: 'b.wav' } },
    ]);
    expect(answer.log).toEqual(['converting a.mp3', 'converting b.mp3']);
    const id = shell.commands('begin_conversion')[0]!.conversionId;
    expect(shell.commands('finish_conversion')).toEqual([{ conversionId: id }]);
  });
});
