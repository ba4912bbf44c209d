import { CallChain } from '../shell/chain';
import { call, insideShell, type Unlisten } from '../shell/invoke';
import { LANGUAGE_STORE, StoreHandle } from '../shell/store';
import { normalizePreference, resolveLanguage, type LanguageCode, type LanguagePreference } from './languages';

export const LANGUAGE_STORAGE_KEY = 'vextrel.language';

export interface LanguageState {
  preference: LanguagePreference;
  deviceLanguages: string[];
  locale: LanguageCode;
  ready: boolean;
  saveError: boolean;
}

function browserLanguages(): string[] {
  const nav = globalThis.navigator;
  if (!nav) return [];
  if (nav.languages && nav.languages.length > 0) return [...nav.languages];
  return nav.language ? [nav.language] : [];
}

function readLocal(): string | null {
  try {
    return globalThis.localStorage?.getItem(LANGUAGE_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function writeLocal(value: string): boolean {
  try {
    globalThis.localStorage.setItem(LANGUAGE_STORAGE_KEY, value);
    return true;
  } catch {
    return false;
  }
}

/**
 * The language state of one screen, apart from React: where the preference comes from
 * (local storage, then language.json), how other windows' choices reach it (the "storage"
 * event and the store's change event) and how a choice is stored.
 */
export class LanguageController {
  private state: LanguageState;
  private changes = 0;
  private gone = false;
  private systemLocale: string | null = null;
  private readonly chain = new CallChain();
  private readonly stops: Unlisten[] = [];
  private store: StoreHandle | null = null;
  private readonly localDecided: boolean;

  constructor(
    private readonly hostLocale: string | undefined,
    private readonly onState: (state: LanguageState) => void,
  ) {
    const deviceLanguages = browserLanguages();
    // Local storage is read at once, so that the first paint is already in the chosen language.
    const local = readLocal();
    this.localDecided = local !== null && (local === 'system' || normalizePreference(local) !== 'system');
    const preference = this.localDecided ? normalizePreference(local) : 'system';
    this.state = {
      preference,
      deviceLanguages,
      locale: resolveLanguage(preference, hostLocale, deviceLanguages),
      ready: false,
      saveError: false,
    };
  }

  get current(): LanguageState {
    return this.state;
  }

  start(): void {
    const localDecided = this.localDecided;

    const onStorage = (event: StorageEvent) => {
      if (event.key !== LANGUAGE_STORAGE_KEY) return;
      this.changes += 1;
      this.patch({ preference: normalizePreference(event.newValue ?? 'system') });
    };
    const onLanguageChange = () => this.patch({ deviceLanguages: this.deviceLanguages() });
    globalThis.addEventListener?.('storage', onStorage);
    globalThis.addEventListener?.('languagechange', onLanguageChange);
    this.stops.push(() => {
      globalThis.removeEventListener?.('storage', onStorage);
      globalThis.removeEventListener?.('languagechange', onLanguageChange);
    });

    if (insideShell()) {
      call('plugin:os|locale', {}).then(
        (locale) => {
          this.systemLocale = typeof locale === 'string' && locale !== '' ? locale : null;
          this.patch({ deviceLanguages: this.deviceLanguages() });
        },
        () => undefined,
      );
      void this.loadStore(localDecided);
    }
    this.patch({ ready: true });
  }

  stop(): void {
    this.gone = true;
    for (const stop of this.stops.splice(0)) stop();
  }

  /** Sets and stores the preference; other windows follow through storage and store events. */
  choose(value: unknown): void {
    const preference = normalizePreference(value);
    this.changes += 1;
    this.patch({ preference, saveError: false });
    const stored = writeLocal(preference);
    if (!insideShell()) {
      if (!stored) this.patch({ saveError: true });
      return;
    }
    const store = this.languageStore();
    void this.chain
      .append(async () => {
        await store.set('preference', preference);
        await store.save();
      })
      .catch(() => {
        if (!stored) this.patch({ saveError: true });
      });
  }

  /** Settles when the pending store writes have. */
  flush(): Promise<void> {
    return this.chain.flush();
  }

  private async loadStore(localDecided: boolean): Promise<void> {
    const store = this.languageStore();
    const before = this.changes;
    try {
      const stop = await store.onKeyChange('preference', (value) => {
        this.changes += 1;
        this.patch({ preference: normalizePreference(value ?? 'system') });
      });
      if (this.gone) {
        stop();
        return;
      }
      this.stops.push(stop);
      const value = await store.get('preference');
      if (this.gone || localDecided || this.changes !== before || value === undefined || value === null) return;
      this.patch({ preference: normalizePreference(value) });
    } catch {
      // The store is one source among several; the others decide.
    }
  }

  private languageStore(): StoreHandle {
    this.store ??= new StoreHandle(LANGUAGE_STORE, { autoSave: false });
    return this.store;
  }

  private deviceLanguages(): string[] {
    const list = browserLanguages();
    return this.systemLocale ? [this.systemLocale, ...list] : list;
  }

  private patch(part: Partial<LanguageState>): void {
    if (this.gone) return;
    const next = { ...this.state, ...part };
    next.locale = resolveLanguage(next.preference, this.hostLocale, next.deviceLanguages);
    this.state = next;
    this.onState(next);
  }
}
