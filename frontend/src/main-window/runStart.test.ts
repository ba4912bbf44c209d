import { afterEach, describe, expect, it, vi } from 'vitest';
import { activeConversion, beginConversionJob, resetConversionSlotForTests } from '../engine/jobRunner';
import { letPreviewsGo } from './runStart';

const never = () => new Promise<void>(() => undefined);

afterEach(() => {
  vi.useRealTimers();
  resetConversionSlotForTests();
});

describe('letPreviewsGo', () => {
  it('waits for previews that stop, and frees nothing', async () => {
    const log = vi.fn();
    const held = await beginConversionJob(false);
    const stop = vi.fn(async () => undefined);
    expect(await letPreviewsGo([{ name: 'live', stop }], { log })).toEqual([]);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(log).not.toHaveBeenCalled();
    expect(activeConversion()).toBe(held);
  });

  it('leaves a stop that never settles behind, cancels the conversion it holds and frees the slot', async () => {
    vi.useFakeTimers();
    const log = vi.fn();
    const held = await beginConversionJob(false);
    const going = letPreviewsGo(
      [
        { name: 'live', stop: never },
        { name: 'SVG', stop: () => Promise.reject(new Error('odd')) },
      ],
      { log },
    );
    await vi.advanceTimersByTimeAsync(2000);
    expect(await going).toEqual(['live']);
    expect(log.mock.calls.map(([line]) => line)).toEqual([
      'The live preview did not stop within 2 s; converting without waiting for it',
      'The SVG preview failed to stop: odd',
    ]);
    expect(held.cancelled).toBe(true);
    // The run takes the window's conversion now.
    const run = await beginConversionJob(false);
    expect(activeConversion()).toBe(run);
    // The left-behind record ending later does not take the run's slot with it.
    await held.finish();
    expect(activeConversion()).toBe(run);
  });
});
