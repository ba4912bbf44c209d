import { useCallback, useEffect, useRef, useState } from 'react';
import { PreferencesController, type PreferenceKey, type Preferences, type PreferencesState } from './preferences';

export { flushPreferences, preferenceDefaults } from './preferences';

export interface UsePreferences extends PreferencesState {
  update: <K extends PreferenceKey>(key: K, value: Preferences[K]) => Promise<void>;
}

/** The shared front-end settings of settings.json, followed live across windows. */
export function usePreferences(): UsePreferences {
  const controller = useRef<PreferencesController | null>(null);
  const [state, setState] = useState<PreferencesState>(() => new PreferencesController(() => {}).current);

  useEffect(() => {
    const active = new PreferencesController(setState);
    controller.current = active;
    void active.start();
    return () => {
      active.stop();
      if (controller.current === active) controller.current = null;
    };
  }, []);

  const update = useCallback(<K extends PreferenceKey>(key: K, value: Preferences[K]) => {
    return controller.current?.update(key, value) ?? Promise.resolve();
  }, []);

  return { ...state, update };
}
