import { describe, expect, it } from 'vitest';
import { collectTexts, missingTexts, readLiteral, readTables, textsInSource } from '../../scripts/collect-texts.mjs';
import { translatedLanguages } from './tables';

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const placeholders = (text: string) => [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();

describe('translation tables', () => {
  const texts = collectTexts();
  const tables = readTables();

  it('exist for every language but English', () => {
    expect(Object.keys(tables).sort()).toEqual([...translatedLanguages].sort());
  });

  it.each([...translatedLanguages])('%s has every text the sources show', (code) => {
    expect(missingTexts(texts.keys(), tables[code] ?? {})).toEqual([]);
  });

  it.each([...translatedLanguages])('%s keeps the placeholders of every text', (code) => {
    const table = tables[code] ?? {};
    const broken = Object.entries(table).filter(
      ([source, translation]) => typeof translation !== 'string' || placeholders(source).join() !== placeholders(translation).join(),
    );
    expect(broken).toEqual([]);
  });
});

describe('text collection', () => {
  it('finds literal texts of t, tr, textKey and TranslatedText only', () => {
    const source = [
      "t('Plain')",
      'tr("Double {x}")',
      "ctx.t('Member call')",
      "textKey('Marked')",
      '<TranslatedText source="From component" />',
      "<TranslatedText values={v} source={'Braced'} />",
      't(`Template`)',
      't(`Interpolated ${x}`)',
      't(variable)',
      "split('not a text')",
      "format('not either')",
    ].join('\n');
    expect(textsInSource(source)).toEqual(['Plain', 'Double {x}', 'Member call', 'Marked', 'Template', 'From component', 'Braced']);
  });

  it.each([
    ["'Couldn\\u2019t save'", 'Couldn’t save'],
    ["'It\\'s'", "It's"],
    ['"Line\\nbreak"', 'Line\nbreak'],
    ["'Ellipsis…'", 'Ellipsis…'],
    ["'\\u{1F600}'", '😀'],
  ])('decodes %s', (literal, value) => {
    expect(readLiteral(literal, 0)).toBe(value);
  });
});
