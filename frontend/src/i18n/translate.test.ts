import { createElement, isValidElement, type ReactElement } from 'react';
import { beforeAll, describe, expect, it } from 'vitest';
import { loadTable } from './tables';
import { translate, translateRich } from './translate';

beforeAll(() => Promise.all([loadTable('de'), loadTable('fr'), loadTable('zh-Hans')]));

describe('translate', () => {
  it('looks the exact English text up in the table of the locale', () => {
    expect(translate('de', 'System default')).toBe('Systemstandard');
    expect(translate('de', 'Checking {tools}…', { tools: 'FFmpeg' })).toBe('Prüfe FFmpeg…');
    expect(translate('zh-Hans', 'Checking {tools}…', { tools: 'Pandoc' })).toBe('正在检查 Pandoc…');
    expect(translate('en', 'System default')).toBe('System default');
  });

  it('shows texts without an entry as they are', () => {
    expect(translate('fr', 'The file could not be read')).toBe('The file could not be read');
    expect(translate('fr', 'system default')).toBe('system default');
  });

  it('fills known placeholders and leaves the others visible', () => {
    expect(translate('en', '{a} and {b} and {a}', { a: 1, extra: 'x' })).toBe('1 and {b} and 1');
    expect(translate('en', 'no placeholders', { unused: 'x' })).toBe('no placeholders');
    expect(translate('en', '{toString}', {})).toBe('{toString}');
    expect(translate('en', '{zero}', { zero: 0 })).toBe('0');
  });

  it('accepts a message object and returns non-texts unchanged', () => {
    expect(translate('de', { source: 'Checking {tools}…', values: { tools: 'TeX' } })).toBe('Prüfe TeX…');
    // A message among the values is translated in its turn.
    expect(translate('de', 'Checking {tools}…', { tools: { source: 'System default' } })).toBe('Prüfe Systemstandard…');
    expect(translate('de', 42)).toBe(42);
    expect(translate('de', null)).toBe(null);
  });
});

describe('translateRich', () => {
  it('places elements in the order of the translated text, keyed', () => {
    const link = createElement('a', { href: '#' }, 'FFmpeg');
    const keyed = createElement('b', { key: 'mine' }, 'x');
    const pieces = translateRich('de', 'Checking {tools}…', { tools: link });
    expect(pieces[0]).toBe('Prüfe ');
    expect(isValidElement(pieces[1])).toBe(true);
    expect((pieces[1] as ReactElement).key).toBe('tools-1');
    expect(pieces[2]).toBe('…');
    const more = translateRich('en', '{x}: {unknown} {y}', { x: keyed, y: 'plain' });
    expect((more[0] as ReactElement).key).toBe('mine');
    expect(more.slice(1)).toEqual([': {unknown} ', 'plain']);
  });
});
