// Pictures through the web view's own means: any format it can show decoded to PNG bytes, and
// bytes as the Base64 of a data address.
import { textKey } from '../../i18n/translate';
import { EngineError } from '../errors';
import { yieldConversionTurn } from '../jobRunner';
import { mayDecodeInPage, SVG_DECLARES_ENTITIES } from '../svgEntities';
import { withShortOrientation } from './imageTypes';

export const NO_IMAGE_CANVAS = textKey('Could not create a canvas for image-to-PDF conversion');
export const NOT_ENCODED_PNG = textKey('Could not encode the source image as PNG');

/** Decodes any image the web view can show and answers it as PNG bytes. */
export type ImageDecoder = (bytes: Uint8Array, type: string) => Promise<Uint8Array>;

export const decodeWithWebView: ImageDecoder = async (bytes, type) => {
  if (!mayDecodeInPage(bytes, type)) throw new EngineError(SVG_DECLARES_ENTITIES);
  // The web view draws a photo upright only when its orientation tag is a SHORT.
  const shown = type === 'image/jpeg' || type === 'image/jpg' ? withShortOrientation(bytes) : bytes;
  const url = URL.createObjectURL(new Blob([shown as BlobPart], { type }));
  const canvas = document.createElement('canvas');
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    if (!context) throw new EngineError(NO_IMAGE_CANVAS);
    context.drawImage(image, 0, 0);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!blob) throw new EngineError(NOT_ENCODED_PNG);
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
    canvas.width = 0;
    canvas.height = 0;
  }
};

const CHUNK = 0x8000;

/** Base64 of the bytes, a slice at a time so that a cancel gets through on large images. */
export async function base64Of(bytes: Uint8Array): Promise<string> {
  let out = '';
  const step = CHUNK * 96; // a multiple of 3, so the pieces join without padding in between
  for (let start = 0; start < bytes.length; start += step) {
    const piece = bytes.subarray(start, start + step);
    let binary = '';
    for (let i = 0; i < piece.length; i += CHUNK) binary += String.fromCharCode(...piece.subarray(i, i + CHUNK));
    out += btoa(binary);
    await yieldConversionTurn();
  }
  return out;
}
