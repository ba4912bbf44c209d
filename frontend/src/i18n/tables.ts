import type { LanguageCode } from './languages';

// One table per language but English, keyed by the exact English text. They are small enough
// to ship together, so a window paints in its language at once.
const modules = import.meta.glob<Record<string, string>>('./locales/*.json', { eager: true, import: 'default' });

export const tables: Partial<Record<LanguageCode, Record<string, string>>> = Object.fromEntries(
  Object.entries(modules).map(([file, table]) => [file.replace(/^.*\/(.+)\.json$/, '$1'), table]),
);

/** The languages that need a table (every supported one but English). */
export const translatedLanguages = ['de', 'es', 'pt-BR', 'fr', 'it', 'ja', 'ko', 'zh-Hant', 'zh-Hans'] as const satisfies readonly LanguageCode[];
