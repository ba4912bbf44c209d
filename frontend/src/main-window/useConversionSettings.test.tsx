// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { mountScreen, type MountedScreen } from '../testing/mountScreen';
import { afterEach, beforeEach, expect, test } from 'vitest';
import type { ExternalEdit } from '../conversionSettings/externalEdit';
import { useConversionSettings } from './useConversionSettings';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let mounted: MountedScreen;
let current: ReturnType<typeof useConversionSettings>;

beforeEach(() => {
  mounted = mountScreen();
  ({ root } = mounted);
});

afterEach(async () => {
  await mounted.unmount();
});

function Probe({ externalEdit }: { externalEdit: ExternalEdit | null }) {
  current = useConversionSettings({ inputFormats: ['mp4'], fileCount: 1, target: 'mp4', t: (text) => text, onInstall: () => {}, externalEdit });
  return null;
}

const render = (externalEdit: ExternalEdit | null) => act(async () => root.render(<Probe externalEdit={externalEdit} />));

test('an editor’s edit is adopted once per id, so later field edits stand', async () => {
  await render(null);
  await render({ id: 'one', args: ['-crf', '30'] });
  expect(current.args).toEqual(['-crf', '30']);
  expect(current.editor.settings.crf).toBe('30');

  await act(async () => current.edit('crf', 20));
  // The converter re-renders with the same edit (a new object, the same id).
  await render({ id: 'one', args: ['-crf', '30'] });
  expect(current.editor.settings.crf).toBe(20);
  expect(current.args).toEqual(['-crf', '20']);

  // The same list as a new edit is adopted again.
  await render({ id: 'two', args: ['-crf', '30'] });
  expect(current.editor.settings.crf).toBe('30');
});
