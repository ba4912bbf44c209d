import { cloneElement, isValidElement, type ReactElement, type ReactNode } from 'react';
import type { LanguageCode } from './languages';
import { tableOf } from './tables';

export type TextValues = Record<string, unknown>;

/** A text together with its values, translated as if they were given separately. */
export interface Message {
  source: string;
  values?: TextValues;
}

const marked = new Set<string>();

/**
 * Marks an English text that is translated later (a helper returns it, a screen passes it to
 * `t`), so that the text collector finds it. Answers the text unchanged.
 */
export function textKey<T extends string>(source: T): T {
  marked.add(source);
  return source;
}

/** Whether the text is one marked with `textKey` by the code loaded so far: a text of ours, not a tool's. */
export function isMarkedText(text: string): boolean {
  return marked.has(text);
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function lookup(locale: LanguageCode, source: string): string {
  const entry = tableOf(locale)?.[source];
  return typeof entry === 'string' && entry !== '' ? entry : source;
}

function own(values: TextValues | undefined, name: string): boolean {
  return values !== undefined && values !== null && Object.prototype.hasOwnProperty.call(values, name);
}

function isMessage(value: unknown): value is Message {
  return value !== null && typeof value === 'object' && typeof (value as Message).source === 'string';
}

/** A value as the text shows it: a message among the values is translated too. */
function valueText(locale: LanguageCode, value: unknown): string {
  return String(isMessage(value) ? translate(locale, value) : value);
}

/** The translated text with its {name} placeholders filled; unknown placeholders stay visible. */
export function translate(locale: LanguageCode, source: unknown, values?: TextValues): unknown {
  let text = source;
  let given = values;
  if (isMessage(text)) {
    given = text.values;
    text = text.source;
  }
  if (typeof text !== 'string') return text;
  return lookup(locale, text).replace(PLACEHOLDER, (whole, name: string) => (own(given, name) ? valueText(locale, given![name]) : whole));
}

/**
 * Like `translate`, but values may be UI elements: answers the pieces in the order of the
 * translated text, each element copied with a key (its own, else "<name>-<position>").
 */
export function translateRich(locale: LanguageCode, source: string, values?: TextValues): ReactNode[] {
  const text = lookup(locale, source);
  const pieces: ReactNode[] = [];
  let last = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    const [whole, name = ''] = match;
    const at = match.index ?? 0;
    if (!own(values, name)) continue;
    if (at > last) pieces.push(text.slice(last, at));
    const value = values![name];
    if (isValidElement(value)) {
      const element = value as ReactElement;
      pieces.push(cloneElement(element, { key: element.key ?? `${name}-${pieces.length}` }));
    } else {
      pieces.push(valueText(locale, value));
    }
    last = at + whole.length;
  }
  if (last < text.length) pieces.push(text.slice(last));
  return pieces;
}
