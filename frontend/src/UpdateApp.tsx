import { LanguageProvider, ThemeChanger, useLanguage } from './ThemeChanger';
import { UtilityWindow } from './UtilityWindow';

function Body() {
  const { t } = useLanguage();
  return (
    <>
      <h1>{t('Software update')}</h1>
      <p>{t('This window is not ready yet.')}</p>
    </>
  );
}

export default function UpdateApp() {
  return (
    <LanguageProvider>
      <UtilityWindow data-screen="UpdateApp">
        <Body />
      </UtilityWindow>
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
