import { expect, it } from 'vitest';
import { conversionLabel, formatDownloadSize } from './text';

it('labels a conversion by its distinct sources and target', () => {
  expect(conversionLabel(['mp3', 'wav', 'mp3'], 'mp4')).toBe('MP3, WAV → MP4');
  expect(conversionLabel(['docx'], 'pdf')).toBe('DOCX → PDF');
});

it.each([
  [undefined, ''],
  [0, ''],
  [10, '1 MB'],
  [157_286_400, '150 MB'],
  [999.6 * 1_048_576, '1000 MB'],
  [1000 * 1_048_576, '1.0 GB'],
  [1_610_612_736, '1.5 GB'],
])('a download of %s bytes reads "%s"', (bytes, text) => {
  expect(formatDownloadSize(bytes)).toBe(text);
});
