// The conversion worker: PDF compression and the PDF-to-Markdown text pass, off the window's
// thread. It says it is ready as soon as this script has run.
import { lazyOperations } from '../routes/workerOperations';
import { handleOperationMessage } from './workerOperations';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};
scope.onmessage = (event: MessageEvent) =>
  void handleOperationMessage(event.data, (message, transfer) => scope.postMessage(message, transfer ?? []), lazyOperations);
scope.postMessage({ ready: true });
