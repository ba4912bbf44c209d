// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { FileRecord } from '../files/pathFiles';
import { LanguageProvider } from '../ThemeChanger';
import { mountScreen, settle, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { FileDropZone } from './FileDropZone';

let screen: MountedScreen;

beforeEach(() => {
  stubColorScheme();
  URL.createObjectURL = vi.fn((blob: Blob) => `blob:${(blob as File).name}`);
  URL.revokeObjectURL = vi.fn();
  screen = mountScreen();
});

afterEach(async () => {
  await screen.unmount();
});

const svg = (name: string, text: string) => new File([text], name, { type: 'image/svg+xml' }) as FileRecord;

it('shows a thumbnail of an SVG in memory only when it declares no entities', async () => {
  const plain = svg('plain.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>');
  const laughs = svg(
    'laughs.svg',
    '<!DOCTYPE svg [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;">]><svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>',
  );
  await act(async () =>
    screen.root.render(
      <LanguageProvider>
        <FileDropZone records={[plain, laughs]} disabled={false} onFilesSelected={() => {}} onRemove={() => {}} />
      </LanguageProvider>,
    ),
  );
  await settle(3);
  const shown = [...screen.container.querySelectorAll('img')].map((img) => img.getAttribute('src'));
  expect(shown).toEqual(['blob:plain.svg']);
});
