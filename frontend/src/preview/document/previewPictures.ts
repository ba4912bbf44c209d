// The pictures a document preview would give the web view, measured against the pixel budget
// from their headers before any of them decodes: a Word document's pictures and the files a
// Markdown document shows. A picture over the budget is left out of the preview (a Word
// document then shows a plain placeholder in its place) and the largest one is named once.
import { concatBytes, inflatedHead } from '../../engine/bytes';
import type { ZipEntryLike } from '../../engine/comicPages';
import { overPixelBudget, pixelBudgetError } from '../../engine/pictures/pixelBudget';
import { largerPicture, pictureSize, type PictureSize } from '../../engine/pictures/pictureSize';
import type { TextValues } from '../../i18n/translate';

/** How much of a picture is read for its header (a JPEG's may follow its metadata). */
export const PICTURE_HEAD_BYTES = 1 << 20;

/** The size a picture's first bytes declare when it is over the budget; undefined otherwise. */
export function overBudget(head: Uint8Array): PictureSize | undefined {
  const size = pictureSize(head);
  return size && overPixelBudget(size) ? size : undefined;
}

/** The sentence a preview shows once for the largest picture it left out. */
export type Refusal = { message: string; values?: TextValues };

/** The sentence for a picture inside `name`, when it is over the budget. */
export function refusal(size: PictureSize | undefined, name: string): Refusal | undefined {
  if (!size || !overPixelBudget(size)) return undefined;
  const error = pixelBudgetError(size, name, true);
  return { message: error.source, values: error.values };
}

/** The first bytes of the file at `url`; the rest is never fetched into the page. */
export async function readHead(url: string, count = PICTURE_HEAD_BYTES): Promise<Uint8Array> {
  const response = await fetch(url);
  const reader = response.body?.getReader();
  if (!response.ok || !reader) return new Uint8Array();
  const chunks: Uint8Array[] = [];
  let total = 0;
  while (total < count) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    total += value.length;
  }
  void reader.cancel().catch(() => undefined);
  return concatBytes(chunks).subarray(0, count);
}

/** Markdown's picture links, each kept or refused by the header of its file; the largest refused one. */
export async function picturesWithinBudget<T extends { image: string }>(
  pictures: readonly T[],
  head: (url: string) => Promise<Uint8Array> = readHead,
): Promise<{ refused: Set<T>; largest?: PictureSize }> {
  const refused = new Set<T>();
  let largest: PictureSize | undefined;
  for (const picture of pictures) {
    const size = overBudget(await head(picture.image).catch(() => new Uint8Array()));
    if (!size) continue;
    refused.add(picture);
    largest = largerPicture(largest, size);
  }
  return { refused, largest };
}

// A grey pixel: what a Word document shows, at the picture's own place and size, instead of a
// picture over the budget.
const PLACEHOLDER = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGM4AAAAwgDBUl5XUQAAAABJRU5ErkJggg=='), (c) =>
  c.charCodeAt(0),
);
const STORED = '\x00\x00';
const DEFLATED = '\x08\x00';
const MARKUP = /\.(?:xml|rels)$/i;

function entryHead(entry: ZipEntryLike): Uint8Array {
  const data = entry._data;
  const packed = data?.compressedContent;
  if (!(packed instanceof Uint8Array)) return new Uint8Array();
  if (data?.compression?.magic === STORED) return packed.subarray(0, PICTURE_HEAD_BYTES);
  if (data?.compression?.magic !== DEFLATED) return new Uint8Array();
  try {
    return inflatedHead(packed, PICTURE_HEAD_BYTES);
  } catch {
    // Damaged data the renderer will fail on by itself.
    return new Uint8Array();
  }
}

/**
 * The Word document with each picture over the budget replaced by the placeholder, read from
 * the first bytes of every part that is not markup; the document as it was when none is.
 */
export async function wordWithinBudget(data: Blob): Promise<{ data: Blob; largest?: PictureSize }> {
  const { default: JSZip } = await import('jszip');
  let zip: InstanceType<typeof JSZip>;
  try {
    zip = await JSZip.loadAsync(new Uint8Array(await data.arrayBuffer()));
  } catch {
    // The renderer says the document is invalid.
    return { data };
  }
  let largest: PictureSize | undefined;
  for (const entry of Object.values(zip.files) as unknown as ZipEntryLike[]) {
    if (entry.dir || MARKUP.test(entry.name)) continue;
    const size = overBudget(entryHead(entry));
    if (!size) continue;
    largest = largerPicture(largest, size);
    zip.file(entry.name, PLACEHOLDER);
  }
  if (!largest) return { data };
  // Untouched parts keep their packed data: nothing else is unpacked to write the copy.
  return { data: await zip.generateAsync({ type: 'blob', compression: 'DEFLATE' }), largest };
}
