import { PlaceholderScreen } from './PlaceholderScreen';
import { textKey } from './ThemeChanger/translate';

export default function SetupApp() {
  return <PlaceholderScreen screen="SetupApp" title={textKey('Set up Vextrel')} />;
}
