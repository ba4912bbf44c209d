import { describe, expect, it } from 'vitest';
import { engineSource } from './types';

describe('engineSource', () => {
  it('reads a page file’s bytes and its first bytes through the value', async () => {
    const page = new File([new Uint8Array([1, 2, 3, 4])], 'Photo.JPG', { type: 'image/jpeg' });
    const source = engineSource(page);
    expect([source.name, source.format, source.size, source.type, source.path]).toEqual(['Photo.JPG', 'jpg', 4, 'image/jpeg', undefined]);
    expect([...new Uint8Array(await source.arrayBuffer!())]).toEqual([1, 2, 3, 4]);
    expect([...new Uint8Array(await source.head!(2))]).toEqual([1, 2]);
  });

  it('keeps a record’s own path over the one given, and takes its format from the name it converts under', () => {
    const record = Object.assign(new File([], 'a.txt'), { originalPath: '/in/a.txt' });
    const renamed = engineSource(record, '/elsewhere/a.txt', 'a (2).md');
    expect([renamed.name, renamed.format, renamed.path]).toEqual(['a (2).md', 'md', '/in/a.txt']);
    expect(engineSource({ name: 'clip.MP4' }, '/v/clip.MP4')).toEqual({ name: 'clip.MP4', format: 'mp4', path: '/v/clip.MP4' });
  });
});
