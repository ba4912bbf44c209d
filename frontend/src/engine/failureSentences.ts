// What a failed conversion tells the person who asked for it: one sentence about the file, in
// their words and their language. A tool's own lines ("moov atom not found", a decoder's stack
// of complaints, a private temporary path) stay in the log; here they only pick the sentence.
// The main window's failure alert and status line and the quick window's failure dialog all
// word a failed file through `failureSentence`.
import { formatCategory } from '../catalogue/category';
import { targetFormat } from '../catalogue/targetFormat';
import { isMarkedText, textKey, translate, type Message } from '../i18n/translate';
import { extensionOf } from '../paths/paths';
import { EngineError, failureText } from './errors';
import { nativeSentence } from './nativeSentences';
import { outputFilenameFor } from './outputNames';

export const FAILURE_SENTENCES = {
  damagedVideo: textKey('{name} is damaged, or it is not a video.'),
  damagedAudio: textKey('{name} is damaged, or it is not a sound recording.'),
  damagedPicture: textKey('{name} is damaged, or it is not a picture.'),
  damagedDocument: textKey('{name} is damaged, or it is not a document.'),
  damagedComic: textKey('{name} is damaged, or it is not a comic book.'),
  damagedEmail: textKey('{name} is damaged, or it is not an email.'),
  damagedSubtitles: textKey('{name} is damaged, or it is not a subtitle file.'),
  damagedPage: textKey('A page in {name} is damaged.'),
  password: textKey('{name} is protected by a password.'),
  notUtf8: textKey('{name} is not UTF-8 text.'),
  texOutside: textKey('{name} asks TeX to read a file outside its folder, which is not allowed.'),
  texError: textKey('The LaTeX in {name} has an error, so no PDF could be made.'),
  gone: textKey('{name} is no longer there. It may have been moved or deleted.'),
  noSpace: textKey('There is not enough free disk space to convert {name}.'),
  nameTooLong: textKey('The name of {name} is too long for its converted file. Rename it shorter and try again.'),
  /** Said when nothing better is known: the log holds the tool's own words. */
  generic: textKey('{name} could not be converted. The log has the details.'),
  /** A sentence that does not name the file, with the file's name before it. */
  named: textKey('{name}: {sentence}'),
} as const;

/** The file a failure is about, as the user knows it, and what it was being converted to. */
export interface FailedFile {
  name: string;
  target?: string;
}

/** The longest file name in bytes that the file systems we write to take. */
const NAME_MAX = 255;

type Family = 'video' | 'audio' | 'picture' | 'document' | 'comic' | 'email' | 'subtitles';

const DAMAGED: Record<Family, string> = {
  video: FAILURE_SENTENCES.damagedVideo,
  audio: FAILURE_SENTENCES.damagedAudio,
  picture: FAILURE_SENTENCES.damagedPicture,
  document: FAILURE_SENTENCES.damagedDocument,
  comic: FAILURE_SENTENCES.damagedComic,
  email: FAILURE_SENTENCES.damagedEmail,
  subtitles: FAILURE_SENTENCES.damagedSubtitles,
};

function familyOf(name: string): Family {
  const category = formatCategory(extensionOf(name).toLowerCase());
  switch (category) {
    case 'video':
    case 'audio':
    case 'comic':
    case 'email':
      return category;
    case 'image':
      return 'picture';
    case 'subtitle':
      return 'subtitles';
    default:
      return 'document';
  }
}

/** Words of the tools and readers that mean the input could not be read as what it claims to be. */
const UNREADABLE_INPUT = new RegExp(
  [
    // FFmpeg
    'moov atom not found',
    'Invalid data found when processing input',
    'misdetection possible',
    'could not find codec parameters',
    'EBML header parsing failed',
    'Failed to read frame size',
    // ImageMagick and the codecs under it
    'improper image header',
    'insufficient image data',
    'corrupt image',
    'Not a JPEG file',
    'Premature end of',
    'no decode delegate for this image format',
    'negative or zero image size',
    'no images defined',
    'Invalid IHDR data',
    "No 'ftyp' box",
    // The SVG renderer
    'Failed to parse SVG',
    'XML parse error',
    // The PDF and picture readers of the page
    'Length out of range of buffer',
    'The input is not a PNG file',
    'SOI not found',
    'Invalid PDF structure',
    'No PDF header found',
    'Invalid XRef',
    // Documents in a ZIP container
    "couldn't unpack docx container",
    'Did not find end of central directory signature',
  ]
    .map((words) => words.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
    .join('|'),
  'i',
);

/** Words that put the fault on the output side, whatever the tool said about its input on the way. */
const OUTPUT_SIDE =
  /Unknown encoder|Encoder not found|Error while opening encoder|Error initializing output stream|Could not write header|Permission denied|No space left on device/i;

/** A picture inside a comic book archive that its decoder refused. */
const PAGE_UNREADABLE = /The input is not a PNG file|Not a JPEG file|SOI not found|improper image header|insufficient image data|corrupt image/i;
const PASSWORD = /No password given|Incorrect Password|PasswordException|requires a password/i;
const NOT_UTF8 = /Cannot decode byte|invalid UTF-8|Data\.Text\.Internal\.Encoding/i;
const TEX_OUTSIDE = /openin_any|Not reading from|\\input\{\/|\\include\{\/|I can't find file `\//;
const TEX_ERROR = /Emergency stop|Type X to quit|! LaTeX Error|! Undefined control sequence|Fatal error occurred/;
const NAME_TOO_LONG = /File name too long|ENAMETOOLONG/;
const NO_SPACE = /failed: not enough space in |No space left on device/;
const OUTSIDE_SCOPE = 'Converted file or destination is outside the permitted scope';

/** A sentence of ours that ends by carrying a lower failure's text: the placeholder holding it. */
function carriedPlaceholder(source: string): string | undefined {
  return /: \{(message|detail|details)\}$/.exec(source)?.[1];
}

/**
 * The sentence of ours that the failure comes down to, past the prefixes that only say which
 * route failed; undefined when it comes down to a tool's or a library's own words. `laterStep`
 * says that the failure happened after the first step of a multi-step path, on a file of ours.
 */
function ownSentence(error: unknown): { message: Message | undefined; laterStep: boolean } {
  let current = error;
  let laterStep = false;
  for (let depth = 0; depth < 8; depth += 1) {
    if (!(current instanceof EngineError)) {
      const text = failureText(current);
      return { message: nativeSentence(text) ?? (isMarkedText(text) ? { source: text } : undefined), laterStep };
    }
    const carried = carriedPlaceholder(current.source);
    if (!carried) return { message: { source: current.source, values: current.values }, laterStep };
    if ('step' in current.values && Number(current.values.step) > 1) laterStep = true;
    current = current.cause ?? current.values[carried];
  }
  return { message: undefined, laterStep };
}

const byteLength = (text: string) => new TextEncoder().encode(text).length;

function outputNameTooLong(file: FailedFile): boolean {
  const output = file.target ? outputFilenameFor(file.name, targetFormat(file.target)) : file.name;
  return byteLength(output) > NAME_MAX;
}

/** The sentence a tool's or a reader's words stand for, for this file; undefined when none fits. */
function toolWordsSentence(text: string, file: FailedFile, laterStep: boolean): string | undefined {
  if (PASSWORD.test(text)) return FAILURE_SENTENCES.password;
  if (text.includes(`${file.name}: No such file or directory`)) return FAILURE_SENTENCES.gone;
  if (NO_SPACE.test(text)) return FAILURE_SENTENCES.noSpace;
  if (NAME_TOO_LONG.test(text) || (text.includes(OUTSIDE_SCOPE) && outputNameTooLong(file))) return FAILURE_SENTENCES.nameTooLong;
  if (NOT_UTF8.test(text)) return FAILURE_SENTENCES.notUtf8;
  if (TEX_OUTSIDE.test(text)) return FAILURE_SENTENCES.texOutside;
  if (TEX_ERROR.test(text)) return FAILURE_SENTENCES.texError;
  // A later step reads a file the earlier one made: what it could not read is not the user's file.
  if (laterStep) return undefined;
  const family = familyOf(file.name);
  if (family === 'comic' && PAGE_UNREADABLE.test(text)) return FAILURE_SENTENCES.damagedPage;
  if (UNREADABLE_INPUT.test(text) && !OUTPUT_SIDE.test(text)) return DAMAGED[family];
  return undefined;
}

/**
 * The one sentence a failed file is reported with: a sentence of ours when the failure is one
 * (translated with its values), else what the tool's words mean for this file, else that it
 * could not be converted. It always names the file.
 */
export function failureSentence(error: unknown, file: FailedFile): Message {
  const { message: own, laterStep } = ownSentence(error);
  if (own) {
    // Ours and about something else than the file (a limit, a setting): the file's name goes first.
    return String(translate('en', own)).includes(file.name) ? own : { source: FAILURE_SENTENCES.named, values: { name: file.name, sentence: own } };
  }
  const sentence = toolWordsSentence(failureText(error), file, laterStep) ?? FAILURE_SENTENCES.generic;
  return { source: sentence, values: { name: file.name } };
}

/** Whether the sentence says no more than that the file failed (the log then says why). */
export function isGenericFailure(message: Message): boolean {
  return message.source === FAILURE_SENTENCES.generic;
}
