import { describe, expect, it } from 'vitest';
import { targetFormat } from '../../../catalogue/targetFormat';
import {
  adaptToPandocVersion,
  markdownOutputFormat,
  normalizePandocArgs,
  parsePandocVersion,
  pandocMediaStrategy,
  takeMarkdownSyntax,
} from './options';

describe('Pandoc options', () => {
  it('gives single-dash long options their second dash and drops unknown ones', () => {
    const log: string[] = [];
    expect(normalizePandocArgs(['-toc', '-s', '--wrap=none', '--shell-escape=1', '--toc-depth', '2', '--bogus'], (l) => log.push(l))).toEqual([
      '--toc',
      '-s',
      '--wrap=none',
      '--toc-depth',
      '2',
    ]);
    expect(log).toContain('Filtered out incompatible argument for pandoc: --shell-escape=1');
  });

  it.each([
    [[], undefined, 'gfm-raw_html'],
    [['--markdown_syntax', 'html'], 'html', 'markdown'],
    [['--markdown_syntax=standard'], 'standard', 'gfm-raw_html'],
  ])('markdown syntax %j', (args, syntax, format) => {
    const taken = takeMarkdownSyntax(args);
    expect(taken).toEqual({ args: [], syntax });
    expect(markdownOutputFormat(taken.syntax)).toBe(format);
  });

  it('refuses a markdown syntax without a value or with another one', () => {
    expect(() => takeMarkdownSyntax(['--markdown_syntax', '--toc'])).toThrow('Invalid Markdown syntax setting.');
    expect(() => markdownOutputFormat('fancy')).toThrow('Invalid Markdown syntax setting.');
  });

  it('sorts targets into media strategies', () => {
    expect(['html', 'md', 'rst', 'docx', 'pdf'].map((target) => pandocMediaStrategy(targetFormat(target)))).toEqual([
      'embed',
      'sidecar',
      'sidecar',
      'native',
      'native',
    ]);
  });

  it('chooses what an older Pandoc understands', () => {
    const args = ['in.docx', '--standalone', '--embed-resources', '--split-level=1', '--split-level', '2', '-o', 'out'];
    const v217 = parsePandocVersion('pandoc 2.17.1.1\nCompiled with pandoc-types 1.22.1');
    expect(v217).toEqual({ major: 2, minor: 17 });
    expect(adaptToPandocVersion(args, v217)).toEqual(['in.docx', '--standalone', '--self-contained', '-o', 'out']);
    expect(adaptToPandocVersion(args, { major: 2, minor: 19 })).toEqual(['in.docx', '--standalone', '--embed-resources', '-o', 'out']);
    expect(adaptToPandocVersion(args, { major: 3, minor: 1 })).toEqual(args);
    expect(adaptToPandocVersion(args, undefined)).toEqual(args);
  });
});
