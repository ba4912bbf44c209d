// Reads a preview's data from its URL without holding more than a limit: a declared length
// past the limit stops before the body is read, and the body itself is checked again.

export class LimitedReadError extends Error {
  constructor(
    readonly source: string,
    readonly overLimit: boolean,
  ) {
    super(source);
    this.name = 'LimitedReadError';
  }
}

export async function readLimited(url: string, limitBytes: number, overLimit: string, unreadable: string): Promise<Blob> {
  let response: Response;
  try {
    response = await fetch(url);
  } catch {
    throw new LimitedReadError(unreadable, false);
  }
  const declared = Number(response.headers.get('content-length') ?? Number.NaN);
  if (Number.isFinite(declared) && declared > limitBytes) {
    void response.body?.cancel().catch(() => undefined);
    throw new LimitedReadError(overLimit, true);
  }
  if (!response.ok) throw new LimitedReadError(unreadable, false);
  let blob: Blob;
  try {
    blob = await response.blob();
  } catch {
    throw new LimitedReadError(unreadable, false);
  }
  if (blob.size > limitBytes) throw new LimitedReadError(overLimit, true);
  return blob;
}
