import { describe, expect, it } from 'vitest';
import { allowedToolOptions, filteredTools } from './allowLists';
import { filterToolArgs, isAllowedToolOption } from './allowListsFilter';

function run(args: readonly unknown[] | null | undefined, tool: string) {
  const log: string[] = [];
  const kept = filterToolArgs(args, tool, (line) => log.push(line));
  return { kept, log };
}

const everyName = [...new Set(filteredTools.flatMap((tool) => [...allowedToolOptions[tool]]))];

describe('allow-lists', () => {
  it('hold the options of each tool', () => {
    const sizes = Object.fromEntries(filteredTools.map((tool) => [tool, allowedToolOptions[tool].size]));
    expect(sizes).toEqual({ ffmpeg: 88, imagemagick: 69, pandoc: 114, libreoffice: 8, afconvert: 50 });
  });

  describe.each(filteredTools)('%s', (tool) => {
    const allowed = allowedToolOptions[tool];

    it('keeps every allowed option with its value, silently', () => {
      for (const name of allowed) {
        expect(run([`-${name}`, 'x'], tool)).toEqual({ kept: [`-${name}`, 'x'], log: [] });
        const inline = run([`--${name}=x`], tool).kept;
        expect(inline).toEqual([tool === 'ffmpeg' ? `-${name}` : `--${name}`, 'x']);
        expect(isAllowedToolOption(name, tool)).toBe(true);
        expect(isAllowedToolOption(`-${name}`, tool)).toBe(true);
      }
    });

    it("drops every other tool's options with their values, and says so", () => {
      for (const name of everyName.filter((other) => !allowed.has(other))) {
        expect(run([`-${name}`, 'x', '-y'], tool).log[0]).toBe(`Filtered out incompatible argument for ${tool}: -${name} x`);
        expect(run([`-${name}`, 'x'], tool).kept).toEqual([]);
        expect(isAllowedToolOption(name, tool)).toBe(false);
      }
    });
  });
});

describe('filterToolArgs', () => {
  it.each([
    // The examples every route depends on.
    ['ffmpeg', ['--vf', 'scale=640:-1', '-quality', '90'], ['-vf', 'scale=640:-1'], ['Filtered out incompatible argument for ffmpeg: -quality 90']],
    ['ffmpeg', ['-b:a:0=128k'], ['-b:a:0', '128k'], []],
    ['ffmpeg', ['-map', '-0:s'], ['-map', '-0:s'], []],
    ['ffmpeg', ['-map', '-an'], ['-map', '-an'], []],
    ['ffmpeg', ['-ss', '-5', '-itsoffset', '-0.25'], ['-ss', '-5', '-itsoffset', '-0.25'], []],
    ['imagemagick', ['-crf', '23', '-resize', '50%'], ['-resize', '50%'], ['Filtered out incompatible argument for imagemagick: -crf 23']],
    ['pandoc', ['--toc', '--shell-escape'], ['--toc'], ['Filtered out incompatible argument for pandoc: --shell-escape']],
    [
      'libreoffice',
      ['--headless', '--convert-to', 'pdf', '--accept=socket'],
      ['--headless', '--convert-to', 'pdf'],
      ['Filtered out incompatible argument for libreoffice: --accept=socket'],
    ],
    // Stream specifiers pass for FFmpeg only, and only in their two forms.
    ['ffmpeg', ['-c:v:1', 'libx264', '-metadata:s:0', 'language=eng'], ['-c:v:1', 'libx264', '-metadata:s:0', 'language=eng'], []],
    ['ffmpeg', ['-b:a:q', '1'], [], ['Filtered out incompatible argument for ffmpeg: -b:a:q 1']],
    ['ffmpeg', ['-c:v:1:2', 'x', '-c:v:1:2:3', 'y'], ['-c:v:1:2', 'x'], ['Filtered out incompatible argument for ffmpeg: -c:v:1:2:3 y']],
    ['imagemagick', ['-resize:0', '50%'], [], ['Filtered out incompatible argument for imagemagick: -resize:0 50%']],
  ])('%s with %j keeps %j', (tool, args, kept, log) => {
    expect(run(args, tool)).toEqual({ kept, log });
  });

  it.each([
    // An option hidden in a value stays one argument: nothing here ever reaches a shell.
    ['ffmpeg', ['-vf=scale=2:2 -shell-escape'], ['-vf', 'scale=2:2 -shell-escape'], []],
    ['ffmpeg', ['-metadata', 'title=a -i /etc/passwd'], ['-metadata', 'title=a -i /etc/passwd'], []],
    ['pandoc', ['-V', '--shell-escape'], ['-V'], ['Filtered out incompatible argument for pandoc: --shell-escape']],
    ['pandoc', ['--pdf-engine-opt=-shell-escape'], ['--pdf-engine-opt', '-shell-escape'], []],
    // A dash-value option takes a dash value only when FFmpeg would not read it as an option.
    ['ffmpeg', ['-map', '-filter_complex', 'null'], ['-map', '-filter_complex', 'null'], []],
    ['ffmpeg', ['-map', '-dump_attachment:t'], ['-map', '-dump_attachment:t'], []],
    ['ffmpeg', ['-vf', '-dump_attachment:t', 'x'], ['-vf'], ['Filtered out incompatible argument for ffmpeg: -dump_attachment:t x']],
    // A rejected option takes its value along, but never an option or its inline value.
    ['ffmpeg', ['-quality', '-5'], [], ['Filtered out incompatible argument for ffmpeg: -quality -5']],
    ['ffmpeg', ['-quality', '-crf', '20'], ['-crf', '20'], ['Filtered out incompatible argument for ffmpeg: -quality']],
    [
      'ffmpeg',
      ['-quality=90', '80'],
      ['80'],
      ['Filtered out incompatible argument for ffmpeg: -quality=90', 'Warning: Encountered standalone value "80" without a flag - including it'],
    ],
    [
      'ffmpeg',
      ['-vfx', 'a', '-', 'b', '--', 'c'],
      [],
      [
        'Filtered out incompatible argument for ffmpeg: -vfx a',
        'Filtered out incompatible argument for ffmpeg: - b',
        'Filtered out incompatible argument for ffmpeg: -- c',
      ],
    ],
    ['ffmpeg', ['---vf', 'null'], ['-vf', 'null'], []],
    ['pandoc', ['---toc'], ['---toc'], []],
    [
      'ffmpeg',
      ['-toString', '-constructor'],
      [],
      ['Filtered out incompatible argument for ffmpeg: -toString', 'Filtered out incompatible argument for ffmpeg: -constructor'],
    ],
  ])('%s with %j keeps %j', (tool, args, kept, log) => {
    expect(run(args, tool)).toEqual({ kept, log });
  });

  it('takes non-text entries as values and keeps stray values with a warning', () => {
    expect(run(['-crf', 23, '-quality', 90, 5, 'input.mp4'], 'ffmpeg')).toEqual({
      kept: ['-crf', 23, 5, 'input.mp4'],
      log: [
        'Filtered out incompatible argument for ffmpeg: -quality 90',
        'Warning: Encountered standalone value "5" without a flag - including it',
        'Warning: Encountered standalone value "input.mp4" without a flag - including it',
      ],
    });
  });

  it('leaves the arguments of a tool without a list alone', () => {
    const args = ['-resampleHeightWidthMax', '800'];
    const { kept, log } = run(args, 'sips');
    expect(kept).toEqual(args);
    expect(kept).not.toBe(args);
    expect(log).toEqual(['Warning: Unknown tool "sips" - no argument filtering applied']);
    expect(run(['-x'], 'constructor').log).toEqual(['Warning: Unknown tool "constructor" - no argument filtering applied']);
    expect(run(['-x'], 'magick').log).toEqual(['Warning: Unknown tool "magick" - no argument filtering applied']);
  });

  it('answers an empty list for no arguments, without a word', () => {
    expect(run([], 'sips')).toEqual({ kept: [], log: [] });
    expect(run(undefined, 'ffmpeg')).toEqual({ kept: [], log: [] });
    expect(run(null, 'pandoc')).toEqual({ kept: [], log: [] });
  });
});

describe('isAllowedToolOption', () => {
  it.each([
    ['b:a:0', 'ffmpeg', true],
    ['-c:v:1', 'ffmpeg', true],
    ['metadata:s:0', 'ffmpeg', true],
    ['map:V', 'ffmpeg', true],
    ['--vf', 'ffmpeg', true],
    ['crf=18', 'ffmpeg', true],
    ['quality', 'ffmpeg', false],
    ['b:a:0', 'imagemagick', false],
    ['resize', 'sips', false],
    ['', 'ffmpeg', false],
  ])('%s for %s: %s', (name, tool, allowed) => {
    expect(isAllowedToolOption(name, tool)).toBe(allowed);
  });
});
