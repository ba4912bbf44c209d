// The list's small pictures, one per record: made one at a time (a long drop decodes one picture
// at a time, not all of them at once), kept while their record is listed at the same size, and
// let go of (their URL revoked) once it is not. A picture finished for a record already gone is
// revoked at once.

export interface ShelfEffects<K> {
  /** The small picture's URL, or null when the record gets none. */
  make(key: K, variant: string): Promise<string | null>;
  revoke(url: string): void;
}

interface Entry {
  variant: string;
  url: string | null;
  done: boolean;
}

export class ThumbnailShelf<K> {
  private readonly entries = new Map<K, Entry>();
  private queue: K[] = [];
  private working = false;
  private closed = false;

  constructor(
    private readonly effects: ShelfEffects<K>,
    /** Told each time a picture is ready. */
    private readonly changed: () => void,
  ) {}

  /** The records listed now and the size they are shown at: the rest are let go of. */
  want(keys: readonly K[], variant: string): void {
    if (this.closed) return;
    const listed = new Set(keys);
    for (const [key, entry] of this.entries) {
      if (listed.has(key) && entry.variant === variant) continue;
      this.drop(key, entry);
    }
    for (const key of keys) if (!this.entries.has(key)) this.entries.set(key, { variant, url: null, done: false });
    // Listed order: the pictures in view first.
    this.queue = keys.filter((key) => !this.entries.get(key)!.done);
    void this.work();
  }

  url(key: K): string | null {
    return this.entries.get(key)?.url ?? null;
  }

  /** How many pictures are held (their URLs not yet revoked). */
  get held(): number {
    let count = 0;
    for (const entry of this.entries.values()) if (entry.url) count += 1;
    return count;
  }

  /** Lets go of every picture; nothing more is made. */
  close(): void {
    this.closed = true;
    this.queue = [];
    for (const [key, entry] of this.entries) this.drop(key, entry);
  }

  private drop(key: K, entry: Entry): void {
    if (entry.url) this.effects.revoke(entry.url);
    entry.url = null;
    this.entries.delete(key);
  }

  private async work(): Promise<void> {
    if (this.working) return;
    this.working = true;
    try {
      for (let key = this.queue.shift(); key !== undefined; key = this.queue.shift()) {
        const entry = this.entries.get(key);
        if (!entry || entry.done) continue;
        const url = await this.effects.make(key, entry.variant).catch(() => null);
        entry.done = true;
        // Gone (removed, shown at another size, or the list closed) while it was made.
        if (this.entries.get(key) !== entry) {
          if (url) this.effects.revoke(url);
          continue;
        }
        entry.url = url;
        if (url) this.changed();
      }
    } finally {
      this.working = false;
    }
  }
}
