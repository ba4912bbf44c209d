import { errorText } from '../shell/invoke';
import { textKey } from '../i18n/translate';

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * A failure sentence of the engine. `message` is the English text with its values filled in
 * (what logs and callers compare); `source` and `values` let a screen show it translated. A
 * sentence that carries a lower failure's text keeps that failure as its `cause`, so that a
 * screen can still tell a sentence of ours inside it from a tool's own words.
 */
export class EngineError extends Error {
  constructor(
    readonly source: string,
    readonly values: Record<string, string | number> = {},
    cause?: unknown,
  ) {
    super(
      source.replace(PLACEHOLDER, (whole, name: string) => (name in values ? String(values[name]) : whole)),
      cause === undefined ? undefined : { cause },
    );
    this.name = 'EngineError';
  }
}

export const SILENT_FAILURE = textKey('Conversion failed without an error message');

export const CONVERSION_CANCELLED = textKey('Conversion cancelled');

/** The one cancellation error every converter throws and passes on unchanged. */
export function cancellationError(): DOMException {
  return new DOMException(CONVERSION_CANCELLED, 'AbortError');
}

export function isCancellation(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError' && error.message === CONVERSION_CANCELLED;
}

/** The message of any failure; an empty one never reads as "nothing went wrong". */
export function failureText(error: unknown): string {
  const text = errorText(error);
  return text.trim() === '' || text === 'undefined' || text === 'null' ? SILENT_FAILURE : text;
}
