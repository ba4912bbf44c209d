import type { LanguageCode } from './languages';

type Table = Record<string, string>;

// One table per language but English, keyed by the exact English text. Each is a chunk of its
// own, loaded when a screen first shows its language: a window loads the one it starts in before
// it paints (main.tsx), and another when the language changes.
const loaders = new Map(
  Object.entries(import.meta.glob<Table>('./locales/*.json', { import: 'default' })).map(([file, load]) => [
    file.replace(/^.*\/(.+)\.json$/, '$1'),
    load,
  ]),
);
const loaded = new Map<string, Table>();
const settled = new Set<string>();
const pending = new Map<string, Promise<void>>();

/** The language's table when it is loaded (English has none: its texts are the keys). */
export function tableOf(code: LanguageCode): Table | undefined {
  return loaded.get(code);
}

/**
 * Whether a screen may show the language now: its table is loaded, or there is nothing to wait
 * for (English, or a table that failed to load, whose texts then stay English).
 */
export function tableSettled(code: LanguageCode): boolean {
  return settled.has(code) || !loaders.has(code);
}

/** Loads the language's table once; settles when it is in, or has failed to load. */
export function loadTable(code: LanguageCode): Promise<void> {
  const load = loaders.get(code);
  if (!load || settled.has(code)) return Promise.resolve();
  let waiting = pending.get(code);
  if (!waiting) {
    waiting = load().then(
      (table) => {
        loaded.set(code, table);
      },
      (failure: unknown) => console.error(`Could not load the ${code} translations; their texts stay English:`, failure),
    );
    waiting = waiting.finally(() => {
      settled.add(code);
      pending.delete(code);
    });
    pending.set(code, waiting);
  }
  return waiting;
}

/** The languages that need a table (every supported one but English). */
export const translatedLanguages = ['de', 'es', 'pt-BR', 'fr', 'it', 'ja', 'ko', 'zh-Hant', 'zh-Hans'] as const satisfies readonly LanguageCode[];
