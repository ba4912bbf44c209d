import { LanguageProvider } from './ThemeChanger';
import { SettingsPanel } from './settingsWindow/SettingsPanel';
import { ShellMenuLanguage } from './useRightClick';

// The settings window: the converter's mirrored conversion settings and the application
// preferences. A language chosen here reaches the right-click menu from here.
export default function SettingsApp() {
  return (
    <LanguageProvider>
      <main data-screen="SettingsApp" className="min-h-dvh bg-base-100 text-base-content">
        <SettingsPanel />
      </main>
      <ShellMenuLanguage />
    </LanguageProvider>
  );
}
