// The refusals of the native side, which answers one English sentence with its figures and names
// filled in: the page knows their wording, so that a screen can show them in the user's
// language. The English text stays what logs and callers compare; a sentence the page does not
// know is shown as it came.
import { textKey, type Message } from '../i18n/translate';
import { EngineError, failureText } from './errors';
import { INNER_PICTURE_TOO_LARGE, PICTURE_TOO_LARGE } from './pictures/pixelBudget';

/** The error part of a failed tool's sentence; only a known refusal there makes the whole known. */
const DETAILS = 'details';

export const NATIVE_SENTENCES = {
  notRegularFile: textKey('{path} is not a regular file'),
  stdoutOverLimit: textKey('{tool} wrote more than {limit} MiB to its standard output and was stopped'),
  inputOverLimit: textKey('{path} is {size}, more than the {limit} that {tool} reads'),
  inputNotWhole: textKey('{path} declares {size} but holds only {held} of data: it is not a whole file'),
  tooMuchOutput: textKey("'{program}' produced too much output"),
  cpuHours: textKey('{tool} was stopped after {count} hours of processor time, the most one conversion tool may take'),
  cpuMinutes: textKey('{tool} was stopped after {count} minutes of processor time, the most one conversion tool may take'),
  outOfMemory: textKey('{tool} ran out of memory: one conversion tool may use at most {limit} GiB on this computer'),
  toolFailed: textKey('{tool} exited with code {code}: {details}'),
  // The probe of the files a quick job is given.
  noAccessNotRegular: textKey("Couldn't access “{path}”: This is not a regular file"),
  noPermission: textKey("Vextrel doesn't have permission to read files and save conversions in “{folder}”."),
} as const;

const SOURCES = [...Object.values(NATIVE_SENTENCES), PICTURE_TOO_LARGE, INNER_PICTURE_TOO_LARGE];

interface Pattern {
  source: string;
  names: string[];
  matcher: RegExp;
  /** Letters outside the placeholders: where two patterns fit, the one with more is meant. */
  fixed: number;
  /** It holds another sentence (in `details`), so it is tried before the sentences it may hold. */
  wraps: boolean;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const PATHS = new Set(['path', 'folder']);

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function patternOf(source: string): Pattern {
  const names: string[] = [];
  let body = '';
  let last = 0;
  for (const match of source.matchAll(PLACEHOLDER)) {
    const at = match.index ?? 0;
    body += escaped(source.slice(last, at));
    names.push(match[1]!);
    // A value is never empty; the last one may run over lines (a tool's error text). A path the
    // native side names is absolute, so that a longer sentence ending in one of these ("The
    // converted file … is not a regular file") is not read as this one with its words as a path.
    body += match[1] === DETAILS ? '([\\s\\S]+)' : PATHS.has(match[1]!) ? '(/.*?)' : '(.+?)';
    last = at + match[0].length;
  }
  body += escaped(source.slice(last));
  const fixed = source.replace(PLACEHOLDER, '').length;
  return { source, names, matcher: new RegExp(`^${body}$`), fixed, wraps: names.includes(DETAILS) };
}

const PATTERNS = SOURCES.map(patternOf).sort((a, b) => Number(b.wraps) - Number(a.wraps) || b.fixed - a.fixed);

/**
 * The sentence as a text to translate with its values, when the page knows its wording: a
 * failed tool's sentence only when its error part is itself a known refusal (a limit the run
 * met), which then becomes a message of its own. Undefined for any other text.
 */
export function nativeSentence(text: string): Message | undefined {
  for (const pattern of PATTERNS) {
    const match = pattern.matcher.exec(text);
    if (!match) continue;
    const values: Record<string, unknown> = {};
    pattern.names.forEach((name, i) => (values[name] = match[i + 1]));
    if (pattern.wraps) {
      // A failed tool's own words: what looks like a sentence of ours inside them is not one.
      const inner = nativeSentence(String(values[DETAILS]));
      if (!inner) return undefined;
      values[DETAILS] = inner;
    }
    return { source: pattern.source, values };
  }
  return undefined;
}

/** A failure the page can word itself: the engine's own sentence, or a native refusal it knows. */
export function knownFailure(error: unknown): Message | undefined {
  if (error instanceof EngineError) return { source: error.source, values: error.values };
  return nativeSentence(failureText(error));
}

/** The failure as a screen shows it, translated by `t`: known, else its text as it came. */
export function failureMessage(error: unknown): Message {
  return knownFailure(error) ?? { source: failureText(error) };
}
