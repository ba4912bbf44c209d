import { useMemo } from 'react';
import { useLanguage } from '../ThemeChanger';
import { MENU_LABEL_TEXTS, type MenuLabels } from './menuDescription';

/** The menu's labels in the screen's language. */
export function useMenuLabels(): MenuLabels {
  const { t } = useLanguage();
  return useMemo(() => Object.fromEntries(Object.entries(MENU_LABEL_TEXTS).map(([key, source]) => [key, t(source)])) as unknown as MenuLabels, [t]);
}
