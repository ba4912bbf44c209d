import { CallChain } from '../shell/chain';
import { call, insideShell, type Unlisten } from '../shell/invoke';
import { LANGUAGE_STORE, StoreHandle } from '../shell/store';
import { normalizePreference, resolveLanguage, type LanguageCode, type LanguagePreference } from './languages';
import { loadTable, tableSettled } from './tables';

export const LANGUAGE_STORAGE_KEY = 'vextrel.language';

export interface LanguageState {
  preference: LanguagePreference;
  deviceLanguages: string[];
  /** The language the screen shows: the one its sources decide, once its table is loaded. */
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

/** Whether local storage holds a choice of its own (a language or "system"), not just junk. */
function localChoice(): LanguagePreference | null {
  const local = readLocal();
  if (local === null) return null;
  return local === 'system' || normalizePreference(local) !== 'system' ? normalizePreference(local) : null;
}

/**
 * The language a screen starts in, from what it can read at once (local storage, the host's
 * locale, the browser's languages): the table the page loads before it paints.
 */
export function startingLanguage(hostLocale?: string): LanguageCode {
  return resolveLanguage(localChoice() ?? 'system', hostLocale, browserLanguages());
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
  /** The language whose table is on its way, to be shown when it is in. */
  private awaited: LanguageCode | null = null;

  constructor(
    private readonly hostLocale: string | undefined,
    private readonly onState: (state: LanguageState) => void,
  ) {
    const deviceLanguages = browserLanguages();
    // Local storage is read at once, so that the first paint is already in the chosen language
    // (whose table the page loaded before it painted; any other shows from start()).
    const local = localChoice();
    this.localDecided = local !== null;
    const preference = local ?? 'system';
    const wanted = resolveLanguage(preference, hostLocale, deviceLanguages);
    this.state = {
      preference,
      deviceLanguages,
      locale: tableSettled(wanted) ? wanted : 'en',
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
    next.locale = this.shown(resolveLanguage(next.preference, this.hostLocale, next.deviceLanguages));
    this.state = next;
    this.onState(next);
  }

  /**
   * The language to show for the one wanted: it, once its table is in; until then the one shown
   * so far, so that no screen (nor the right-click menu it registers) passes through English.
   */
  private shown(wanted: LanguageCode): LanguageCode {
    if (tableSettled(wanted)) {
      this.awaited = null;
      return wanted;
    }
    if (this.awaited !== wanted) {
      this.awaited = wanted;
      void loadTable(wanted).then(() => {
        if (this.awaited !== wanted) return;
        this.awaited = null;
        this.patch({});
      });
    }
    return this.state.locale;
  }
}
