import { beforeAll, describe, expect, it } from 'vitest';
import { loadTable } from '../i18n/tables';
import { textKey, translate } from '../i18n/translate';
import { EngineError } from './errors';
import { failureSentence, isGenericFailure } from './failureSentences';

beforeAll(() => loadTable('de'));

const FFMPEG = textKey('FFmpeg conversion failed: {message}');
const PANDOC = textKey('Pandoc conversion failed: {detail}');
const MAGICK = textKey('ImageMagick conversion failed: {message}');
const STEP = textKey('Multi-step conversion failed at step {step}: {message}');
// A route's prefix round a lower failure, which the route keeps as the cause.
const wrapped = (source: string, text: string, cause: unknown = text) =>
  new EngineError(source, { [source.includes('{detail}') ? 'detail' : 'message']: text }, cause);

const english = (error: unknown, name: string, target?: string) => translate('en', failureSentence(error, { name, ...(target ? { target } : {}) }));

describe('what a failed file is told with', () => {
  const longName = `${'a'.repeat(251)}.mp4`;
  // The failures as the routes raise them, with the tools' and readers' own words, and the sentence.
  it.each([
    [
      'a damaged video',
      wrapped(
        FFMPEG,
        'ffmpeg exited with code 1: [mov,mp4,m4a,3gp,3g2,mj2] Format mov,mp4,m4a,3gp,3g2,mj2 detected only with low score of 1, misdetection possible!\n[mov,mp4,m4a,3gp,3g2,mj2] moov atom not found\n/tmp/vextrel-0/in-3f2a.mp4: Invalid data found when processing input',
      ),
      'broken.mp4',
      'broken.mp4 is damaged, or it is not a video.',
    ],
    [
      'a damaged sound',
      wrapped(
        FFMPEG,
        'ffmpeg exited with code 1: [mp3] Format mp3 detected only with low score of 1, misdetection possible!\n[mp3] Failed to read frame size: Could not seek to 4023.\nbroken.mp3: Invalid argument',
      ),
      'broken.mp3',
      'broken.mp3 is damaged, or it is not a sound recording.',
    ],
    [
      'a damaged HEIC, with the private path in the tool’s words',
      wrapped(
        MAGICK,
        "magick exited with code 1: magick: Invalid input: No 'ftyp' box `/tmp/vextrel-0/vxl-8c1d.heic' @ error/heic.c/ReadHEICImage/248.",
      ),
      'photo.heic',
      'photo.heic is damaged, or it is not a picture.',
    ],
    [
      'a damaged SVG',
      'Failed to parse SVG /tmp/vextrel-0/staged-77/drawing.svg: XML parse error: Error domain 1 code 5 on line 3 column 1 of data: Extra content at the end of the document',
      'drawing.svg',
      'drawing.svg is damaged, or it is not a picture.',
    ],
    [
      'a picture pdf-lib cannot embed',
      new EngineError(textKey('Image to PDF conversion failed: {message}'), { message: 'Length out of range of buffer' }),
      'scan.png',
      'scan.png is damaged, or it is not a picture.',
    ],
    ['a comic with a page that is no PNG', 'The input is not a PNG file!', 'story.cbz', 'A page in story.cbz is damaged.'],
    [
      'a password-protected PDF',
      new EngineError(textKey('PDF to Word conversion failed: {message}'), { message: 'No password given' }),
      'secret.pdf',
      'secret.pdf is protected by a password.',
    ],
    [
      'a text that is not UTF-8',
      wrapped(PANDOC, "Cannot decode byte '\\xf2': Data.Text.Internal.Encoding.streamDecodeUtf8With: Invalid UTF-8 stream"),
      'latin.md',
      'latin.md is not UTF-8 text.',
    ],
    [
      'LaTeX reading a file outside its folder',
      wrapped(PANDOC, 'Error producing PDF.\n! Emergency stop. <*> \\input{/etc/passwd} Type X to quit or <RETURN> to proceed'),
      'paper.tex',
      'paper.tex asks TeX to read a file outside its folder, which is not allowed.',
    ],
    [
      'LaTeX with an error',
      wrapped(PANDOC, 'Error producing PDF.\n! Undefined control sequence.\nl.12 \\foo'),
      'paper.tex',
      'The LaTeX in paper.tex has an error, so no PDF could be made.',
    ],
    [
      'Pandoc saying nothing at all',
      wrapped(PANDOC, '', 'pandoc exited with code 64: '),
      'notes.md',
      'notes.md could not be converted. The log has the details.',
    ],
    [
      'a file gone since the drop',
      wrapped(FFMPEG, 'ffmpeg exited with code 1: /home/u/Pictures/vanishing.jpg: No such file or directory'),
      'vanishing.jpg',
      'vanishing.jpg is no longer there. It may have been moved or deleted.',
    ],
    // The folder the native side names is most often the private temporary one.
    [
      'a full disk',
      wrapped(FFMPEG, 'ffmpeg failed: not enough space in /tmp/vextrel-0'),
      'long.mov',
      'There is not enough free disk space to convert long.mov.',
    ],
    [
      'a sound whose format was guessed, failing at its encoder',
      wrapped(
        FFMPEG,
        "ffmpeg exited with code 1: [mp3] Format mp3 detected only with low score of 25, misdetection possible!\nUnknown encoder 'libfdk_aac'",
      ),
      'talk.mp3',
      'talk.mp3 could not be converted. The log has the details.',
    ],
    [
      'a tool’s words that say nothing the user can act on',
      wrapped(FFMPEG, 'ffmpeg exited with code 1: Error while opening encoder for output stream #0:0'),
      'clip.mp4',
      'clip.mp4 could not be converted. The log has the details.',
    ],
  ])('%s', (_, error, name, sentence) => {
    expect(english(error, name)).toBe(sentence);
  });

  it('says that an output name past the file system’s limit is too long, not that it is out of scope', () => {
    const refusal = 'Converted file or destination is outside the permitted scope';
    expect(english(wrapped(FFMPEG, refusal), longName, 'webm')).toBe(
      `The name of ${longName} is too long for its converted file. Rename it shorter and try again.`,
    );
    // The same refusal of a name that fits is not about the name.
    expect(english(wrapped(FFMPEG, refusal), 'short.mp4', 'webm')).toBe('short.mp4 could not be converted. The log has the details.');
  });

  it('blames the file only for the first step of a multi-step path', () => {
    const inner = wrapped(FFMPEG, 'ffmpeg exited with code 1: /tmp/vextrel-0/step-1.wav: Invalid data found when processing input');
    expect(english(new EngineError(STEP, { step: 1, message: inner.message }, inner), 'talk.mp4')).toBe('talk.mp4 is damaged, or it is not a video.');
    expect(english(new EngineError(STEP, { step: 2, message: inner.message }, inner), 'talk.mp4')).toBe(
      'talk.mp4 could not be converted. The log has the details.',
    );
  });

  it('keeps a sentence of ours inside a route’s prefix, and names the file when the sentence does not', () => {
    const own = new EngineError(textKey('Keep at least one section before saving'));
    expect(english(new EngineError(FFMPEG, { message: own.message }, own), 'clip.mp4')).toBe('clip.mp4: Keep at least one section before saving');
    // A plain error whose text is one of ours, as a route throws it.
    const plain = new Error(textKey('Choose a valid trim range'));
    expect(english(new EngineError(FFMPEG, { message: plain.message }, plain), 'clip.mp4')).toBe('clip.mp4: Choose a valid trim range');
    // A sentence that names the file already stands alone, and a native refusal is known by its words.
    const budget = 'bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.';
    expect(english(wrapped(MAGICK, budget), 'bomb.png')).toBe(budget);
  });

  it('is translated with its values, tool words and all', () => {
    const error = wrapped(FFMPEG, 'ffmpeg exited with code 1: moov atom not found');
    expect(translate('de', failureSentence(error, { name: 'broken.mp4' }))).not.toMatch(/moov|ffmpeg/);
    expect(translate('de', failureSentence(error, { name: 'broken.mp4' }))).toContain('broken.mp4');
  });

  it('tells the sentence that only says the file failed from one that says why', () => {
    expect(isGenericFailure(failureSentence('something odd', { name: 'a.png' }))).toBe(true);
    expect(isGenericFailure(failureSentence('moov atom not found', { name: 'a.mp4' }))).toBe(false);
  });
});
