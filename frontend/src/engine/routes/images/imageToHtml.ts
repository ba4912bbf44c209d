// An image wrapped in a self-contained HTML page: the picture as a Base64 data URL. The file
// name goes into the title and the alternative text escaped, so no name can add markup. A JPEG
// whose EXIF block turns it goes in as the web view draws it, upright as PNG: a browser shows
// the page as before, and whatever reads the picture as stored (Pandoc, making other documents
// of the page) gets it upright as well.
import { textKey } from '../../../i18n/translate';
import { fileStem } from '../../../paths/paths';
import { fs } from '../../../shell/components';
import { insideShell } from '../../../shell/invoke';
import { EngineError } from '../../errors';
import { throwIfConversionCancelled } from '../../jobRunner';
import { assertFileWithinMemoryLimit } from '../../memoryGuard';
import { writeOwnedTempFile } from '../../tempFiles';
import { type EngineFile, type FileResult, type LogCallback } from '../../types';
import { base64Of, decodeWithWebView, type ImageDecoder } from '../../pictures/pagePictures';
import { imageTypeOf, jpegOrientation } from '../../pictures/imageTypes';

export const NO_IMAGE_SOURCE = textKey('Image input must be a Blob or have a readable file path');
export const IMAGE_UNREADABLE = textKey('Failed to read image file');

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);
}

export function htmlPage(title: string, dataUrl: string): string {
  const safe = escapeHtml(title);
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>${safe}</title>
<style>
body { margin: 0; padding: 0; }
img { display: block; width: 100%; height: auto; }
</style>
</head>
<body>
<img src="${dataUrl}" alt="${safe}">
</body>
</html>
`;
}

export async function imageToHtml(file: EngineFile, log: LogCallback, decode: ImageDecoder = decodeWithWebView): Promise<FileResult> {
  const source = file.path;
  let bytes: Uint8Array;
  try {
    if (insideShell() && source) {
      await assertFileWithinMemoryLimit({ path: source });
      bytes = await fs.readFile(source);
    } else if (file.arrayBuffer) bytes = new Uint8Array(await file.arrayBuffer());
    else throw new EngineError(NO_IMAGE_SOURCE);
  } catch (error) {
    if (error instanceof EngineError) throw error;
    throw new EngineError(IMAGE_UNREADABLE);
  }
  let type = imageTypeOf(file.name, file.type);
  if ((type === 'image/jpeg' || type === 'image/jpg') && jpegOrientation(bytes) !== 1) {
    bytes = await decode(bytes, type);
    type = 'image/png';
  }
  const dataUrl = `data:${type};base64,${await base64Of(bytes)}`;
  const page = htmlPage(fileStem(file.name), dataUrl);
  throwIfConversionCancelled();
  const tempFilePath = await writeOwnedTempFile(new TextEncoder().encode(page), 'html');
  log('Image to HTML conversion completed successfully!');
  return { tempFilePath, filename: `${fileStem(file.name)}.html` };
}
