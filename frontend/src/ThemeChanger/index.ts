export { supportedLanguages, normalizeLanguage, normalizePreference, resolveLanguage } from './languages';
export type { LanguageCode, LanguagePreference } from './languages';
export { LanguageProvider, TranslatedText, useLanguage } from './LanguageProvider';
export { LanguageSelector } from './LanguageSelector';
export { ThemeChanger } from './ThemeChanger';
export { textKey } from './translate';
