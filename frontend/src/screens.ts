import type { ComponentType } from 'react';
import type { ScreenName } from './routing';

type ScreenModule = { default: ComponentType };

// Each screen is its own chunk, loaded only by the windows that show it.
export const screenModules: Record<ScreenName, () => Promise<ScreenModule>> = {
  RightClickApp: () => import('./RightClickApp'),
  UpdateApp: () => import('./UpdateApp'),
  QuickApp: () => import('./QuickApp'),
  SetupApp: () => import('./SetupApp'),
  SettingsApp: () => import('./SettingsApp'),
  LogApp: () => import('./LogApp'),
  App: () => import('./App'),
};
