/** The interface languages, in the order the selector lists them. */
export const supportedLanguages = [
  { code: 'en', name: 'English' },
  { code: 'de', name: 'Deutsch' },
  { code: 'es', name: 'Español' },
  { code: 'pt-BR', name: 'Português (Brasil)' },
  { code: 'fr', name: 'Français' },
  { code: 'it', name: 'Italiano' },
  { code: 'ja', name: '日本語' },
  { code: 'ko', name: '한국어' },
  { code: 'zh-Hant', name: '繁體中文' },
  { code: 'zh-Hans', name: '简体中文' },
] as const;

export type LanguageCode = (typeof supportedLanguages)[number]['code'];
export type LanguagePreference = LanguageCode | 'system';

const BY_LOWER = new Map<string, LanguageCode>(supportedLanguages.map(({ code }) => [code.toLowerCase(), code]));

/**
 * The supported language a tag stands for, or undefined. Chinese goes by script, then by
 * region (Taiwan, Hong Kong and Macau write Traditional); every Portuguese tag gives the
 * Brazilian table; otherwise the first part must name a supported language.
 */
export function normalizeLanguage(tag: unknown): LanguageCode | undefined {
  if (typeof tag !== 'string') return undefined;
  const parts = tag.trim().replace(/_/g, '-').toLowerCase().split('-');
  const [first] = parts;
  if (first === 'zh') {
    if (parts.includes('hant')) return 'zh-Hant';
    if (parts.includes('hans')) return 'zh-Hans';
    if (parts.some((p) => p === 'tw' || p === 'hk' || p === 'mo')) return 'zh-Hant';
    return 'zh-Hans';
  }
  if (first === 'pt') return 'pt-BR';
  // "zh-hant" and "pt-br" are handled above; the rest are single-part codes.
  return first === undefined ? undefined : BY_LOWER.get(first);
}

/** "system" stays; anything else becomes its language, or "system" when it names none. */
export function normalizePreference(value: unknown): LanguagePreference {
  if (value === 'system') return 'system';
  return normalizeLanguage(value) ?? 'system';
}

/** The effective language: the preference, else the host locale, else each device language, else English. */
export function resolveLanguage(preference: LanguagePreference, hostLocale: string | undefined, deviceLanguages: readonly string[]): LanguageCode {
  if (preference !== 'system') {
    const chosen = normalizeLanguage(preference);
    if (chosen) return chosen;
  }
  const host = normalizeLanguage(hostLocale);
  if (host) return host;
  for (const tag of deviceLanguages) {
    const device = normalizeLanguage(tag);
    if (device) return device;
  }
  return 'en';
}
