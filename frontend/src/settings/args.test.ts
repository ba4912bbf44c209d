import { describe, expect, it } from 'vitest';
import { formatArgumentText, parseArgumentText } from './argumentText';
import { applySettingToArgs, mergeArgs, removeArg } from './args';

describe('applySettingToArgs', () => {
  it.each([
    ['webp compression 0', [], 'compression', 0, 'webp', ['-q:v', '100', '-quality', '100', '-lossless', '1']],
    ['png compression 50', [], 'compression', 50, 'png', ['-quality', '55', '-compression_level', '5']],
    ['jpg compression 60', ['-q:v', '3'], 'compression', 60, 'jpg', ['-q:v', '19', '-quality', '40', '-compression_level', '5']],
    ['gif has no quality', [], 'compression', 60, 'gif', ['-q:v', '19', '-compression_level', '5']],
    ['avif compression', ['-crf', '10'], 'compression', 50, 'avif', ['-crf', '32', '-b:v', '0', '-quality', '50']],
    ['vf_scale replaces -vf', ['-vf', 'fps=10', '-r', '5'], 'vf_scale', '640', '', ['-r', '5', '-vf', 'scale=640:-1']],
    ['vf_scale 0 leaves no -vf', ['-vf', 'fps=10'], 'vf_scale', '0', '', []],
    ['b:v removes the size group', ['-crf', '23', '-video_size_percent', '50', '-lossless', '1'], 'b:v', 2500, '', ['-b:v', '2500k']],
    ['video_size_percent drops two-pass', ['-two_pass', '-b:v', '1000k'], 'video_size_percent', '40', '', ['-video_size_percent', '40']],
    ['crf drops lossless x265', ['-x265-params', 'lossless=1'], 'crf', '', '', []],
    ['aspect decimal', [], 'aspect', '2.35:1', '', ['-aspect', '2.35']],
    ['aspect whole', [], 'aspect', '16:9', '', ['-aspect', '16:9']],
    ['metadata', [], 'metadata', 'title=A', '', ['--metadata=title=A']],
    ['track-changes accept', ['-track-changes', 'all'], 'track-changes', 'accept', '', []],
    ['flag true', [], 'two_pass', true, '', ['-two_pass']],
    ['flag false', ['-an'], 'an', false, '', []],
    ['custom value', [], 'pix_fmt', { custom: 'nv16' }, '', ['-pix_fmt', 'nv16']],
    ['b:a removes q:a', ['-q:a', '2'], 'b:a', '192', '', ['-b:a', '192k']],
    ['q:a removes b:a', ['-b:a', '192k'], 'q:a', '2', '', ['-q:a', '2']],
    ['lossless', [], 'lossless', true, '', ['-lossless', '1']],
    ['lossless off', ['-lossless', '1'], 'lossless', false, '', ['-lossless', '0']],
    ['lossless empty', ['-lossless', '1'], 'lossless', '', '', []],
    ['background custom', ['-background', 'white'], 'background_custom', '#123456', '', ['-background', '#123456']],
    ['ss 0 keeps the one zero ss', ['-ss', '0', '-frames:v', '1'], 'ss', '0', '', ['-ss', '0', '-frames:v', '1']],
    ['ss 0 removes a real start', ['-ss', '5'], 'ss', '00:00:00', '', []],
    ['t replaces', ['-t', '3'], 't', '00:00:10', '', ['-t', '00:00:10']],
    ['pcm codec drops bitrate for wav', ['-b:a', '192k'], 'acodec', 'pcm_s16le', 'wav', ['-acodec', 'pcm_s16le']],
    ['mp3 keeps a bitrate in range', ['-b:a', '192k'], 'ar', '44100', 'mp3', ['-b:a', '192k', '-ar', '44100']],
    ['mp3 drops a rate it cannot hold', ['-ar', '96000'], 'acodec', 'libmp3lame', 'mp3', ['-acodec', 'libmp3lame']],
  ] as const)('%s', (_name, args, key, value, outputFormat, expected) => {
    expect(applySettingToArgs(args as unknown as string[], key, value as never, { outputFormat })).toEqual(expected);
  });

  it('adds or removes the frame update with the frame count', () => {
    expect(applySettingToArgs(['-frames:v', '1'], 'ss', '2', { ensureFrameUpdate: true })).toEqual(['-frames:v', '1', '-ss', '2', '-update', '1']);
    expect(applySettingToArgs(['-update', '1'], 'ss', '2', { ensureFrameUpdate: true })).toEqual(['-ss', '2']);
  });
});

describe('removeArg', () => {
  it('removes dashed, joined and valued forms but not the next option', () => {
    expect(removeArg(['-metadata', 'x', '--metadata=y', '-c:v', 'copy'], 'metadata')).toEqual(['-c:v', 'copy']);
    expect(removeArg(['-itsoffset', '-2', '-y'], 'itsoffset')).toEqual(['-y']);
    expect(removeArg(['-an', 'out.mp4'], 'an')).toEqual(['out.mp4']);
    expect(removeArg(['-crf', '-an'], 'crf')).toEqual(['-an']);
  });
});

describe('mergeArgs', () => {
  it('lets the user list win key by key, with the size group as one key', () => {
    expect(mergeArgs(['-frames:v', '1', '-update', '1'], ['-frames:v', '3'])).toEqual(['-update', '1', '-frames:v', '3']);
    expect(mergeArgs(['-crf', '23', '-b:v', '5000k', '-two_pass', '-r', '15'], ['-video_size_percent', '50'])).toEqual([
      '-r',
      '15',
      '-video_size_percent',
      '50',
    ]);
    expect(mergeArgs(['-crf', '23', '-two_pass'], ['-b:v', '1000k'])).toEqual(['-two_pass', '-b:v', '1000k']);
    expect(mergeArgs(['--metadata=title=A', '-s', '640x480'], ['--metadata=title=B'])).toEqual(['-s', '640x480', '--metadata=title=B']);
  });
});

describe('argument text', () => {
  it('splits on blanks and groups quotes', () => {
    expect(parseArgumentText('-metadata "title=A B" -c:v libx264')).toEqual(['-metadata', 'title=A B', '-c:v', 'libx264']);
    expect(parseArgumentText(` -a '' "x\\"y\\\\z\\n"   'it"s'`)).toEqual(['-a', '', 'x"y\\z\n', 'it"s']);
    expect(parseArgumentText('   ')).toEqual([]);
  });

  it.each([[['-vf', 'scale=640:-1']], [['-metadata', 'title=A B', '', "it's", 'say "hi"', 'back\\slash', 'tab\there', 'line\nbreak']]])(
    'round-trips %j',
    (args) => {
      expect(parseArgumentText(formatArgumentText(args))).toEqual(args);
    },
  );

  it('writes quoted forms only where needed', () => {
    expect(formatArgumentText(['-vf', 'a b', ''])).toBe('-vf "a b" ""');
  });
});
