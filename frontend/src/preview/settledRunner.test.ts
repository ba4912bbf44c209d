import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createSettledRunner } from './settledRunner';

interface Job {
  request: string;
  finish(output: string): void;
  fail(error: Error): void;
}

function harness() {
  const jobs: Job[] = [];
  const events: string[] = [];
  const runner = createSettledRunner<string, string>({
    delayMs: 350,
    run: (request) =>
      new Promise<string>((resolve, reject) => {
        events.push(`run ${request}`);
        jobs.push({ request, finish: resolve, fail: reject });
      }),
    show: (output) => events.push(`show ${output}`),
    dispose: (output) => events.push(`dispose ${output}`),
    onError: (error) => events.push(`error ${(error as Error).message}`),
    cancel: async () => {
      events.push('cancel');
    },
  });
  return { runner, jobs, events };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('a job that runs once the input has settled', () => {
  test('starts 350 ms after the last change, with the last input', async () => {
    const { runner, jobs, events } = harness();
    runner.change('a');
    await vi.advanceTimersByTimeAsync(200);
    runner.change('b');
    await vi.advanceTimersByTimeAsync(349);
    expect(events).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    jobs[0]!.finish('B');
    await vi.runAllTimersAsync();
    expect(events).toEqual(['run b', 'show B']);
  });

  test('a change during a run waits for it, drops its stale result and runs once more', async () => {
    const { runner, jobs, events } = harness();
    runner.change('a');
    await vi.advanceTimersByTimeAsync(350);
    runner.change('b');
    runner.change('c');
    await vi.advanceTimersByTimeAsync(350);
    expect(events).toEqual(['run a']);
    jobs[0]!.finish('A');
    await vi.runAllTimersAsync();
    jobs[1]!.finish('C');
    await vi.runAllTimersAsync();
    expect(events).toEqual(['run a', 'dispose A', 'run c', 'show C']);
  });

  test('a failure is shown only while its input is current', async () => {
    const { runner, jobs, events } = harness();
    runner.change('a');
    await vi.advanceTimersByTimeAsync(350);
    jobs[0]!.fail(new Error('trace failed'));
    await vi.runAllTimersAsync();
    runner.change('b');
    await vi.advanceTimersByTimeAsync(350);
    runner.change('c');
    jobs[1]!.fail(new Error('old failure'));
    await vi.runAllTimersAsync();
    expect(events).toEqual(['run a', 'error trace failed', 'run b', 'run c']);
  });

  test('leaving cancels the running job, disposes of its result and starts nothing', async () => {
    const { runner, jobs, events } = harness();
    runner.change('a');
    await vi.advanceTimersByTimeAsync(350);
    runner.change('b');
    const left = runner.leave();
    jobs[0]!.finish('A');
    await left;
    await vi.runAllTimersAsync();
    expect(events).toEqual(['run a', 'cancel', 'dispose A']);
  });

  test('leaving before the delay starts nothing and cancels nothing', async () => {
    const { runner, events } = harness();
    runner.change('a');
    await runner.leave();
    await vi.runAllTimersAsync();
    expect(events).toEqual([]);
  });
});
