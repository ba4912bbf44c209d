import { CLOSE_ANSWER, CLOSE_INTERCEPT, CLOSE_REQUESTED_EVENT, type CloseRequestedPayload } from './api';
import { invoke, listen, type Unlisten } from './invoke';

/** What a close-requested listener receives; `preventDefault` keeps the window open. */
export interface CloseRequest {
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

type Handler = (request: CloseRequest) => void | Promise<void>;

const handlers = new Set<Handler>();
let unlisten: Promise<Unlisten> | null = null;

async function onRequest(id: number): Promise<void> {
  let prevented = false;
  const request: CloseRequest = {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const handler of [...handlers]) {
    try {
      await handler(request);
    } catch (error) {
      console.error(error);
    }
  }
  await invoke(CLOSE_ANSWER, { id, prevent: prevented }).catch((error) => console.error(error));
}

/**
 * Registers a listener for the window's close requests. While any is registered the shell
 * holds each close and asks the page; the window closes unless a listener prevented it.
 * Resolves to the function that releases the listener.
 */
export async function onCloseRequested(handler: Handler): Promise<Unlisten> {
  handlers.add(handler);
  if (!unlisten) {
    unlisten = listen<CloseRequestedPayload>(CLOSE_REQUESTED_EVENT, ({ payload }) => void onRequest(payload.id));
    await invoke(CLOSE_INTERCEPT, { intercept: true }).catch((error) => console.error(error));
  }
  await unlisten;
  return () => {
    if (!handlers.delete(handler) || handlers.size > 0 || !unlisten) return;
    const pending = unlisten;
    unlisten = null;
    void pending.then((stop) => stop());
    void invoke(CLOSE_INTERCEPT, { intercept: false }).catch(() => undefined);
  };
}
