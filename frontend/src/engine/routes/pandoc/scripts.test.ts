import { describe, expect, it } from 'vitest';
import { scriptArgs, scriptsHeader, scriptsOf } from './scripts';

describe('scriptsOf', () => {
  it.each([
    ['Plain words, Greek αβγ, marks ✔ → and emoji 🚀', []],
    ['مرحبا and שלום', ['arabic', 'hebrew']],
    ['你好，世界', ['chinese']],
    ['日本語のテキスト', ['japanese']],
    ['한국어 텍스트 and 漢字', ['chinese', 'korean']],
    ['an ideograph beyond the basic plane 𠀀', ['chinese']],
  ])('%s', (text, scripts) => {
    expect(scriptsOf(text)).toEqual(scripts);
  });
});

describe('scriptArgs', () => {
  const run = ['in.md', '-f', 'markdown', '--pdf-engine=lualatex', '--lua-filter=/t/raw.lua', '--include-in-header=/t/h.tex'];
  it.each([
    [[], [...run, '--variable=lang:en']],
    [
      ['-V', 'lang=ar'],
      [...run, '-V', 'lang=ar'],
    ],
    [['--metadata=lang:he'], [...run, '--metadata=lang:he']],
  ])('after the raw-TeX filter, English main unless %j', (user, expected) => {
    const args = [...run, ...user, '-o', '/t/out.pdf'];
    const out = scriptArgs(args, '/t/raw.lua', '/t/rtl.lua');
    expect(out.slice(0, 5)).toEqual(run.slice(0, 5));
    expect(out[5]).toBe('--lua-filter=/t/rtl.lua');
    expect(out.filter((a) => a !== '--lua-filter=/t/rtl.lua')).toEqual([...expected, '-o', '/t/out.pdf']);
  });
});

it('scriptsHeader keeps each script’s font in a macro of its own', () => {
  const header = scriptsHeader(['arabic', 'chinese']);
  expect(header).toContain('\\vxlscript{arabic}{Renderer=HarfBuzz,\\vxlfontoptionsarabic RawFeature={fallback=vxlfallback}}{\\vxlfontarabic}');
  expect(header).toContain('\\vxlscript{chinese}{\\vxlfontoptionschinese RawFeature={fallback=vxlfallback}}{\\vxlfontchinese}');
  // TeX reads the Lua first: nothing in it that TeX would take as its own.
  for (const [, lua] of header.matchAll(/\\directlua\{([\s\S]*?)\n\}/g)) expect(lua).not.toMatch(/[%#~$\\]/);
});
