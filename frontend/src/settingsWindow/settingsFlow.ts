// The settings window's own state as plain data: the failures it shows, whether the update check
// is opening, and the arguments text while it is edited. `panelShown` derives which groups of the
// mirrored conversion settings show.
import type { SettingsEdit, SettingsWindowData } from '../conversionSettings/settingsWindow';
import { panelView } from '../conversionSettings/fields';
import { settingCategoryFor } from '../settings/category';

export interface SettingsWindowState {
  /** An edit or the closing could not reach the converter. */
  syncError: boolean;
  /** A setup window (window sizes, right-click menu) would not open. */
  setupError: boolean;
  /** The update window is being opened. */
  checking: boolean;
  /** The arguments text as typed; it follows the converter's until it is edited. */
  argsText: string;
}

export const initialSettingsWindow: SettingsWindowState = { syncError: false, setupError: false, checking: false, argsText: '' };

export type SettingsWindowAction =
  | { type: 'synced'; failed: boolean }
  | { type: 'setupOpening' }
  | { type: 'setupFailed' }
  | { type: 'checking'; on: boolean }
  | { type: 'argsText'; text: string };

export function settingsWindowFlow(state: SettingsWindowState, action: SettingsWindowAction): SettingsWindowState {
  switch (action.type) {
    case 'synced':
      return { ...state, syncError: action.failed };
    case 'setupOpening':
      return { ...state, setupError: false };
    case 'setupFailed':
      return { ...state, setupError: true };
    case 'checking':
      return { ...state, checking: action.on };
    case 'argsText':
      return { ...state, argsText: action.text };
  }
}

/** The mirrored settings as the panel shows them: the fields, and which of the groups show. */
export function panelShown(snapshot: SettingsWindowData | null) {
  const props = snapshot?.props;
  const category =
    props?.inputFormat && props.outputFormat ? settingCategoryFor(props.inputFormat.toLowerCase(), props.outputFormat.toLowerCase()) : undefined;
  const view = panelView(snapshot, category);
  return {
    view,
    conversion: !!view.heading && view.conversion.length > 0,
    /** The advanced fields and the arguments need a target format. */
    advanced: !!props?.outputFormat,
  };
}

/** Leaving the arguments field sends the text only when it differs from the converter's. */
export function argumentsEdit(text: string, snapshot: SettingsWindowData): SettingsEdit | null {
  return text !== snapshot.argsString ? { kind: 'arguments', value: text } : null;
}
