// The Markdown text of a PDF by the pdf2md package (over its own pdf.js build); runs inside
// the conversion worker only, so none of it loads in the window.
import pdf2md from '@opendocsg/pdf2md';

export async function pdfMarkdownText(bytes: Uint8Array): Promise<string> {
  return pdf2md(bytes);
}
