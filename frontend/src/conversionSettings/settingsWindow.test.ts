import { describe, expect, test, vi } from 'vitest';
import { translate } from '../i18n/translate';
import { actionForSelection, SettingsSender, settingsWindowTitle, type SettingsAction } from './settingsWindow';

const english = (text: string, values?: Record<string, string | number>) => translate('en', text, values) as string;

test.each([
  [['png'], 'jpg', 1, 'Settings for PNG to JPG'],
  [['png', 'png'], 'jpg', 2, 'Settings for PNG files to JPG'],
  [['PNG', 'gif'], 'pdf', 2, 'Settings for images to PDF'],
  [['mp4', 'gif'], 'webm', 2, 'Settings for videos to WEBM'],
  [['png', 'mp3'], 'mp4', 2, 'Settings for mixed files to MP4'],
  [['png'], undefined, 1, 'Settings'],
  [[], 'png', 0, 'Settings'],
])('title of %j to %s', (inputFormats, outputFormat, fileCount, title) => {
  expect(settingsWindowTitle({ inputFormats, outputFormat, fileCount }, english)).toBe(title);
});

test.each([
  [{ context: 'a', kind: 'setting', key: 'crf', value: 20 }, 'a', true],
  [{ context: 'old', kind: 'clear' }, 'a', false],
  [{ context: 'a', kind: 'reboot' }, 'a', false],
  [null, 'a', false],
  [{ context: 'a', kind: 'clear' }, undefined, false],
])('action %j for selection %s', (action, context, kept) => {
  expect(actionForSelection(action, context) !== null).toBe(kept);
});

describe('the settings window sender', () => {
  const make = (send: (a: SettingsAction) => Promise<unknown>) => {
    const order: string[] = [];
    const syncError = vi.fn();
    const sender = new SettingsSender({
      send: async (a) => {
        order.push(`send ${a.kind}`);
        return send(a);
      },
      flushPreferences: async () => void order.push('preferences'),
      flushLanguage: async () => void order.push('language'),
      closeWindow: async () => void order.push('close'),
      onSyncError: syncError,
    });
    return { sender, order, syncError };
  };

  test('closing waits for an edit still on its way', async () => {
    let release!: () => void;
    const { sender, order } = make(() => new Promise<void>((r) => (release = () => (order.push('sent'), r()))));
    void sender.send({ context: 'a', kind: 'clear' });
    const closed = sender.close();
    await Promise.resolve();
    expect(order).toEqual(['send clear']);
    release();
    expect(await closed).toBe(true);
    expect(order).toEqual(['send clear', 'sent', 'preferences', 'language', 'close']);
  });

  test('a failed edit shows the sync error yet does not keep the window from closing', async () => {
    const { sender, order, syncError } = make(() => Promise.reject(new Error('The converter is closed')));
    await sender.send({ context: 'a', kind: 'install' });
    expect(syncError).toHaveBeenLastCalledWith(true);
    expect(await sender.close()).toBe(true);
    expect(order.at(-1)).toBe('close');
  });
});
