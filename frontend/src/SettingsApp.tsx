import { LanguageProvider } from './ThemeChanger';
import { SettingsPanel } from './settingsWindow/SettingsPanel';

// The settings window: the converter's mirrored conversion settings and the application
// preferences.
export default function SettingsApp() {
  return (
    <LanguageProvider>
      <main data-screen="SettingsApp" className="min-h-dvh bg-base-100 text-base-content">
        <SettingsPanel />
      </main>
    </LanguageProvider>
  );
}
