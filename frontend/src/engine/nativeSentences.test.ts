import { beforeAll, describe, expect, it } from 'vitest';
import { loadTable } from '../i18n/tables';
import { translate } from '../i18n/translate';
import { EngineError } from './errors';
import { failureMessage, knownFailure, nativeSentence } from './nativeSentences';

beforeAll(() => Promise.all([loadTable('de'), loadTable('ja')]));

describe('native refusals', () => {
  // The English as the native side words it, and what a German window shows.
  it.each([
    ['/tmp/in put.wav is not a regular file', '/tmp/in put.wav ist keine reguläre Datei'],
    ["Couldn't access “/in/a.wav”: This is not a regular file", '„/in/a.wav“ ist nicht zugänglich: Das ist keine reguläre Datei'],
    [
      "Vextrel doesn't have permission to read files and save conversions in “/srv/in”.",
      'Vextrel hat keine Berechtigung, in „/srv/in“ Dateien zu lesen und Konvertierungen zu speichern.',
    ],
    [
      'ffmpeg wrote more than 4 MiB to its standard output and was stopped',
      'ffmpeg hat mehr als 4 MiB in seine Standardausgabe geschrieben und wurde gestoppt',
    ],
    ["'/opt/ff mpeg' produced too much output", '„/opt/ff mpeg“ hat zu viel ausgegeben'],
    [
      '/home/a/big notes.md is 8 GiB, more than the 512 MiB that Pandoc reads',
      '/home/a/big notes.md ist 8 GiB groß, mehr als die 512 MiB, die Pandoc liest',
    ],
    [
      '/in/a.wav declares 100 MiB but holds only 0 MiB of data: it is not a whole file',
      '/in/a.wav gibt 100 MiB an, enthält aber nur 0 MiB Daten: Das ist keine vollständige Datei',
    ],
    [
      'bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.',
      'bomb.png hat 16000 × 16000 Pixel (256 Megapixel); die Grenze liegt bei 100 Megapixel.',
    ],
    [
      'A picture in page.svg is 20000 × 20000 pixels (400 megapixels); the limit is 100 megapixels.',
      'Ein Bild in page.svg hat 20000 × 20000 Pixel (400 Megapixel); die Grenze liegt bei 100 Megapixel.',
    ],
    [
      'ffmpeg exited with code 152: ffmpeg was stopped after 48 hours of processor time, the most one conversion tool may take',
      'ffmpeg wurde mit Code 152 beendet: ffmpeg wurde nach 48 Stunden Prozessorzeit gestoppt, dem Höchstmaß für ein Konvertierungswerkzeug',
    ],
    [
      'soffice exited with code 152: soffice was stopped after 30 minutes of processor time, the most one conversion tool may take',
      'soffice wurde mit Code 152 beendet: soffice wurde nach 30 Minuten Prozessorzeit gestoppt, dem Höchstmaß für ein Konvertierungswerkzeug',
    ],
    [
      'magick exited with code 1: magick ran out of memory: one conversion tool may use at most 4.0 GiB on this computer',
      'magick wurde mit Code 1 beendet: magick hatte nicht genug Speicher: Ein Konvertierungswerkzeug darf auf diesem Computer höchstens 4.0 GiB belegen',
    ],
  ])('%s', (english, german) => {
    const message = nativeSentence(english);
    expect(message).toBeDefined();
    expect(translate('de', message)).toBe(german);
    // The values put back into the English give the sentence as it came.
    expect(translate('en', message)).toBe(english);
  });

  it('takes a name with the words of a sentence in it as a name', () => {
    expect(translate('ja', nativeSentence('/in/a is not a regular file is not a regular file'))).toBe(
      '/in/a is not a regular file は通常のファイルではありません',
    );
  });

  it.each([
    'ffmpeg exited with code 1: Invalid data found when processing input',
    'ffmpeg exited with code 1: ',
    ' is not a regular file',
    'The converted file /out/a.png is not a regular file',
    'Could not read file /in/a.png: This is not a regular file',
    'bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels. And more',
    'Conversion cancelled',
  ])('leaves %j as it came', (text) => {
    expect(nativeSentence(text)).toBeUndefined();
    expect(knownFailure(text)).toBeUndefined();
    expect(failureMessage(text)).toEqual({ source: text });
  });

  it('knows the engine’s own sentences and the native ones inside errors', () => {
    const own = new EngineError('No conversion method implemented for {target}', { target: 'xyz' });
    expect(knownFailure(own)).toEqual({ source: own.source, values: { target: 'xyz' } });
    expect(translate('de', failureMessage(new Error('/dev/zero is not a regular file')))).toBe('/dev/zero ist keine reguläre Datei');
  });
});
