// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { LanguageProvider } from '../ThemeChanger';
import { mountScreen, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { FormatPicker } from './FormatPicker';

let mounted: MountedScreen;
beforeEach(() => {
  stubColorScheme();
  mounted = mountScreen();
});
afterEach(() => mounted.unmount());

describe('FormatPicker', () => {
  it('shows a split name and a via hint as separate words', async () => {
    const groups = [
      { label: 'Doc', options: [{ value: 'jats_archiving', label: 'JATS ARCHIVING' }] },
      { label: '{category} (Multi-step)', category: 'Audio', options: [{ value: 'mp3', label: 'MP3', via: 'WAV → MP3' }] },
    ];
    await act(async () =>
      mounted.root.render(
        <LanguageProvider>
          <FormatPicker groups={groups} value={null} mixed={false} disabled={false} onChange={() => undefined} />
        </LanguageProvider>,
      ),
    );
    await act(async () => mounted.container.querySelector<HTMLInputElement>('[data-testid="format-picker"]')!.focus());
    const texts = [...mounted.container.querySelectorAll('[role="option"]')].map((option) => option.textContent);
    expect(texts).toEqual(['JATS ARCHIVING', 'MP3 (via WAV → MP3)']);
  });
});
