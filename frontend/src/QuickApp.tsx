import { PlaceholderScreen } from './PlaceholderScreen';
import { textKey } from './ThemeChanger/translate';

export default function QuickApp() {
  return <PlaceholderScreen screen="QuickApp" title={textKey('Quick convert')} />;
}
