/**
 * An ordered call chain: calls whose order matters to the native side are sent one after the
 * other, in the order they were made. Each link waits for the one before, ignoring its
 * failure; only the caller of a link sees that link's failure.
 */
export class CallChain {
  private tail: Promise<unknown> = Promise.resolve();

  /** Appends a call; the answer is the call's own result. */
  append<T>(call: () => Promise<T> | T): Promise<T> {
    const link = this.tail.then(
      () => call(),
      () => call(),
    );
    this.tail = link.catch(() => undefined);
    return link;
  }

  /** Settles when every call appended so far has settled; never rejects. */
  flush(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}
