import { describe, expect, it } from 'vitest';
import { batchNames } from './batch';

describe('batch names', () => {
  it.each([
    [
      ['photo.png', 'photo-1.png'],
      ['photo (2).png', 'photo-1.png'],
    ],
    [
      ['a.wav', 'A.mp3', 'b.wav'],
      ['a.wav', 'A (2).mp3', 'b.wav'],
    ],
    [
      ['song.wav', 'song_live.wav', 'song.flac'],
      ['song (2).wav', 'song_live.wav', 'song (3).flac'],
    ],
    [
      ['one.wav', 'two.wav'],
      ['one.wav', 'two.wav'],
    ],
  ])('%j become %j', (names, expected) => {
    expect(batchNames(names)).toEqual(expected);
  });
});
