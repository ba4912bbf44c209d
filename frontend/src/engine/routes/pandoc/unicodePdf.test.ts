import { describe, expect, it } from 'vitest';
import { cannotSetCharacters, choosesOwnEngine, latexFailureDetail, runsLuaTex, unicodeEngineArgs } from './unicodePdf';

// What Pandoc 2.17 reports when pdflatex stops at a character (a real run, shortened).
const STOPPED = [
  'Error producing PDF.',
  '! LaTeX Error: Unicode character ➝ (U+279D)',
  '               not set up for use with LaTeX.',
  '',
  'See the LaTeX manual or LaTeX Companion for explanation.',
  'Type  H <return>  for immediate help.',
  ' ...',
  '',
  'l.1450 ...nt paths through them. Each \\texttt{➝}',
].join('\n');

describe('a PDF that pdflatex cannot set', () => {
  it.each([
    [STOPPED, true],
    ['! Package inputenc Error: Unicode char ✔ (U+2714)\n(inputenc)                not set up for use with LaTeX.', true],
    ['Error producing PDF.\n! Undefined control sequence.\nl.3 \\foo', false],
    ['pdflatex not found. Please select a different --pdf-engine or install pdflatex', false],
  ])('%#: %j', (message, expected) => {
    expect(cannotSetCharacters(message)).toBe(expected);
  });

  it('names the error and the line it stopped at, not only the context', () => {
    expect(latexFailureDetail(STOPPED)).toBe(
      'Error producing PDF.\n! LaTeX Error: Unicode character ➝ (U+279D) not set up for use with LaTeX.\nl.1450 ...nt paths through them. Each \\texttt{➝}',
    );
    expect(latexFailureDetail('Could not find data file x')).toBe('Could not find data file x');
  });

  it.each([
    [[], false, false],
    [['--pdf-engine=pdflatex'], false, false],
    [['--pdf-engine', '/usr/bin/lualatex'], true, true],
    [['--pdf-engine=xelatex'], true, false],
  ])('engine of %j: own %s, LuaTeX %s', (args, own, lua) => {
    expect(choosesOwnEngine(args)).toBe(own);
    expect(runsLuaTex(args)).toBe(lua);
  });

  it('runs LuaLaTeX with the header and the filter, the output last', () => {
    expect(unicodeEngineArgs(['in.md', '-f', 'markdown', '--pdf-engine', 'pdflatex', '--toc', '-o', 'out.pdf'], '/t/h.tex', '/t/f.lua')).toEqual([
      'in.md',
      '-f',
      'markdown',
      '--toc',
      '--pdf-engine=lualatex',
      '--lua-filter=/t/f.lua',
      '--include-in-header=/t/h.tex',
      '-o',
      'out.pdf',
    ]);
  });
});
