// The raw content streams of a PDF's pages, read with pdf-lib, for what pdf.js does not report:
// the ActualText of marked-content sequences. The document is parsed once, on the first page that
// needs it, and any failure (damaged, encrypted, unsupported filter) answers nothing.
import type { PDFDict, PDFDocument } from 'pdf-lib';
import { concatBytes } from '../../bytes';
import { topLevelSequences, type MarkedSequence } from './contentTokens';

const LINE_FEED = Uint8Array.of(0x0a);

export type ActualTextReader = (pageIndex: number) => Promise<MarkedSequence[] | undefined>;

/** A reader over the PDF's bytes, fetched and parsed at most once and only when a page asks. */
export function pdfLibActualTextReader(loadBytes: () => Promise<Uint8Array>): ActualTextReader {
  let opened: Promise<{ lib: typeof import('pdf-lib'); document: PDFDocument }> | undefined;
  const open = () =>
    (opened ??= (async () => {
      const lib = await import('pdf-lib');
      const document = await lib.PDFDocument.load(await loadBytes(), {
        parseSpeed: lib.ParseSpeeds.Fastest,
        ignoreEncryption: true,
        updateMetadata: false,
        throwOnInvalidObject: false,
      });
      return { lib, document };
    })());
  return async (pageIndex) => {
    try {
      const { lib, document } = await open();
      const node = document.getPage(pageIndex).node;
      const contents = node.Contents();
      const streams = contents instanceof lib.PDFArray ? contents.asArray().map((ref) => document.context.lookup(ref)) : [contents];
      const parts: Uint8Array[] = [];
      for (const stream of streams) {
        if (stream instanceof lib.PDFRawStream) parts.push(lib.decodePDFRawStream(stream).decode());
        else if (stream instanceof lib.PDFStream) parts.push(stream.getContents());
      }
      const content = concatBytes(parts.flatMap((part) => [part, LINE_FEED]));
      const properties = node.Resources()?.lookupMaybe(lib.PDFName.of('Properties'), lib.PDFDict);
      const named = (name: string) => {
        const text = (properties?.lookupMaybe(lib.PDFName.of(name), lib.PDFDict) as PDFDict | undefined)?.lookup(lib.PDFName.of('ActualText'));
        return text instanceof lib.PDFString || text instanceof lib.PDFHexString ? text.asBytes() : undefined;
      };
      return topLevelSequences(content, named);
    } catch {
      // Unreadable raw content leaves the page's text as pdf.js read it.
      return undefined;
    }
  };
}
