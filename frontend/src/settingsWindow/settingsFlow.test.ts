import { describe, expect, it } from 'vitest';
import type { SettingsWindowData } from '../conversionSettings/settingsWindow';
import { argumentsEdit, initialSettingsWindow, panelShown, settingsWindowFlow, type SettingsWindowAction } from './settingsFlow';

function snapshot(inputFormat: string, outputFormat: string, argsString = ''): SettingsWindowData {
  return {
    context: 'c',
    props: {
      fileType: '',
      inputFormat,
      inputFormats: inputFormat ? [inputFormat] : [],
      outputFormat,
      cropSettings: null,
      trimSettings: null,
      sourceMetadata: [],
    },
    settings: {},
    argsString,
    windowTitle: '',
  };
}

describe('the settings window', () => {
  it.each<[string, SettingsWindowData | null, { conversion: boolean; advanced: boolean; toolLabel: string }]>([
    ['before the converter has answered', null, { conversion: false, advanced: false, toolLabel: '' }],
    ['a target without a file', snapshot('', 'mp4'), { conversion: false, advanced: true, toolLabel: '' }],
    ['a video with its target', snapshot('mp4', 'webm'), { conversion: true, advanced: true, toolLabel: 'FFmpeg' }],
    ['formats in capitals name the same tool', snapshot('MP4', 'WEBM'), { conversion: true, advanced: true, toolLabel: 'FFmpeg' }],
    ['an image', snapshot('png', 'jpg'), { conversion: true, advanced: true, toolLabel: 'ImageMagick' }],
    ['a file without a target', snapshot('mp4', ''), { conversion: false, advanced: false, toolLabel: '' }],
  ])('%s', (_, data, expected) => {
    const shown = panelShown(data);
    expect({ conversion: shown.conversion, advanced: shown.advanced, toolLabel: shown.view.toolLabel }).toEqual(expected);
  });

  it.each([
    ['an unchanged text sends nothing', '-crf 20', null],
    ['a changed text is sent', '-crf 30', { kind: 'arguments', value: '-crf 30' }],
    ['a cleared text is sent', '', { kind: 'arguments', value: '' }],
  ])('leaving the arguments: %s', (_, text, expected) => {
    expect(argumentsEdit(text, snapshot('mp4', 'mp4', '-crf 20'))).toEqual(expected);
  });

  it('opening a setup window again clears its last failure, and a sync answer sets or clears its own', () => {
    const run = (...actions: SettingsWindowAction[]) => actions.reduce(settingsWindowFlow, initialSettingsWindow);
    expect(run({ type: 'setupFailed' }, { type: 'setupOpening' }).setupError).toBe(false);
    expect(run({ type: 'setupFailed' }, { type: 'synced', failed: true })).toMatchObject({ setupError: true, syncError: true });
    expect(run({ type: 'synced', failed: true }, { type: 'synced', failed: false }).syncError).toBe(false);
  });
});
