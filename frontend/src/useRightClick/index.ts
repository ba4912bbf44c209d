export * from './menuDescription';
export * from './rightClickHealth';
export { useMenuLabels } from './useMenuLabels';
export { ShellMenuLanguage } from './ShellMenuLanguage';
export { ShellMenuWatcher } from './ShellMenuWatcher';
export { useShellMenuStatus, type ShellMenuStatusState } from './useShellMenuStatus';
export * from './menuPreview';
export * from './menuVisibility';
