// The archive worker: RAR comics, compressed TAR comics and TAR files the strict reader refuses
// are opened by libarchive (WebAssembly) in a module worker of their own. Each attempt gets a
// fresh worker that is ended when the attempt ends, whatever happened; every phase is raced
// against a timer, and the listing is checked against the limits before anything is unpacked.
import * as Comlink from 'comlink';
import { textKey } from '../../../i18n/translate';
import { cancellationError, EngineError, isCancellation } from '../../errors';
import { registerConversionStopper, throwIfConversionCancelled } from '../../jobRunner';
import { MAX_ENTRIES, MAX_EXPANDED_BYTES, MAX_PAGE_BYTES, PAGE_TOO_LARGE, TOO_LARGE, TOO_MANY_ENTRIES } from '../../comicPages';

export const NO_WORKER = textKey('Could not create the archive worker');
export const WORKER_FAILED = textKey('The archive worker failed');
export const WORKER_FAILED_DETAIL = textKey('The archive worker failed: {detail}');
export const UNREADABLE_MESSAGE = textKey('The archive worker returned an unreadable message');
export const PHASE_TIMEOUT = textKey('The archive worker did not finish {phase} within {ms}ms');
export const PHASE_BUDGET = textKey('The archive worker exhausted its attempt time budget during {phase}');
export const NO_BUDGET = textKey('The archive worker exhausted its attempt time budget');
export const INVALID_LISTING = textKey('The archive worker returned an invalid metadata list');
export const INVALID_SIZE = textKey('The archive contains an invalid expanded file size');
export const INVALID_ENTRIES = textKey('The archive worker returned an invalid entry list');
export const ATTEMPTS_FAILED = textKey('Could not extract the archive after {count} worker attempts: {message}');
export const ATTEMPT_FAILED = textKey('Could not extract the archive after 1 worker attempt: {message}');

/** The worker failed or ran out of time; another attempt may succeed. */
export class LibarchiveWorkerError extends EngineError {}
/** The archive breaks a limit; trying again cannot help. */
export class LibarchiveArchiveLimitError extends EngineError {}

/** One entry as the worker lists or extracts it. */
export interface ArchiveEntry {
  path?: unknown;
  fileName?: unknown;
  type?: unknown;
  size?: unknown;
  fileData?: unknown;
}

/** The worker's reader, as the window sees it across the worker boundary. */
export interface RemoteArchiveReader {
  open(file: Blob, opened: () => void): Promise<unknown>;
  listFiles(): Promise<unknown>;
  extractFiles(): Promise<unknown>;
}

/** One started worker. */
export interface ArchiveWorkerSession {
  /** Constructs the remote reader; `ready` fires once the worker has its WebAssembly. */
  construct(ready: () => void): Promise<RemoteArchiveReader>;
  /** Reports the worker's own failures: a script error (with its message) or a message it could not read. */
  watch(onError: (detail: string) => void, onMessageError: () => void): void;
  terminate(): void;
}

export type ArchiveWorkerFactory = () => ArchiveWorkerSession;

/** What Comlink needs of a worker plus the two failure events a web worker raises. */
export interface WorkerEndpoint extends Comlink.Endpoint {
  terminate(): void | Promise<unknown>;
}

/** A session over any worker that exposes libarchive.js's reader class through Comlink. */
export function comlinkSession(endpoint: WorkerEndpoint, watch: ArchiveWorkerSession['watch']): ArchiveWorkerSession {
  type ReaderClass = new (ready: () => void) => RemoteArchiveReader;
  const remote = Comlink.wrap<ReaderClass>(endpoint);
  return {
    async construct(ready) {
      const reader = (await new remote(Comlink.proxy(ready))) as unknown as Comlink.Remote<RemoteArchiveReader>;
      return {
        open: (file, opened) => reader.open(file, Comlink.proxy(opened)),
        listFiles: () => reader.listFiles(),
        extractFiles: () => reader.extractFiles(),
      };
    },
    watch,
    terminate: () => void endpoint.terminate(),
  };
}

/** The worker bundle and its WebAssembly are embedded assets at the root of the program's origin. */
export const ARCHIVE_WORKER_URL = '/libarchive-worker-bundle.js';

const browserFactory: ArchiveWorkerFactory = () => {
  const worker = new Worker(ARCHIVE_WORKER_URL, { type: 'module' });
  return comlinkSession(worker, (onError, onMessageError) => {
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      onError(event.message ?? '');
    });
    worker.addEventListener('messageerror', () => onMessageError());
  });
};
let makeWorker: ArchiveWorkerFactory = browserFactory;

/** Replaces how archive workers are made (tests); null restores the module worker. */
export function setArchiveWorkerFactoryForTests(factory: ArchiveWorkerFactory | null): void {
  makeWorker = factory ?? browserFactory;
}

export interface ArchiveWorkerOptions {
  phaseTimeoutMs?: number;
  extractionTimeoutMs?: number;
  overallTimeoutMs?: number;
  attempts?: number;
  maxEntries?: number;
  maxExpandedBytes?: number;
  log?: (line: string) => void;
}

const MiB = 1024 * 1024;
const positive = (value: number | undefined, fallback: number) =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

/** The limits for a file of this size: a bigger archive gets more time, up to 150 s. */
export function archiveWorkerLimits(fileSize: number, options: ArchiveWorkerOptions = {}) {
  const mib = Math.max(1, Math.ceil(fileSize / MiB));
  const budget = Math.min(150_000, 120_000 + 2_000 * mib);
  return {
    phaseTimeoutMs: positive(options.phaseTimeoutMs, 20_000),
    extractionTimeoutMs: positive(options.extractionTimeoutMs, budget),
    overallTimeoutMs: positive(options.overallTimeoutMs, budget),
    attempts: Math.max(1, Math.floor(positive(options.attempts, 2))),
    maxEntries: positive(options.maxEntries, MAX_ENTRIES),
    maxExpandedBytes: positive(options.maxExpandedBytes, MAX_EXPANDED_BYTES),
  };
}

type Limits = ReturnType<typeof archiveWorkerLimits>;

/** Checks the listing before extraction: an entry count and the expanded sizes it announces. */
function checkListing(listing: unknown, limits: Limits): void {
  if (!Array.isArray(listing)) throw new LibarchiveWorkerError(INVALID_LISTING);
  if (listing.length > limits.maxEntries)
    throw new LibarchiveArchiveLimitError(TOO_MANY_ENTRIES, { count: listing.length, limit: limits.maxEntries });
  let total = 0;
  for (const entry of listing as ArchiveEntry[]) {
    if (entry?.type !== 'FILE') continue;
    const size = entry.size;
    if (typeof size !== 'number' || !Number.isSafeInteger(size) || size < 0) throw new LibarchiveArchiveLimitError(INVALID_SIZE);
    if (size > MAX_PAGE_BYTES) throw new LibarchiveArchiveLimitError(PAGE_TOO_LARGE);
    total += size;
    if (total > limits.maxExpandedBytes) throw new LibarchiveArchiveLimitError(TOO_LARGE, { limit: limits.maxExpandedBytes });
  }
}

/** Checks what extraction really answered, whatever the listing said. */
function checkExtracted(entries: unknown, limits: Limits): ArchiveEntry[] {
  if (!Array.isArray(entries)) throw new LibarchiveWorkerError(INVALID_ENTRIES);
  let total = 0;
  for (const entry of entries as ArchiveEntry[]) {
    if (entry?.type === 'FILE' && entry.fileData instanceof Uint8Array && entry.fileData.length > MAX_PAGE_BYTES)
      throw new LibarchiveArchiveLimitError(PAGE_TOO_LARGE);
    if (entry?.fileData instanceof Uint8Array) total += entry.fileData.length;
    if (total > limits.maxExpandedBytes) throw new LibarchiveArchiveLimitError(TOO_LARGE, { limit: limits.maxExpandedBytes });
  }
  return entries as ArchiveEntry[];
}

async function attempt(file: Blob, limits: Limits, deadline: number): Promise<ArchiveEntry[]> {
  throwIfConversionCancelled();
  let session: ArchiveWorkerSession;
  try {
    session = makeWorker();
  } catch {
    throw new LibarchiveWorkerError(NO_WORKER);
  }
  let fail: (error: Error) => void = () => {};
  const failed = new Promise<never>((_, reject) => (fail = reject));
  // A failure nobody races any more must not surface as an unhandled rejection.
  failed.catch(() => undefined);
  session.watch(
    (detail) => fail(detail ? new LibarchiveWorkerError(WORKER_FAILED_DETAIL, { detail }) : new LibarchiveWorkerError(WORKER_FAILED)),
    () => fail(new LibarchiveWorkerError(UNREADABLE_MESSAGE)),
  );
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let unregister: () => void = () => {};
  try {
    unregister = registerConversionStopper(() => {
      session.terminate();
      fail(cancellationError());
    });
    const phase = async <T>(name: string, limit: number, work: () => Promise<T>): Promise<T> => {
      const left = deadline - Date.now();
      if (left <= 0) throw new LibarchiveWorkerError(NO_BUDGET);
      const ms = Math.min(limit, left);
      let timer: ReturnType<typeof setTimeout> | undefined;
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(
          () =>
            reject(
              ms < limit ? new LibarchiveWorkerError(PHASE_BUDGET, { phase: name }) : new LibarchiveWorkerError(PHASE_TIMEOUT, { phase: name, ms }),
            ),
          ms,
        );
        timers.add(timer);
      });
      try {
        return await Promise.race([work(), failed, timeout]);
      } finally {
        clearTimeout(timer);
      }
    };
    const reader = await phase('initialization', limits.phaseTimeoutMs, async () => {
      let ready: () => void = () => {};
      const started = new Promise<void>((resolve) => (ready = resolve));
      const made = await session.construct(() => ready());
      await started;
      return made;
    });
    await phase('archive opening', limits.phaseTimeoutMs, async () => {
      let opened: () => void = () => {};
      const done = new Promise<void>((resolve) => (opened = resolve));
      await Promise.all([reader.open(file, () => opened()), done]);
    });
    const listing = await phase('archive inspection', limits.extractionTimeoutMs, () => reader.listFiles());
    checkListing(listing, limits);
    const entries = await phase('archive extraction', limits.extractionTimeoutMs, () => reader.extractFiles());
    return checkExtracted(entries, limits);
  } finally {
    for (const timer of timers) clearTimeout(timer);
    unregister();
    session.terminate();
  }
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The entries of an archive, read by a bounded worker with one retry for worker failures. */
export async function extractWithArchiveWorker(file: Blob, options: ArchiveWorkerOptions = {}): Promise<ArchiveEntry[]> {
  const limits = archiveWorkerLimits(file.size, options);
  const deadline = Date.now() + limits.overallTimeoutMs;
  let made = 0;
  let last: unknown = new LibarchiveWorkerError(NO_BUDGET);
  for (let p = 1; p <= limits.attempts; p += 1) {
    throwIfConversionCancelled();
    const left = deadline - Date.now();
    if (left <= 0) break;
    const attemptsLeft = limits.attempts - p + 1;
    made += 1;
    try {
      return await attempt(file, limits, Date.now() + Math.max(1, Math.floor(left / attemptsLeft)));
    } catch (error) {
      if (isCancellation(error)) throw error;
      throwIfConversionCancelled();
      if (error instanceof LibarchiveArchiveLimitError) throw error;
      last = error;
      if (p < limits.attempts && Date.now() < deadline)
        options.log?.(`Archive worker attempt ${p}/${limits.attempts} failed; retrying with a fresh worker...`);
    }
  }
  const message = messageOf(last);
  throw made === 1 ? new LibarchiveWorkerError(ATTEMPT_FAILED, { message }) : new LibarchiveWorkerError(ATTEMPTS_FAILED, { count: made, message });
}
