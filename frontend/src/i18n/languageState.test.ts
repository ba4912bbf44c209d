// @vitest-environment jsdom
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fake';
import { scaled } from '../testing/timeScale';
import { LANGUAGE_STORAGE_KEY, LanguageController, type LanguageState } from './languageState';
import { loadTable, translatedLanguages } from './tables';

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

function start(hostLocale?: string) {
  const states: LanguageState[] = [];
  const controller = new LanguageController(hostLocale, (s) => states.push(s));
  controller.start();
  return { controller, last: () => states.at(-1) ?? controller.current };
}

function otherWindowSetsLocal(value: string | null) {
  window.dispatchEvent(new StorageEvent('storage', { key: LANGUAGE_STORAGE_KEY, newValue: value }));
}

beforeEach(() => localStorage.clear());

// Where the language comes from, with every table in: the loading on demand is tested below.
beforeAll(() => Promise.all(translatedLanguages.map(loadTable)));

describe('language outside the shell', () => {
  it('takes the local choice before anything is wired, so the first paint is in it', () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'fr-CA');
    expect(new LanguageController(undefined, () => {}).current).toMatchObject({ preference: 'fr', locale: 'fr', ready: false });
  });

  it('is ready at once and follows the browser languages', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['sv-SE', 'ko-KR']);
    const { last } = start();
    expect(last()).toMatchObject({ ready: true, preference: 'system', locale: 'ko' });
    vi.restoreAllMocks();
  });

  it('reports a choice that could be stored nowhere', () => {
    const { controller, last } = start();
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    controller.choose('it');
    expect(last()).toMatchObject({ preference: 'it', locale: 'it', saveError: true });
    setItem.mockRestore();
    controller.choose('de');
    expect(last().saveError).toBe(false);
  });
});

describe('language inside the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell('main').install();
    shell.handle('plugin:os|locale', () => null);
  });
  afterEach(() => shell.uninstall());

  it('lets local storage win at start, then follows language.json changes from other windows', async () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'fr');
    shell.storeSet('language.json', 'preference', 'de');
    const { last } = start();
    await tick();
    expect(last().locale).toBe('fr');
    shell.storeSet('language.json', 'preference', 'ja');
    expect(last().locale).toBe('ja');
    shell.storeSet('language.json', 'preference', undefined);
    expect(last().preference).toBe('system');
  });

  it.each([
    ['an unsupported code', 'sv'],
    ['nothing', null],
  ])('lets language.json decide when local storage holds %s', async (_, local) => {
    if (local !== null) localStorage.setItem(LANGUAGE_STORAGE_KEY, local);
    shell.storeSet('language.json', 'preference', 'de');
    const { last } = start();
    await tick();
    expect(last()).toMatchObject({ preference: 'de', locale: 'de' });
  });

  it('reads a preference wrapped in {value} as system', async () => {
    shell.storeSet('language.json', 'preference', { value: 'de' });
    const { last } = start();
    await tick();
    expect(last().preference).toBe('system');
  });

  it('puts the system locale in front of the browser languages', async () => {
    shell.handle('plugin:os|locale', () => 'zh_TW');
    const { last } = start();
    await tick();
    expect(last().locale).toBe('zh-Hant');
  });

  it('follows another window through the storage event', async () => {
    const { last } = start();
    await tick();
    otherWindowSetsLocal('ko');
    expect(last().locale).toBe('ko');
    otherWindowSetsLocal(null);
    expect(last().preference).toBe('system');
  });

  it('does not let a slow store read overwrite a choice made meanwhile', async () => {
    shell.storeSet('language.json', 'preference', 'de');
    const realGet = shell.handlerOf('plugin:store|get')!;
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    shell.handle('plugin:store|get', async (args) => {
      const answer = realGet(args);
      await gate;
      return answer;
    });
    const { controller, last } = start();
    await tick();
    controller.choose('es');
    release();
    await tick();
    await controller.flush();
    expect(last().preference).toBe('es');
  });

  it('stores a choice as a bare string in language.json and local storage', async () => {
    const { controller, last } = start();
    controller.choose('pt-PT');
    await controller.flush();
    expect(last()).toMatchObject({ preference: 'pt-BR', saveError: false });
    expect(localStorage.getItem(LANGUAGE_STORAGE_KEY)).toBe('pt-BR');
    expect(shell.storeSaved('language.json')).toEqual({ preference: 'pt-BR' });
    expect(shell.commands('plugin:store|load')[0]).toEqual({ path: 'language.json', options: { autoSave: false } });
  });

  it('reports the save error only when neither local storage nor the store took the choice', async () => {
    const { controller, last } = start();
    shell.deny('plugin:store|save');
    controller.choose('fr');
    await controller.flush();
    await tick();
    expect(last().saveError).toBe(false);
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    controller.choose('it');
    await controller.flush();
    await tick();
    expect(last().saveError).toBe(true);
    setItem.mockRestore();
  });

  it('stops listening on stop', async () => {
    const { controller, last } = start();
    await tick();
    controller.stop();
    const before = last();
    otherWindowSetsLocal('ko');
    shell.storeSet('language.json', 'preference', 'ja');
    expect(last()).toBe(before);
    expect(shell.listenerCount('store://change')).toBe(0);
  });
});

describe('a language whose table is not loaded yet', () => {
  // Fresh modules: the tables loaded above stay with the modules imported at the top.
  async function fresh() {
    vi.resetModules();
    const state = await import('./languageState');
    const tables = await import('./tables');
    const { translate } = await import('./translate');
    const states: LanguageState[] = [];
    // Every state shown must have its table in (English has none to wait for).
    const shownWithoutTable: string[] = [];
    const controller = new state.LanguageController(undefined, (s) => {
      states.push(s);
      if (s.locale !== 'en' && !tables.tableOf(s.locale)) shownWithoutTable.push(s.locale);
    });
    const last = () => states.at(-1) ?? controller.current;
    const shows = (locale: string) => vi.waitFor(() => expect(last().locale).toBe(locale), { timeout: scaled(5000), interval: 5 });
    return { ...state, tables, translate, controller, states, last, shows, shownWithoutTable };
  }

  beforeEach(() => vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['en-US']));
  afterEach(() => {
    vi.doUnmock('./locales/de.json');
    vi.restoreAllMocks();
  });
  // The plain suites share their worker's modules: the files after this one must not import the
  // table store of the case above, whose German table "failed" to load.
  afterAll(() => vi.resetModules());

  it('keeps showing the language before until the table is in, and loads no other table', async () => {
    const { controller, tables, translate, last, shows, shownWithoutTable } = await fresh();
    controller.start();
    controller.choose('de');
    expect(last()).toMatchObject({ preference: 'de', locale: 'en' });
    await shows('de');
    expect(translate('de', 'System default')).toBe('Systemstandard');
    expect(shownWithoutTable).toEqual([]);
    expect(translatedLanguages.filter((code) => tables.tableOf(code) !== undefined)).toEqual(['de']);
  });

  it('shows only the last of two quick choices', async () => {
    const { controller, states, shows, shownWithoutTable } = await fresh();
    controller.start();
    controller.choose('de');
    controller.choose('ja');
    await shows('ja');
    expect(states.map((s) => s.locale).filter((locale, i, all) => locale !== all[i - 1])).toEqual(['en', 'ja']);
    expect(shownWithoutTable).toEqual([]);
  });

  it('starts in the stored language when its table was loaded first, as the page does', async () => {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, 'ja');
    const { startingLanguage, tables, LanguageController } = await fresh();
    expect(new LanguageController(undefined, () => {}).current.locale).toBe('en');
    expect(startingLanguage()).toBe('ja');
    await tables.loadTable(startingLanguage());
    expect(new LanguageController(undefined, () => {}).current.locale).toBe('ja');
  });

  it('shows the language with English texts when its table fails to load', async () => {
    vi.doMock('./locales/de.json', () => {
      throw new Error('chunk missing');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { controller, translate, shows } = await fresh();
    controller.start();
    controller.choose('de');
    await shows('de');
    expect(translate('de', 'System default')).toBe('System default');
    expect(error).toHaveBeenCalledOnce();
  });
});
