// The live outputs an editor holds: the current one, a few earlier ones, and the one its After
// element still shows. An element switching to a new file may go on drawing the old one until
// the new one has loaded, so an output leaves only once the element acknowledged a later one.
import { retainOutputs, type LiveOutput } from './liveOutput';

export class OutputKeeper {
  /** Newest first: the current output and the retained earlier ones. */
  private kept: LiveOutput[] = [];
  /** The output the After element acknowledged last. */
  private displayed: LiveOutput | null = null;
  /** Dropped from the retained set while still on screen. */
  private waiting: LiveOutput[] = [];

  constructor(
    private readonly release: (output: LiveOutput) => void,
    private readonly retained = 3,
  ) {}

  get holdsAny(): boolean {
    return this.kept.length > 0;
  }

  /** `made` becomes current; what falls out of the retained set goes unless it is on screen. */
  publish(made: LiveOutput): void {
    const { kept, released } = retainOutputs(this.kept, made, this.retained);
    this.kept = kept;
    // One shown again is held by the retained set once more.
    this.waiting = this.waiting.filter((old) => old !== made);
    for (const old of released) {
      if (old === this.displayed) this.waiting.push(old);
      else this.release(old);
    }
  }

  /** The After element now shows `output`: what it showed before may go if nothing holds it. */
  acknowledge(output: LiveOutput): void {
    if (!this.kept.includes(output)) return;
    this.displayed = output;
    const waiting = this.waiting;
    this.waiting = [];
    for (const old of waiting) this.release(old);
  }

  /**
   * The editor moved to another file: the earlier outputs go now, the one on screen once the
   * element shows a later one.
   */
  forgetFile(): void {
    for (const old of this.kept) {
      if (old === this.displayed) this.waiting.push(old);
      else this.release(old);
    }
    this.kept = [];
  }

  /** The preview stopped: every output but the one on screen goes. */
  keepOnlyShown(): void {
    const shown = this.displayed && [...this.kept, ...this.waiting].includes(this.displayed) ? this.displayed : null;
    for (const old of [...this.kept, ...this.waiting]) if (old !== shown) this.release(old);
    this.kept = shown ? [shown] : [];
    this.waiting = [];
  }

  /** Lets go of everything (the editor closed). */
  releaseAll(): void {
    for (const old of [...this.kept, ...this.waiting]) this.release(old);
    this.kept = [];
    this.waiting = [];
    this.displayed = null;
  }
}
