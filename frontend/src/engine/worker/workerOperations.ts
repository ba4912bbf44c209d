// The worker's side of the protocol, apart from the worker global so that it runs in tests:
// one {operation, payload} message, log lines while it runs, then one result or one error.
export type Post = (message: unknown, transfer?: Transferable[]) => void;

export interface Operations {
  compressPdf(bytes: Uint8Array, level: number, log: (line: string) => void): Promise<Uint8Array>;
  pdfMarkdown(bytes: Uint8Array): Promise<string>;
}

export const UNKNOWN_OPERATION = 'Unknown conversion operation';

function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  throw new Error('The conversion payload holds no PDF bytes');
}

export async function handleOperationMessage(message: unknown, post: Post, operations: Operations): Promise<void> {
  try {
    const { operation, payload } = (message ?? {}) as { operation?: unknown; payload?: { bytes?: unknown; level?: unknown } };
    let result: unknown;
    if (operation === 'compressPdf') {
      result = await operations.compressPdf(asBytes(payload?.bytes), Number(payload?.level), (line) => post({ log: line }));
    } else if (operation === 'pdfMarkdown') {
      result = await operations.pdfMarkdown(asBytes(payload?.bytes));
    } else throw new Error(UNKNOWN_OPERATION);
    // The answer's bytes move to the window instead of being copied: the worker ends next.
    post({ result }, result instanceof Uint8Array ? [result.buffer as ArrayBuffer] : []);
  } catch (error) {
    const text = error instanceof Error && error.message ? error.message : String(error);
    // An empty text would read as no failure at all on the other side.
    post({ error: text || 'Unknown conversion worker error' });
  }
}
