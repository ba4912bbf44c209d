// The pictures a PDF holds, measured from their dictionaries before pdf.js opens the file:
// pdf.js leaves a picture over the pixel budget out of the page without a word, so a page
// drawn or a document written from it would be missing the picture. Every picture object is a
// stream, never packed into an object stream, so its dictionary stands in the file as text.
import { yieldConversionTurn } from '../jobRunner';
import { overPixelBudget, pixelBudgetError } from '../pictures/pixelBudget';
import { largerPicture, type PictureSize } from '../pictures/pictureSize';
import { pdfStreamDictionaries } from './streamBudget';

// A number written in the dictionary itself; a reference ("12 0 R") is not followed.
const direct = (dictionary: string, key: string): number | undefined => {
  const value = new RegExp(`/${key}\\s+(\\d+)(?![\\d.]|\\s+\\d+\\s+R)`).exec(dictionary)?.[1];
  return value === undefined ? undefined : Number(value);
};

/** The largest picture object of the PDF by the width and height its dictionary declares. */
export async function largestPdfPicture(bytes: Uint8Array): Promise<PictureSize | undefined> {
  let best: PictureSize | undefined;
  let seen = 0;
  for (const { dictionary } of pdfStreamDictionaries(bytes)) {
    if (!/\/Subtype\s*\/Image(?![A-Za-z0-9])/.test(dictionary)) continue;
    const width = direct(dictionary, 'Width');
    const height = direct(dictionary, 'Height');
    if (width && height) best = largerPicture(best, { width, height });
    // A file of many pictures still lets the page breathe.
    if (++seen % 256 === 0) await yieldConversionTurn();
  }
  return best;
}

/** Fails with the sentence for a picture inside `name` when the PDF holds one over the budget. */
export async function assertPdfPicturesWithinBudget(bytes: Uint8Array, name: string): Promise<void> {
  const size = await largestPdfPicture(bytes);
  if (size && overPixelBudget(size)) throw pixelBudgetError(size, name, true);
}
