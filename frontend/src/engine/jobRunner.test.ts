import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  beginConversionJob,
  invokeForConversion,
  registerConversionStopper,
  resetConversionSlotForTests,
  throwIfConversionCancelled,
  yieldConversionTurn,
} from './jobRunner';
import { EngineFake } from './testSupport';

let fake: EngineFake;
beforeEach(() => {
  fake = new EngineFake();
});
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

const cancelled = { name: 'AbortError', message: 'Conversion cancelled' };

describe('the window holds one conversion', () => {
  it('refuses a second begin until the first finishes, and registers each id natively', async () => {
    const job = await beginConversionJob(true);
    await expect(beginConversionJob(true)).rejects.toThrow('A conversion is already running');
    await job.finish();
    const next = await beginConversionJob(true);
    await next.finish();
    expect(fake.commands('begin_conversion')).toEqual([{ conversionId: job.id }, { conversionId: next.id }]);
    expect(fake.commands('finish_conversion')).toEqual([{ conversionId: job.id }, { conversionId: next.id }]);
    expect(job.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('empties the slot when begin_conversion fails and passes its sentence on', async () => {
    fake.shell.handle('begin_conversion', () => {
      throw 'An update is being installed. The app will reopen shortly.';
    });
    await expect(beginConversionJob(true)).rejects.toBe('An update is being installed. The app will reopen shortly.');
    fake.shell.handle('begin_conversion', () => null);
    await expect(beginConversionJob(true)).resolves.toBeTruthy();
  });

  it('empties the slot even when finish_conversion fails', async () => {
    fake.shell.handle('finish_conversion', () => {
      throw 'Conversion processes are still stopping';
    });
    const job = await beginConversionJob(true);
    await expect(job.finish()).rejects.toBe('Conversion processes are still stopping');
    await expect(beginConversionJob(false)).resolves.toBeTruthy();
  });
});

describe('cancellation', () => {
  it('stops in-page work and native processes once, and keeps failing the batch until finish', async () => {
    const job = await beginConversionJob(true);
    const stopped: string[] = [];
    registerConversionStopper(() => stopped.push('worker'));
    const remove = registerConversionStopper(() => stopped.push('removed'));
    remove();
    const first = job.cancel();
    expect(job.cancel()).toBe(first);
    await first;
    expect(stopped).toEqual(['worker']);
    expect(fake.commands('cancel_conversion')).toEqual([{ conversionId: job.id }]);
    expect(job.controller.signal.aborted).toBe(true);
    expect(() => throwIfConversionCancelled()).toThrow(expect.objectContaining(cancelled));
    await expect(yieldConversionTurn()).rejects.toMatchObject(cancelled);
    await expect(invokeForConversion('call_local_tool', { tool: 'ffmpeg', args: [], manualToolPath: '' })).rejects.toMatchObject(cancelled);
    expect(() => registerConversionStopper(() => {})).toThrow('Conversion cancelled');
    await job.finish();
    expect(() => throwIfConversionCancelled()).not.toThrow();
  });

  it('waits for every stopper and the native call, then rejects with the first failure', async () => {
    const job = await beginConversionJob(true);
    let nativeDone = false;
    fake.shell.handle('cancel_conversion', () => new Promise((resolve) => setTimeout(() => resolve((nativeDone = true)), 20)));
    registerConversionStopper(() => Promise.reject(new Error('worker would not stop')));
    await expect(job.cancel()).rejects.toThrow('worker would not stop');
    expect(nativeDone).toBe(true);
    // finish waits for the cancellation and passes its failure on, yet ends the registration.
    await expect(job.finish()).rejects.toThrow('worker would not stop');
    expect(fake.commands('finish_conversion')).toEqual([{ conversionId: job.id }]);
    await expect(beginConversionJob(true)).resolves.toBeTruthy();
  });

  it('runs native commands under the current id, or the explicit one', async () => {
    // The fake answers the arguments it was sent, so the test sees what reached the native side.
    fake.shell.handle('call_local_tool', (a) => JSON.stringify(a));
    const run = (tool: string, id?: string) =>
      invokeForConversion('call_local_tool', { tool, args: [], manualToolPath: '' }, id).then((a) => JSON.parse(a));
    await expect(run('ffmpeg')).resolves.toEqual({ tool: 'ffmpeg', args: [], manualToolPath: '' });
    const job = await beginConversionJob(true);
    await expect(run('ffmpeg')).resolves.toEqual({ tool: 'ffmpeg', args: [], manualToolPath: '', conversionId: job.id });
    await expect(run('pandoc', 'preview-id')).resolves.toEqual({ tool: 'pandoc', args: [], manualToolPath: '', conversionId: 'preview-id' });
    await job.finish();
  });

  it('does nothing without a conversion', async () => {
    expect(() => throwIfConversionCancelled()).not.toThrow();
    await expect(yieldConversionTurn()).resolves.toBeUndefined();
    expect(registerConversionStopper(() => {})).toBeTypeOf('function');
  });
});
