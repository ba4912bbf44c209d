import { concatTransformationMatrix, drawObject, PDFDocument, PDFRawStream, popGraphicsState, pushGraphicsState } from 'pdf-lib';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { pdfToComic } from '../routes/comic/convert';
import { convertPdfToDocx } from '../routes/pdfDocx/pdfToDocx';
import { pdfToPng } from '../routes/pdfPages/pdfToPng';
import { pdfToMarkdown } from '../routes/pdfRead/pdfToMarkdown';
import { EngineFake } from '../testSupport';
import type { RouteContext } from '../types';
import { assertPdfPicturesWithinBudget, largestPdfPicture } from './pdfPictures';
import { engineSource } from '../types';

const latin1 = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));

/** A PDF whose one page draws a grey picture declaring `width` × `height` pixels over a few bytes of data. */
async function pdfWithPicture(width: number, height: number): Promise<Uint8Array> {
  const document = await PDFDocument.create();
  const page = document.addPage([200, 200]);
  const dictionary = document.context.obj({
    Type: 'XObject',
    Subtype: 'Image',
    Width: width,
    Height: height,
    ColorSpace: 'DeviceGray',
    BitsPerComponent: 8,
  });
  const picture = document.context.register(PDFRawStream.of(dictionary, new Uint8Array(16)));
  const name = page.node.newXObject('Im', picture);
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(100, 0, 0, 100, 50, 50), drawObject(name), popGraphicsState());
  return document.save();
}

describe('the pictures a PDF declares', () => {
  it.each<[string, string, { width: number; height: number } | undefined]>([
    [
      'the larger of two pictures',
      '1 0 obj\n<< /Subtype /Image /Width 640 /Height 480 /Length 0 >>\nstream\nendstream\n2 0 obj\n<</Subtype/Image/Height 16000/Width 16000/Length 0>>stream\nendstream',
      { width: 16000, height: 16000 },
    ],
    ['a size by reference is not followed', '1 0 obj\n<< /Subtype /Image /Width 7 0 R /Height 16000 /Length 0 >>\nstream\nendstream', undefined],
    ['a stream that is no picture', '1 0 obj\n<< /Subtype /Form /Width 16000 /Height 16000 /Length 0 >>\nstream\nendstream', undefined],
    ['a dictionary that is not a stream', '1 0 obj\n<< /Subtype /Image /Width 16000 /Height 16000 >>\nendobj', undefined],
  ])('%s', async (_, text, size) => {
    expect(await largestPdfPicture(latin1(text))).toEqual(size);
  });

  it('finds the picture a page draws in a PDF whose objects are packed into object streams', async () => {
    expect(await largestPdfPicture(await pdfWithPicture(12000, 6000))).toEqual({ width: 12000, height: 6000 });
    await expect(assertPdfPicturesWithinBudget(await pdfWithPicture(12000, 6000), 'panorama.pdf')).resolves.toBeUndefined();
    await expect(assertPdfPicturesWithinBudget(await pdfWithPicture(16000, 16000), 'bomb.pdf')).rejects.toThrow(
      'A picture in bomb.pdf is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.',
    );
  });
});

describe('a PDF holding a picture over the budget', () => {
  let fake: EngineFake;
  beforeEach(() => {
    fake = new EngineFake();
  });
  afterEach(() => fake.uninstall());

  const file = engineSource({ name: 'bomb.pdf', path: '/home/u/bomb.pdf' });
  // Each route that draws a page or keeps the pictures would otherwise answer without the picture.
  it.each<[string, () => Promise<unknown>]>([
    ['to PNG pages', () => pdfToPng(file, () => {})],
    ['to Markdown with its pictures', () => pdfToMarkdown(file, () => {})],
    ['to Word', () => convertPdfToDocx(file, () => {})],
    ['to a comic', () => pdfToComic({ file, onLog: () => {} } as unknown as RouteContext, 'cbz')],
  ])('is refused %s with the sentence, and nothing is written', async (_, convert) => {
    fake.disk.set(file.path!, await pdfWithPicture(16000, 16000));
    await expect(convert()).rejects.toThrow('A picture in bomb.pdf is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.');
    expect([...fake.disk.keys()]).toEqual([file.path]);
  });
});
