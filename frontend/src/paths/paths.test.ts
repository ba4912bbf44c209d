import { describe, expect, it } from 'vitest';
import { baseName, extensionOf, fileStem, joinPath, parentFolder, splitName } from './paths';

describe('names', () => {
  it.each([
    // name or path, stem, suffix, extension
    ['photo.JPG', 'photo', '.JPG', 'jpg'],
    ['archive.tar.gz', 'archive.tar', '.gz', 'gz'],
    ['README', 'README', '', ''],
    ['.bashrc', '.bashrc', '', ''],
    ['.config.json', '.config', '.json', 'json'],
    ['archive.', 'archive', '.', ''],
    ['', '', '', ''],
    ['a\\b.png', 'a\\b', '.png', 'png'],
    ['/home/u/clips.d/README', '/home/u/clips.d/README', '', ''],
    ['/home/u/.bashrc', '/home/u/.bashrc', '', ''],
    ['/home/u/my.clips/take 1.MOV', '/home/u/my.clips/take 1', '.MOV', 'mov'],
  ])('%j: stem %j, suffix %j, extension %j', (path, stem, suffix, extension) => {
    expect(splitName(path)).toEqual({ stem, suffix });
    expect(fileStem(path)).toBe(stem);
    expect(extensionOf(path)).toBe(extension);
  });
});

describe('paths', () => {
  it.each([
    ['/home/u/a.png', 'a.png', '/home/u'],
    ['/home/u/folder/', 'folder', '/home/u'],
    ['/top', 'top', '/'],
    ['/', '', '/'],
    ['bare.txt', 'bare.txt', '/'],
    ['/in/a\\b.png', 'a\\b.png', '/in'],
    ['/in/D:\\music\\song.flac', 'D:\\music\\song.flac', '/in'],
  ])('%j: name %j in %j', (path, name, parent) => {
    expect(baseName(path)).toBe(name);
    expect(parentFolder(path)).toBe(parent);
  });

  it.each([
    ['/home/u', 'a.png', '/home/u/a.png'],
    ['/home/u//', 'a.png', '/home/u/a.png'],
    ['/', 'a.png', '/a.png'],
  ])('joins %j and %j', (folder, name, path) => {
    expect(joinPath(folder, name)).toBe(path);
  });
});
