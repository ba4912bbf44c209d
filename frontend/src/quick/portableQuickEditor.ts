// The hand-over between the right-click worker and the editor on its page: the worker asks
// through a window event and waits; the editor answers the one request it holds.
import { EDITOR_ALREADY_OPEN, type DefaultArgsFor, type QuickEditChoice } from './quickEditor';
import type { QuickJob } from './types';

export const PORTABLE_QUICK_EDITOR_EVENT = 'vxl-portable-quick-editor';

export interface QuickEditRequest {
  job: QuickJob;
  labels: Record<string, string>;
  defaultArgsFor: DefaultArgsFor;
  resolve: (choice: QuickEditChoice | null) => void;
  reject: (error: unknown) => void;
}

/** Opens the page's editor for the job; answers the confirmed choice, or null when cancelled. */
export function choosePortableQuickEdit(
  job: QuickJob,
  labels: Record<string, string>,
  defaultArgsFor: DefaultArgsFor,
): Promise<QuickEditChoice | null> {
  return new Promise((resolve, reject) => {
    const detail: QuickEditRequest = { job, labels, defaultArgsFor, resolve, reject };
    window.dispatchEvent(new CustomEvent<QuickEditRequest>(PORTABLE_QUICK_EDITOR_EVENT, { detail }));
  });
}

/**
 * The editor's one open request. A second one while it is held is refused; settling answers the
 * held one once and frees the slot, so a late second answer changes nothing.
 */
export class EditorRequestSlot {
  #held: QuickEditRequest | null = null;

  get current(): QuickEditRequest | null {
    return this.#held;
  }

  /** Takes the request, or refuses it when one is open already. */
  accept(request: QuickEditRequest): boolean {
    if (this.#held) {
      request.reject(new Error(EDITOR_ALREADY_OPEN));
      return false;
    }
    this.#held = request;
    return true;
  }

  settle(choice: QuickEditChoice | null): void {
    const held = this.#held;
    this.#held = null;
    held?.resolve(choice);
  }

  fail(error: unknown): void {
    const held = this.#held;
    this.#held = null;
    held?.reject(error);
  }
}
