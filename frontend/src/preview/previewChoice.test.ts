import { describe, expect, test } from 'vitest';
import { choosePreview, editorKindOf, type PreviewSituation } from './previewChoice';

const base: PreviewSituation = {
  os: 'linux',
  recordCount: 1,
  selectedFormat: 'mp4',
  compare: false,
  target: 'webm',
  resultsShown: false,
  settingsChanged: false,
  converting: false,
  saved: false,
};

describe('which preview the main window shows', () => {
  test.each([
    ['a single MP4', {}, { editor: true, outputPanel: false }],
    ['a single EML', { selectedFormat: 'eml', target: 'pdf' }, { editor: false, outputPanel: true }],
    ['a single PDF', { selectedFormat: 'pdf', target: 'docx' }, { editor: true, outputPanel: false }],
    ['two MP4s', { recordCount: 2 }, { editor: false, outputPanel: false }],
    ['two MP4s compared', { recordCount: 2, compare: true }, { editor: true, outputPanel: false }],
    ['two EMLs compared', { recordCount: 2, compare: true, selectedFormat: 'eml' }, { editor: false, outputPanel: false }],
    ['an MP4 before the system is known', { os: null }, { editor: false, outputPanel: true }],
    ['an MP4 on macOS', { os: 'macos' }, { editor: false, outputPanel: true }],
    ['no files', { recordCount: 0 }, { editor: false, outputPanel: false }],
  ])('%s', (_name, change, expected) => {
    expect(choosePreview({ ...base, ...change })).toMatchObject(expected);
  });

  test.each([
    ['cbz', 'document'],
    ['ICS', 'document'],
    ['gif', 'image'],
    ['rm', 'video'],
    ['eml', null],
    ['epub', null],
    [undefined, null],
  ])('%s is an editor kind %s', (format, kind) => expect(editorKindOf(format)).toBe(kind));
});

describe('layout attributes', () => {
  test.each([
    ['an editor with a target', {}, ['true', 'true', 'false', 'false']],
    ['one file without a target', { selectedFormat: 'eml', target: undefined }, ['false', 'false', 'false', 'false']],
    ['two files', { recordCount: 2 }, ['false', 'false', 'false', 'false']],
    ['a saved result', { resultsShown: true, saved: true }, ['true', 'true', 'true', 'true']],
    ['a result whose settings changed since', { resultsShown: true, settingsChanged: true, saved: true }, ['true', 'true', 'false', 'false']],
    ['a result while converting again', { resultsShown: true, converting: true }, ['true', 'true', 'false', 'false']],
  ])('%s', (_name, change, [show, portable, result, saved]) => {
    const { attributes } = choosePreview({ ...base, ...change });
    expect(attributes).toEqual({
      'data-show-output-preview': show,
      'data-native-preview': 'false',
      'data-portable-preview': portable,
      'data-has-result': result,
      'data-result-saved': saved,
    });
  });
});
