import { describe, expect, it } from 'vitest';
import { fromToMappings } from '../catalogue/matrix';
import { matrixCategories, type ConversionMatrix, type ConversionPath } from '../catalogue/types';
import { everySourceHasPath, findConversionPath } from './pathSearch';
import { searchGraph } from './searchGraph';

const show = (path: ConversionPath | null) => (path ? [path[0]!.from, ...path.map((step) => step.to)].join(' > ') : 'none');
const find = (source: string, target: string, maxSteps?: number) => show(findConversionPath(source, target, fromToMappings, maxSteps));

/** A matrix made of "from>to" items, all in one category unless given per category. */
function matrixOf(parts: Partial<Record<keyof ConversionMatrix, string>>): ConversionMatrix {
  const empty = Object.fromEntries(matrixCategories.map((category) => [category, []]));
  const filled = Object.fromEntries(
    Object.entries(parts).map(([category, text]) => [
      category,
      text!.split(' ').map((item) => {
        const [from, to] = item.split('>');
        return { from: from!, to: to! };
      }),
    ]),
  );
  return { ...empty, ...filled } as unknown as ConversionMatrix;
}

describe('findConversionPath over the catalogue', () => {
  it.each([
    ['png', 'mp4', 'png > mp4'],
    ['jpg', 'mp4', 'jpg > png > mp4'],
    ['psd', 'mp4', 'none'],
    ['eps', 'png', 'none'],
    ['mp3', 'mp4', 'mp3 > mkv > mp4'],
    ['aac', 'mp4', 'aac > rm > mp4'],
    ['paf', 'mp4', 'paf > mp3 > mkv > mp4'],
    ['mp3', 'png', 'none'],
    ['mp3', 'gif', 'none'],
    ['rm', 'gif', 'rm > gif'],
    ['mp4', 'pdf', 'none'],
    ['png', 'txt', 'none'],
    ['cbz', 'docx', 'none'],
    ['docx', 'cbz', 'none'],
    ['eml', 'cbz', 'none'],
    ['cbr', 'gif', 'none'],
    ['xlsx', 'pdf', 'none'],
    ['csv', 'docx', 'none'],
    ['docx', 'mp4', 'docx > pdf > png > mp4'],
    ['docx', 'png', 'docx > pdf > png'],
    ['pdf', 'jpg', 'pdf > png > jpg'],
    ['txt', 'pdf', 'txt > docx > pdf'],
    ['epub', 'html', 'epub > pdf > md > html'],
    ['haddock', 'png', 'haddock > epub > pdf > png'],
    ['opml', 'org', 'opml > commonmark_x > org'],
    ['srt', 'gif', 'srt > png > gif'],
    ['srt', 'odt', 'srt > html > odt'],
    ['srt', 'cbz', 'srt > pdf > cbz'],
    ['srt', 'json', 'srt > json'],
    ['srt', 'opml', 'none'],
    ['srt', 'bib', 'none'],
    ['srt', 'mp4', 'none'],
    ['srt', 'srt', 'none'],
    ['cbz', 'pptx', 'cbz > pdf > pptx'],
    ['cbz', 'jpeg', 'cbz > jpg > jpeg'],
    ['svg', 'pdf', 'svg > jpg > pdf'],
    ['raw', 'pdf', 'raw > jpg > pdf'],
    ['mp4', 'icns', 'mp4 > jpg > icns'],
    ['mp4', 'mp4', 'mp4 > mp4'],
  ])('%s to %s is %s', (source, target, expected) => {
    expect(find(source, target)).toBe(expected);
  });

  it('limits the number of steps, but always answers a direct pair', () => {
    expect(find('mp3', 'mp4', 1)).toBe('none');
    expect(find('mp3', 'mp4', 2)).toBe('mp3 > mkv > mp4');
    expect(find('paf', 'mp4', 2)).toBe('none');
    expect(find('png', 'mp4', 1)).toBe('png > mp4');
    expect(find('png', 'mp4', 0)).toBe('png > mp4');
    expect(find('mp4', 'mp4', 0)).toBe('mp4 > mp4');
    expect(find('jpg', 'mp4', 1)).toBe('none');
    expect(find('srt', 'gif', 1)).toBe('none');
  });

  it('reaches 6,240 of the 103 × 117 combinations: 2,548 in one step, 1,972 in two, 1,720 in three', () => {
    const pairs = Object.values(fromToMappings).flat();
    const sources = new Set(pairs.map((pair) => pair.from));
    const targets = new Set(pairs.map((pair) => pair.to));
    const byLength = [0, 0, 0, 0];
    const graph = searchGraph(fromToMappings);
    const broken: string[] = [];
    for (const source of sources) {
      for (const target of targets) {
        const path = findConversionPath(source, target);
        if (!path) continue;
        byLength[path.length]! += 1;
        // Every path is a chain of matrix pairs from the source to the target.
        const chained = path.every((step, i) => graph.hasEdge(step.from, step.to) && step.from === (i === 0 ? source : path[i - 1]!.to));
        if (!chained || path.at(-1)!.to !== target) broken.push(show(path));
      }
    }
    expect(broken).toEqual([]);
    expect(sources.size * targets.size).toBe(103 * 117);
    expect(byLength).toEqual([0, 2548, 1972, 1720]);
  });

  it('compares formats exactly', () => {
    expect(find('PNG', 'mp4')).toBe('none');
  });
});

describe('findConversionPath rules', () => {
  it('tries a later neighbour when the path to the target is rejected', () => {
    // mp3 > gif would be taken first, but an audio-only source never goes through a GIF.
    const matrix = matrixOf({ audio: 'mp3>gif mp3>wav gif>avi wav>avi' });
    expect(show(findConversionPath('mp3', 'avi', matrix))).toBe('mp3 > wav > avi');
  });

  it('tries a format only on the first way it was reached, even when that way was rejected', () => {
    // docx > png > odt is rejected (a document going to audio through an image) and spends
    // odt, so the acceptable docx > pdf > odt > mp3 is never tried.
    const spent = matrixOf({ doc: 'docx>png docx>pdf png>odt pdf>odt odt>mp3' });
    expect(show(findConversionPath('docx', 'mp3', spent))).toBe('none');
    const open = matrixOf({ doc: 'docx>pdf pdf>odt odt>mp3' });
    expect(show(findConversionPath('docx', 'mp3', open))).toBe('docx > pdf > odt > mp3');
  });

  it('sends still images to video through a PNG, or through TIFF or BMP first', () => {
    const viaTiff = matrixOf({ image: 'heic>tiff heic>bmp tiff>png bmp>png png>mp4 heic>wav wav>mp4' });
    expect(show(findConversionPath('heic', 'mp4', viaTiff))).toBe('heic > tiff > png > mp4');
    expect(show(findConversionPath('heic', 'mp4', viaTiff, 2))).toBe('none');
    // No general search for still images: the way through audio is not taken.
    expect(show(findConversionPath('heic', 'mp4', matrixOf({ image: 'heic>wav wav>mp4' })))).toBe('none');
  });

  it('takes a subtitle to its first format only when the matrix has that step', () => {
    expect(show(findConversionPath('srt', 'odt', matrixOf({ subtitle: 'srt>pdf', doc: 'pdf>odt' })))).toBe('none');
    expect(show(findConversionPath('srt', 'odt', matrixOf({ subtitle: 'srt>html', doc: 'html>odt' })))).toBe('srt > html > odt');
  });

  it('answers frozen paths', () => {
    const path = findConversionPath('jpg', 'mp4')!;
    expect(Object.isFrozen(path)).toBe(true);
    expect(Object.isFrozen(path[0])).toBe(true);
  });
});

describe('everySourceHasPath', () => {
  it.each([
    [[], 'png', false],
    [['mp3', 'jpg'], 'png', false],
    [['jpg', 'webp', 'pdf'], 'png', true],
    [['png'], '', false],
  ])('%j to %s: %s', (sources, target, expected) => {
    expect(everySourceHasPath(sources, target, fromToMappings)).toBe(expected);
  });

  it('keeps answers per matrix object', () => {
    expect(everySourceHasPath(['a'], 'b', matrixOf({ doc: 'a>b' }))).toBe(true);
    expect(everySourceHasPath(['a'], 'b', matrixOf({ doc: 'a>c' }))).toBe(false);
  });
});
