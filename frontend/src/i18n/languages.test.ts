import { describe, expect, it } from 'vitest';
import { normalizeLanguage, normalizePreference, resolveLanguage, supportedLanguages } from './languages';

describe('normalizeLanguage', () => {
  it.each([
    ['de-AT', 'de'],
    ['EN_us', 'en'],
    ['  fr-CA  ', 'fr'],
    ['ja_JP.UTF-8', 'ja'],
    ['zh-TW', 'zh-Hant'],
    ['zh_HK', 'zh-Hant'],
    ['zh-MO', 'zh-Hant'],
    ['zh', 'zh-Hans'],
    ['zh-CN', 'zh-Hans'],
    ['zh-Hant-CN', 'zh-Hant'],
    ['zh-Hans-TW', 'zh-Hans'],
    ['pt-PT', 'pt-BR'],
    ['pt', 'pt-BR'],
    ['pt-br', 'pt-BR'],
    ['zh-hant', 'zh-Hant'],
    ['ko-KR', 'ko'],
    ['sv-SE', undefined],
    ['', undefined],
    ['system', undefined],
    [42, undefined],
    [null, undefined],
    [{ value: 'de' }, undefined],
  ])('%j gives %j', (tag, expected) => {
    expect(normalizeLanguage(tag)).toBe(expected);
  });

  it('maps every code of the selector to itself', () => {
    for (const { code } of supportedLanguages) expect(normalizeLanguage(code)).toBe(code);
  });
});

describe('normalizePreference', () => {
  it.each([
    ['system', 'system'],
    ['de-CH', 'de'],
    ['sv', 'system'],
    [undefined, 'system'],
    [{ value: 'fr' }, 'system'],
  ])('%j gives %j', (value, expected) => {
    expect(normalizePreference(value)).toBe(expected);
  });
});

describe('resolveLanguage', () => {
  it.each([
    ['system', undefined, ['zh_TW'], 'zh-Hant'],
    ['system', undefined, ['pt-PT'], 'pt-BR'],
    ['system', undefined, ['sv-SE'], 'en'],
    ['system', undefined, ['sv-SE', 'it-IT'], 'it'],
    ['system', undefined, [], 'en'],
    ['system', 'ko', ['de'], 'ko'],
    ['fr', 'ko', ['de'], 'fr'],
  ] as const)('preference %s, host %s, device %j gives %s', (preference, host, device, expected) => {
    expect(resolveLanguage(preference, host, device)).toBe(expected);
  });
});
