// The window's one current conversion: its id, its cancellation and the stop callbacks of
// in-web-view work, registered natively so the native side can end its tool processes.
import { callCommand, type CommandAnswer, type CommandArgs, type ConversionCommand } from '../shell/commands';
import { textKey } from '../i18n/translate';
import { EngineError, cancellationError } from './errors';

export interface ActiveConversion {
  readonly id: string;
  readonly native: boolean;
  readonly cancelled: boolean;
  readonly controller: AbortController;
  cancel(): Promise<void>;
  finish(): Promise<void>;
}

type Stopper = () => unknown;

class Conversion implements ActiveConversion {
  readonly id = crypto.randomUUID();
  readonly controller = new AbortController();
  readonly stoppers = new Set<Stopper>();
  cancelled = false;
  private stopping: Promise<void> | null = null;

  constructor(readonly native: boolean) {}

  cancel(): Promise<void> {
    if (this.stopping) return this.stopping;
    this.cancelled = true;
    this.controller.abort(cancellationError());
    // Every stopper and the native call start side by side; one that hangs or fails must not
    // keep the others from ending their work.
    const pending: Promise<unknown>[] = [...this.stoppers].map((stop) => Promise.resolve().then(stop));
    if (this.native) pending.push(callCommand('cancel_conversion', { conversionId: this.id }));
    this.stopping = Promise.allSettled(pending).then((settled) => {
      const failed = settled.find((s): s is PromiseRejectedResult => s.status === 'rejected');
      if (failed) throw failed.reason;
    });
    return this.stopping;
  }

  async finish(): Promise<void> {
    try {
      // A failed cancellation is reported, but the native registration is still ended: left
      // behind, it would outlive the window's record.
      let stopFailure: { error: unknown } | null = null;
      if (this.stopping) await this.stopping.catch((error: unknown) => (stopFailure = { error }));
      if (this.native) await callCommand('finish_conversion', { conversionId: this.id });
      if (stopFailure) throw (stopFailure as { error: unknown }).error;
    } finally {
      if (slot === this) slot = null;
      this.stoppers.clear();
    }
  }
}

let slot: Conversion | null = null;

export const ALREADY_RUNNING = textKey('A conversion is already running');

/** Begins the window's conversion; fails while another one holds the slot. */
export async function beginConversionJob(native: boolean): Promise<ActiveConversion> {
  if (slot) throw new EngineError(ALREADY_RUNNING);
  const record = new Conversion(native);
  slot = record;
  if (native) {
    try {
      await callCommand('begin_conversion', { conversionId: record.id });
    } catch (error) {
      if (slot === record) slot = null;
      throw error;
    }
  }
  return record;
}

export function activeConversion(): ActiveConversion | null {
  return slot;
}

/**
 * Lets go of a conversion that no longer answers (a preview whose stop never settled): the slot
 * is free for the next one, and the record's own `finish` still ends its native registration.
 */
export function releaseConversionSlot(record: ActiveConversion): void {
  if (slot === record) slot = null;
}

export function throwIfConversionCancelled(): void {
  if (slot?.cancelled) throw cancellationError();
}

/** Lets the event loop run once, so a cancel click gets through long loops. */
export async function yieldConversionTurn(): Promise<void> {
  if (!slot) return;
  await new Promise<void>((resolve) => {
    if (typeof MessageChannel === 'undefined') {
      setTimeout(resolve, 0);
      return;
    }
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      channel.port2.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
  throwIfConversionCancelled();
}

/** Registers a callback that stops one piece of in-web-view work; answers its remover. */
export function registerConversionStopper(stopper: Stopper): () => void {
  const record = slot;
  if (!record) return () => {};
  throwIfConversionCancelled();
  record.stoppers.add(stopper);
  return () => {
    record.stoppers.delete(stopper);
  };
}

/** Calls a native command under the current conversion's id, so cancelling can end it. */
export async function invokeForConversion<K extends ConversionCommand>(
  command: K,
  args: Omit<CommandArgs<K>, 'conversionId'>,
  conversionId?: string,
): Promise<CommandAnswer<K>> {
  const send = (id: string | undefined) => callCommand(command, (id ? { ...args, conversionId: id } : args) as CommandArgs<K>);
  if (conversionId) return send(conversionId);
  throwIfConversionCancelled();
  const answer = await send(slot?.id);
  throwIfConversionCancelled();
  return answer;
}

export function currentConversionSignal(): AbortSignal | undefined {
  return slot?.controller.signal;
}

/** Empties the slot without native calls; only for tests that leave a record behind. */
export function resetConversionSlotForTests(): void {
  slot = null;
}
