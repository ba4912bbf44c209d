import { describe, expect, it, vi } from 'vitest';
import { createUtilityFitter, type FitHost } from './utilityFit';

function host(heights: number[]) {
  const frames = new Map<number, () => void>();
  let next = 1;
  const sent: number[] = [];
  const fake: FitHost = {
    measure: () => heights.shift() ?? 0,
    send: vi.fn(async (height: number) => {
      sent.push(height);
    }),
    requestFrame: (callback) => {
      frames.set(next, callback);
      return next++;
    },
    cancelFrame: (handle) => frames.delete(handle),
  };
  const runFrames = () => {
    const pending = [...frames.values()];
    frames.clear();
    pending.forEach((f) => f());
  };
  return { fake, sent, runFrames, frames };
}

describe('utility window fitting', () => {
  it('sends a rounded-up height only when it differs from the last one sent', () => {
    const { fake, sent, runFrames } = host([300.2, 301, 300.9, 250]);
    const fitter = createUtilityFitter(fake);
    for (let i = 0; i < 4; i += 1) {
      fitter.schedule();
      runFrames();
    }
    expect(sent).toEqual([301, 250]);
  });

  it('keeps one pending measurement when scheduled repeatedly', () => {
    const { fake, sent, runFrames, frames } = host([120, 999]);
    const fitter = createUtilityFitter(fake);
    fitter.schedule();
    fitter.schedule();
    fitter.schedule();
    expect(frames.size).toBe(1);
    runFrames();
    expect(sent).toEqual([120]);
  });

  it('measures nothing after stop, even from a frame already requested', () => {
    const { fake, sent, runFrames, frames } = host([100]);
    const fitter = createUtilityFitter(fake);
    fitter.schedule();
    const late = [...frames.values()];
    fitter.stop();
    late.forEach((f) => f());
    fitter.schedule();
    runFrames();
    expect(sent).toEqual([]);
  });

  it('logs a failed resize and keeps going', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { fake, runFrames } = host([100]);
    fake.send = () => Promise.reject('Window not found');
    const fitter = createUtilityFitter(fake);
    fitter.schedule();
    runFrames();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(error).toHaveBeenCalledWith('Could not fit utility window:', 'Window not found');
    error.mockRestore();
  });
});
