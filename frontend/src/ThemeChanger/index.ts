export { LanguageProvider, TranslatedText, useLanguage } from './LanguageProvider';
export { LanguageSelector } from './LanguageSelector';
export { ThemeChanger } from './ThemeChanger';
