// The conversion worker's protocol with a scripted worker: what reaches the log, when the
// payload is posted, which failures are retried, and that every worker is ended.
import { afterEach, describe, expect, it } from 'vitest';
import { beginConversionJob, resetConversionSlotForTests } from '../jobRunner';
import { runConversionWorker, setWorkerFactoryForTests, WORKER_INITIALIZATION_FAILED, type WorkerLike } from './runConversionWorker';
import { handleOperationMessage, UNKNOWN_OPERATION, type Operations } from './workerOperations';

type Script = (worker: ScriptedWorker) => void;

class ScriptedWorker implements WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  constructor(private readonly onPost: (worker: ScriptedWorker, message: unknown) => void) {}
  send(data: unknown) {
    queueMicrotask(() => this.onmessage?.({ data } as MessageEvent));
  }
  fail(fields: Partial<ErrorEvent>) {
    queueMicrotask(() => this.onerror?.({ message: '', filename: '', lineno: 0, error: null, ...fields } as ErrorEvent));
  }
  postMessage(message: unknown) {
    this.posted.push(message);
    this.onPost(this, message);
  }
  terminate() {
    this.terminated = true;
  }
}

/** Each attempt gets the next script; answers the workers made. */
function scripted(attempts: Script[], onPost: (worker: ScriptedWorker, message: unknown) => void = () => {}): ScriptedWorker[] {
  const made: ScriptedWorker[] = [];
  setWorkerFactoryForTests(() => {
    const worker = new ScriptedWorker(onPost);
    made.push(worker);
    (attempts[made.length - 1] ?? (() => {}))(worker);
    return worker;
  });
  return made;
}

const ready: Script = (w) => w.send({ ready: true });
const neverLoads: Script = (w) =>
  w.fail({ message: 'Importing a module script failed.', filename: 'vxl://localhost/assets/conversion.worker.js', lineno: 3 });

afterEach(() => {
  setWorkerFactoryForTests(null);
  resetConversionSlotForTests();
});

describe('runConversionWorker', () => {
  it('posts the payload only after ready, relays empty log lines and answers the result', async () => {
    const made = scripted([ready], (w) => {
      w.send({ log: '' });
      w.send({ log: 'Loading PDF...' });
      w.send({ result: 'done' });
    });
    const log: string[] = [];
    await expect(runConversionWorker('pdfMarkdown', { bytes: new Uint8Array([1]) }, (l) => log.push(l))).resolves.toBe('done');
    expect(log).toEqual(['', 'Loading PDF...']);
    expect(made[0]!.posted).toEqual([{ operation: 'pdfMarkdown', payload: { bytes: new Uint8Array([1]) } }]);
    expect(made[0]!.terminated).toBe(true);
  });

  it('starts a fresh worker after two failed starts, and gives up after the third', async () => {
    let made = scripted([neverLoads, neverLoads, ready], (w) => w.send({ result: 7 }));
    const log: string[] = [];
    await expect(runConversionWorker('compressPdf', {}, (l) => log.push(l))).resolves.toBe(7);
    const failed =
      'Conversion worker failed (compressPdf, initializing): Importing a module script failed.; vxl://localhost/assets/conversion.worker.js:3';
    const retry = 'Conversion worker could not start (compressPdf); trying a fresh worker.';
    expect(log).toEqual([failed, retry, failed, retry]);
    expect(made.map((w) => w.terminated)).toEqual([true, true, true]);

    made = scripted([neverLoads, neverLoads, neverLoads]);
    const error = await runConversionWorker('compressPdf', {}).catch((e: unknown) => e);
    expect(error).toMatchObject({ message: failed, code: WORKER_INITIALIZATION_FAILED });
    expect(made).toHaveLength(3);
    expect(made.every((w) => w.posted.length === 0)).toBe(true);
  });

  it.each([
    ['an error message', (w: ScriptedWorker) => w.send({ error: 'Invalid compression level: 12' }), 'Invalid compression level: 12'],
    ['an empty error message', (w: ScriptedWorker) => w.send({ error: '' }), 'Unknown conversion worker error'],
    [
      'an error event after ready',
      (w: ScriptedWorker) => w.fail({ message: 'out of memory' }),
      'Conversion worker failed (compressPdf, running): out of memory',
    ],
  ])('%s is final at once', async (_, afterReady, message) => {
    const made = scripted([ready, ready], afterReady);
    await expect(runConversionWorker('compressPdf', {})).rejects.toThrow(message);
    expect(made).toHaveLength(1);
    expect(made[0]!.terminated).toBe(true);
  });

  it('a cancel while running ends the worker, and a cancel during the pause starts no other', async () => {
    let job = await beginConversionJob(false);
    let made = scripted([ready]);
    const running = runConversionWorker('compressPdf', {});
    await new Promise((r) => setTimeout(r, 5));
    await job.cancel();
    await expect(running).rejects.toMatchObject({ name: 'AbortError', message: 'Conversion cancelled' });
    expect(made[0]!.terminated).toBe(true);
    await job.finish();

    job = await beginConversionJob(false);
    made = scripted([neverLoads, ready]);
    const pausing = runConversionWorker('compressPdf', {});
    await new Promise((r) => setTimeout(r, 10));
    await job.cancel();
    await expect(pausing).rejects.toMatchObject({ name: 'AbortError' });
    await new Promise((r) => setTimeout(r, 80));
    expect(made).toHaveLength(1);
    await job.finish();
  });
});

describe('the worker side', () => {
  const operations: Operations = {
    async compressPdf(bytes, level, log) {
      log(`level ${level}`);
      if (level === 4) throw new Error('');
      return bytes.subarray(1);
    },
    async pdfMarkdown() {
      return '# Title';
    },
  };
  const run = async (message: unknown) => {
    const posted: unknown[] = [];
    await handleOperationMessage(message, (m) => posted.push(m), operations);
    return posted;
  };

  it('answers each operation, its log lines first', async () => {
    expect(await run({ operation: 'compressPdf', payload: { bytes: new Uint8Array([1, 2, 3]).buffer, level: 3 } })).toEqual([
      { log: 'level 3' },
      { result: new Uint8Array([2, 3]) },
    ]);
    expect(await run({ operation: 'pdfMarkdown', payload: { bytes: new Uint8Array([1]) } })).toEqual([{ result: '# Title' }]);
  });

  it.each([
    [{ operation: 'toDocx', payload: {} }, UNKNOWN_OPERATION],
    [{ operation: 'compressPdf', payload: { level: 3 } }, 'The conversion payload holds no PDF bytes'],
    [{ operation: 'compressPdf', payload: { bytes: new Uint8Array([1]), level: 4 } }, 'Error'],
  ])('%j posts one error', async (message, text) => {
    const posted = await run(message);
    expect(posted.at(-1)).toEqual({ error: text });
  });
});
