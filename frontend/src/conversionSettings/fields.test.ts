import { expect, test } from 'vitest';
import { panelView } from './fields';
import type { SettingsWindowData, SourceMetadata } from './settingsWindow';

function window(inputFormat: string, outputFormat: string, argsString = '', sourceMetadata: SourceMetadata[] = []): SettingsWindowData {
  return {
    context: 'c',
    props: { fileType: '', inputFormat, inputFormats: [inputFormat], outputFormat, cropSettings: null, trimSettings: null, sourceMetadata },
    settings: {},
    argsString,
    windowTitle: '',
  };
}

const positionOf = (data: SettingsWindowData, key: string) => {
  const fields = panelView(data, undefined);
  return [...fields.conversion, ...fields.advanced].find((f) => f.definition.key === key)?.position;
};

test.each([
  ['PNG’s compression shows the effort default as a percentage', window('cr2', 'png'), 'compression', 78],
  ['a typed value wins', window('cr2', 'png', '-compression 40'), 'compression', 40],
  ['the CRF default', window('mp4', 'mp4'), 'crf', 23],
  ['explicit lossless sits at the minimum', window('mp4', 'mp4', '-c:v libx265 -x265-params lossless=1'), 'crf', 0],
  ['a VP8 CRF shows the level a run without a rate uses', window('mp4', 'webm', '-c:v libvpx'), 'crf', 32],
  [
    'the source’s frame rate before the default',
    window('mp4', 'mkv', '', [{ codec: 'h264', values: { 'c:v': 'libx264', r: '25' }, encoderPixels: null }]),
    'r',
    25,
  ],
])('%s', (_, data, key, position) => {
  expect(positionOf(data, key)).toBe(position);
});
