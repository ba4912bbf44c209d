import { expect, test, vi } from 'vitest';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { readSourceMetadata, type SourceReaders } from './sourceMetadata';

const pixels = { libx264: ['yuv420p'] };
const h264: SourceMediaInfo = { codec: 'libx264', audioCodec: 'aac', values: { s: '1920x1080', ar: '48000' }, diagnostic: 'raw header' };

test('probes audio and video files with the custom tool, gives the others their pixel formats only', async () => {
  const media = vi.fn(async (path: string, _customPath: string) => {
    if (path.endsWith('broken.mov')) throw new Error('moov atom not found');
    return h264;
  });
  const encoderPixels = vi.fn(async () => pixels);
  const readers: SourceReaders = { customPath: async () => '/opt/ffmpeg', media, encoderPixels };
  const records = await readSourceMetadata(['/a/clip.MP4', '/a/photo.png', '/a/broken.mov'], readers);
  expect(records).toEqual([
    { codec: 'libx264', audioCodec: 'aac', values: h264.values, audioPrecision: undefined, encoderPixels: pixels },
    { values: {}, encoderPixels: pixels },
    { values: {}, encoderPixels: pixels },
  ]);
  expect(media.mock.calls.map(([path, custom]) => [path, custom])).toEqual([
    ['/a/clip.MP4', '/opt/ffmpeg'],
    ['/a/broken.mov', '/opt/ffmpeg'],
  ]);
  expect(encoderPixels).toHaveBeenCalledTimes(1);
});
