import { PlaceholderScreen } from './PlaceholderScreen';
import { LanguageSelector } from './ThemeChanger';
import { textKey } from './i18n/translate';

// The settings window is where language and appearance are chosen; they already work here.
export default function SettingsApp() {
  return (
    <PlaceholderScreen screen="SettingsApp" title={textKey('Settings')} visibleTheme>
      <LanguageSelector />
    </PlaceholderScreen>
  );
}
