import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { UtilityWindow } from './UtilityWindow';

function Body() {
  const { t } = useLanguage();
  return (
    <>
      <h1>{t('Right-click menu')}</h1>
      <p>{t('This window is not ready yet.')}</p>
    </>
  );
}

export default function RightClickApp() {
  return (
    <LanguageProvider>
      <UtilityWindow data-screen="RightClickApp">
        <Body />
      </UtilityWindow>
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
