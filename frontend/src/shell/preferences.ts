import type { Json } from './api';
import { CallChain } from './chain';
import { errorText, insideShell, type Unlisten } from './invoke';
import { getDefaultMaxInMemoryFileSizeMB } from './memoryLimit';
import { readSetting, SETTING_RULES, type SettingKey, type SettingValueOf } from './settingsSchema';
import { SETTINGS_STORE, StoreHandle, wrapSetting } from './store';

/** The front-end settings this layer tracks, with their defaults. */
export const preferenceDefaults = {
  default_export_location: SETTING_RULES.default_export_location.fallback as string,
  use_last_opened_location: SETTING_RULES.use_last_opened_location.fallback as boolean,
  auto_save_on_convert: SETTING_RULES.auto_save_on_convert.fallback as boolean,
  max_concurrent_tasks: SETTING_RULES.max_concurrent_tasks.fallback as number,
  max_in_memory_file_size_mb: SETTING_RULES.max_in_memory_file_size_mb.fallback as number,
  theme: SETTING_RULES.theme.fallback as string | null,
};

export type Preferences = typeof preferenceDefaults;
export type PreferenceKey = keyof Preferences;

const PREFERENCE_KEYS = Object.keys(preferenceDefaults) as PreferenceKey[];

export interface PreferencesState {
  values: Preferences;
  ready: boolean;
  error: boolean;
  memoryDefault: number;
}

// One chain for the whole page: every window's preference writes reach the store in the order
// the user made them, and the settings window can wait for them before it closes.
let preferenceChain = new CallChain();
let settingsHandle: StoreHandle | null = null;

/** The page's handle on settings.json. */
export function settingsStore(): StoreHandle {
  settingsHandle ??= new StoreHandle(SETTINGS_STORE);
  return settingsHandle;
}

/** One setting as settings.json holds it, checked against its control (`readSetting`). */
export async function readStoredSetting<K extends SettingKey>(key: K, fallback?: SettingValueOf<K>): Promise<SettingValueOf<K>> {
  return readSetting(key, await settingsStore().get(key), fallback);
}

/** Settles when every preference write made so far has settled. */
export function flushPreferences(): Promise<void> {
  return preferenceChain.flush();
}

export function resetPreferencesForTests(): void {
  preferenceChain = new CallChain();
  settingsHandle = null;
}

/**
 * The logic behind `usePreferences`, apart from React: loads the six keys, follows their
 * changes from any window, and writes updates through the page-wide chain. A change
 * notification or an update that arrives while a key's first read is in flight wins over
 * that read's answer.
 */
export class PreferencesController {
  private state: PreferencesState;
  private readonly counters = new Map<PreferenceKey, number>();
  private gone = false;
  private unlisten: Unlisten | null = null;

  constructor(private readonly onState: (state: PreferencesState) => void) {
    this.state = { values: { ...preferenceDefaults }, ready: !insideShell(), error: false, memoryDefault: 100 };
  }

  get current(): PreferencesState {
    return this.state;
  }

  async start(): Promise<void> {
    const memoryDefault = await getDefaultMaxInMemoryFileSizeMB();
    if (this.gone) return;
    this.patch({ memoryDefault });
    if (!insideShell()) {
      this.setValue('max_in_memory_file_size_mb', memoryDefault);
      return;
    }
    const store = settingsStore();
    try {
      const stop = await store.onChange((key, value) => {
        if (!isPreferenceKey(key)) return;
        this.bump(key);
        this.setValue(key, this.checked(key, value));
      });
      if (this.gone) {
        stop();
        return;
      }
      this.unlisten = stop;
      await Promise.all(
        PREFERENCE_KEYS.map(async (key) => {
          const before = this.counter(key);
          const stored = await store.get(key);
          if (this.gone || this.counter(key) !== before) return;
          this.setValue(key, this.checked(key, stored));
        }),
      );
      if (!this.gone) this.patch({ ready: true });
    } catch (error) {
      if (this.gone) return;
      console.error('Could not load preferences:', error);
      this.patch({ error: true });
    }
  }

  stop(): void {
    this.gone = true;
    this.unlisten?.();
    this.unlisten = null;
  }

  /** Sets the value at once, then stores {value} and saves, in the page-wide order. */
  update<K extends PreferenceKey>(key: K, value: Preferences[K]): Promise<void> {
    this.bump(key);
    this.setValue(key, value);
    this.patch({ error: false });
    if (!insideShell()) return Promise.resolve();
    const store = settingsStore();
    return preferenceChain
      .append(async () => {
        await store.set(key, wrapSetting(value as Json));
        await store.save();
      })
      .catch((error) => {
        console.error('Could not save preference:', errorText(error));
        if (!this.gone) this.patch({ error: true });
      });
  }

  /** The stored value when it fits the key's control, else the key's default. */
  private checked<K extends PreferenceKey>(key: K, stored: Json | undefined): Preferences[K] {
    const fallback = key === 'max_in_memory_file_size_mb' ? this.state.memoryDefault : preferenceDefaults[key];
    return readSetting(key, stored, fallback as never) as unknown as Preferences[K];
  }

  private counter(key: PreferenceKey): number {
    return this.counters.get(key) ?? 0;
  }

  private bump(key: PreferenceKey): void {
    this.counters.set(key, this.counter(key) + 1);
  }

  private setValue<K extends PreferenceKey>(key: K, value: Preferences[K]): void {
    if (this.gone) return;
    this.state = { ...this.state, values: { ...this.state.values, [key]: value } };
    this.onState(this.state);
  }

  private patch(part: Partial<PreferencesState>): void {
    if (this.gone) return;
    this.state = { ...this.state, ...part };
    this.onState(this.state);
  }
}

function isPreferenceKey(key: string): key is PreferenceKey {
  return Object.prototype.hasOwnProperty.call(preferenceDefaults, key);
}
