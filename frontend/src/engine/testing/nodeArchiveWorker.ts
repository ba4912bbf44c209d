// The real archive worker under Node: libarchive.js's Node bundle in a worker thread, reached
// through the same Comlink session the window uses, so tests read real RAR and compressed TAR
// archives with the WebAssembly the program ships.
import { createRequire } from 'node:module';
import { Worker } from 'node:worker_threads';
import nodeEndpoint from 'comlink/dist/esm/node-adapter';
import { comlinkSession, type ArchiveWorkerFactory, type WorkerEndpoint } from '../routes/comic/archiveWorker';

const require = createRequire(import.meta.url);

export const nodeArchiveWorker: ArchiveWorkerFactory = () => {
  // libarchive prints its diagnostics; the sentences the tests look at come back as errors.
  const worker = new Worker(require.resolve('libarchive.js/dist/worker-bundle-node.mjs'), { stdout: true, stderr: true });
  const endpoint = Object.assign(nodeEndpoint(worker), { terminate: () => worker.terminate() }) as WorkerEndpoint;
  return comlinkSession(endpoint, (onError, onMessageError) => {
    worker.on('error', (error: Error) => onError(error.message));
    worker.on('messageerror', () => onMessageError());
  });
};
