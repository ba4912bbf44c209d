import { LanguageProvider, ThemeChanger } from './ThemeChanger';
import { ConverterView } from './main-window/ConverterView';

/** The converter's window (`main`). */
export default function App() {
  return (
    <LanguageProvider>
      <ConverterView />
      <ThemeChanger hidden />
    </LanguageProvider>
  );
}
