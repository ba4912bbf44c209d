import { useEffect, useRef, useState } from 'react';
import { useLanguage } from './ThemeChanger';
import { textKey } from './i18n/translate';
import { followShell } from './shell/useShellEvent';
import {
  followMenuVisibility,
  loadShellMenu,
  MENU_ACTION_LABEL,
  MENU_ACTIONS,
  normalizeMenuVisibility,
  previewFormats,
  previewRows,
  readMenuVisibility,
  saveMenuVisibility,
  useMenuLabels,
  type MenuAction,
  type MenuVisibility,
  type ShellMenuDescription,
} from './useRightClick';

const T = {
  title: textKey('Right-click menu'),
  showInMenu: textKey('Show in the menu'),
  loadFailed: textKey('Couldn’t load menu preferences.'),
  saveFailed: textKey('Couldn’t update the right-click menu. Please try again.'),
  preview: textKey('Right-click menu preview'),
  nothingShown: textKey('No menu actions selected'),
  previewNote: textKey('Preview · Available actions depend on the selected file.'),
};

// Which actions the file manager's right-click menu offers, with a replica of that menu.
export function RightClickMenuSettings({ title = T.title }: { title?: string }) {
  const { t } = useLanguage();
  const labels = useMenuLabels();
  const [visibility, setVisibility] = useState<MenuVisibility>(() => normalizeMenuVisibility(undefined));
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [previewMenu, setPreviewMenu] = useState<ShellMenuDescription | null>(null);
  const [submenuOpen, setSubmenuOpen] = useState(false);
  // A change seen from any window (or made here) is newer than the first read's answer.
  const changes = useRef(0);

  useEffect(() => {
    let gone = false;
    const apply = (next: MenuVisibility) => {
      changes.current += 1;
      setVisibility(next);
      setLoaded(true);
    };
    // Its failure is said below, where the first read waits for it.
    const following = Promise.resolve().then(() => followMenuVisibility((next) => !gone && apply(next)));
    const stop = followShell(following);
    void (async () => {
      try {
        await following;
        if (gone) return;
        const before = changes.current;
        const stored = await readMenuVisibility();
        if (gone || changes.current !== before) return;
        setVisibility(stored);
        setLoaded(true);
      } catch (failure) {
        console.error('Could not load the right-click menu preferences:', failure);
        if (!gone) setError(T.loadFailed);
      }
    })();
    return () => {
      gone = true;
      stop();
    };
  }, []);

  useEffect(() => {
    let gone = false;
    loadShellMenu(labels, true).then(
      (menu) => !gone && setPreviewMenu(menu),
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, [labels]);

  const toggle = async (action: MenuAction, shown: boolean) => {
    const next = { ...visibility, [action]: shown };
    changes.current += 1;
    setVisibility(next);
    setSaving(true);
    setError(null);
    try {
      await saveMenuVisibility(next, labels);
    } catch (failure) {
      console.error('Could not update the right-click menu:', failure);
      setError(T.saveFailed);
    } finally {
      setSaving(false);
    }
  };

  const rows = previewRows(visibility, labels);
  const formats = previewFormats(previewMenu);

  return (
    <section className="flex flex-col gap-2" data-settings-group="right-click-menu">
      <h2 className="font-semibold">{t(title)}</h2>
      <div className="flex flex-wrap items-start gap-4">
        <fieldset className="flex flex-col gap-1" disabled={!loaded || saving}>
          <legend className="mb-1 text-sm opacity-80">{t(T.showInMenu)}</legend>
          {MENU_ACTIONS.map((action) => (
            <label key={action} className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                className="checkbox checkbox-sm"
                data-menu-action={action}
                checked={visibility[action]}
                onChange={(event) => void toggle(action, event.target.checked)}
              />
              {labels[MENU_ACTION_LABEL[action]]}
            </label>
          ))}
        </fieldset>
        <div className="flex flex-col gap-1">
          <div
            role="group"
            aria-label={t(T.preview)}
            className="relative w-52 rounded-md border border-base-300 bg-base-100 py-1 text-sm shadow-md"
            onMouseLeave={() => setSubmenuOpen(false)}
          >
            {rows.length === 0 && <p className="px-3 py-1 opacity-60">{t(T.nothingShown)}</p>}
            {rows.map((row) => (
              <div
                key={row.action}
                role="menuitem"
                className="flex items-center gap-2 px-3 py-1 hover:bg-base-200"
                onMouseEnter={() => setSubmenuOpen(row.action === 'convert')}
              >
                <img src="/app-icon.png" alt="" width={16} height={16} />
                <span className="flex-1">{row.label}</span>
                {row.action === 'convert' && <span aria-hidden="true">›</span>}
              </div>
            ))}
            {submenuOpen && visibility.convert && (
              <div role="menu" className="absolute left-full top-0 ml-1 w-40 rounded-md border border-base-300 bg-base-100 py-1 shadow-md">
                {formats.map((format) => (
                  <div key={format} role="menuitem" className="px-3 py-1">
                    {format}
                  </div>
                ))}
                <hr className="my-1 border-base-300" />
                <div role="menuitem" className="px-3 py-1">
                  {labels.open}
                </div>
              </div>
            )}
          </div>
          <p className="text-xs opacity-60">{t(T.previewNote)}</p>
        </div>
      </div>
      {error && (
        <p role="alert" className="text-sm text-error">
          {t(error)}
        </p>
      )}
    </section>
  );
}
