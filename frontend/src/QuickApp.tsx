import { PlaceholderScreen } from './PlaceholderScreen';
import { textKey } from './i18n/translate';

export default function QuickApp() {
  return <PlaceholderScreen screen="QuickApp" title={textKey('Quick convert')} />;
}
