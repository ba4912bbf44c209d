// The window's side of the conversion worker: a fresh module worker per attempt, the payload
// posted only once the worker says it is ready, up to three attempts when it never starts,
// and the worker ended on success, failure and cancellation alike.
import { cancellationError } from '../errors';
import { registerConversionStopper, throwIfConversionCancelled } from '../jobRunner';

export type ConversionOperation = 'compressPdf' | 'pdfMarkdown';

export const WORKER_INITIALIZATION_FAILED = 'WORKER_INITIALIZATION_FAILED';

/** What the window needs of a worker; tests hand in their own. */
export interface WorkerLike {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: unknown): void;
  terminate(): void;
}

export type WorkerFactory = () => WorkerLike;

const defaultFactory: WorkerFactory = () => new Worker(new URL('./conversion.worker.ts', import.meta.url), { type: 'module' });
let makeWorker: WorkerFactory = defaultFactory;

/** Replaces how workers are made (tests); null restores the module worker. */
export function setWorkerFactoryForTests(factory: WorkerFactory | null): void {
  makeWorker = factory ?? defaultFactory;
}

class WorkerFailure extends Error {
  constructor(
    message: string,
    readonly code?: string,
  ) {
    super(message);
  }
}

function errorDetail(event: ErrorEvent): string {
  const items: string[] = [];
  if (event.message) items.push(event.message);
  if (event.filename) items.push(`${event.filename}:${event.lineno || 0}`);
  const stack = (event.error as { stack?: unknown } | null | undefined)?.stack;
  if (typeof stack === 'string' && stack) items.push(stack);
  return items.join('; ');
}

export function runWorkerAttempt<T>(operation: ConversionOperation, payload: unknown, log: (line: string) => void): Promise<T> {
  throwIfConversionCancelled();
  const worker = makeWorker();
  let started = false;
  let unregister: () => void = () => {};
  return new Promise<T>((resolve, reject) => {
    unregister = registerConversionStopper(() => {
      worker.terminate();
      reject(cancellationError());
    });
    worker.onmessage = (event: MessageEvent) => {
      const message = (event.data ?? {}) as Record<string, unknown>;
      if (message.ready) {
        started = true;
        worker.postMessage({ operation, payload });
      } else if (message.log !== undefined) log(String(message.log));
      // Any error message is a failure, even an empty one: it never resolves as a result.
      else if ('error' in message) reject(new WorkerFailure(String(message.error ?? '') || 'Unknown conversion worker error'));
      else if ('result' in message) resolve(message.result as T);
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      const detail = errorDetail(event);
      const text = `Conversion worker failed (${operation}, ${started ? 'running' : 'initializing'})${detail ? `: ${detail}` : ''}`;
      log(text);
      reject(new WorkerFailure(text, started ? undefined : WORKER_INITIALIZATION_FAILED));
    };
  }).finally(() => {
    unregister();
    worker.terminate();
  });
}

const RETRY_PAUSES_MS = [50, 150];

function pause(ms: number): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    let remove: () => void = () => {};
    const timer = setTimeout(() => {
      remove();
      resolve();
    }, ms);
    remove = registerConversionStopper(() => {
      clearTimeout(timer);
      remove();
      reject(cancellationError());
    });
  });
}

/** Runs one operation in the conversion worker and answers its result. */
export async function runConversionWorker<T>(operation: ConversionOperation, payload: unknown, log: (line: string) => void = () => {}): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await runWorkerAttempt<T>(operation, payload, log);
    } catch (error) {
      throwIfConversionCancelled();
      const code = (error as { code?: unknown }).code;
      if (attempt >= 3 || code !== WORKER_INITIALIZATION_FAILED) throw error;
      log(`Conversion worker could not start (${operation}); trying a fresh worker.`);
      await pause(RETRY_PAUSES_MS[attempt - 1]!);
    }
  }
}
