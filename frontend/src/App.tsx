import { LanguageProvider, ThemeChanger } from './ThemeChanger';
import { ConverterView } from './main-window/ConverterView';
import { ShellMenuWatcher } from './useRightClick';

/** The converter's window (`main`): it also keeps the right-click menu registered. */
export default function App() {
  return (
    <LanguageProvider>
      <ConverterView />
      <ShellMenuWatcher />
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
