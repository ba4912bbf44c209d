import { PlaceholderScreen } from './PlaceholderScreen';
import { textKey } from './ThemeChanger/translate';

/** The converter's window (`main`), until its screen is built. */
export default function App() {
  return <PlaceholderScreen screen="App" title={textKey('Converter')} />;
}
