import { PlaceholderScreen } from './PlaceholderScreen';
import { textKey } from './ThemeChanger/translate';

export default function LogApp() {
  return <PlaceholderScreen screen="LogApp" title={textKey('Log')} />;
}
