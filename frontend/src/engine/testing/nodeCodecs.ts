// What the web-view converters need under Node: the WebAssembly codecs compiled from their
// package files (Node cannot fetch the URLs they name), pdf.js's legacy build with its worker
// in the same thread, and Promise.withResolvers for the pdf.js that pdf2md carries.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { simd } from 'wasm-feature-detect';
import { initCodecsFrom } from '../codecs/jsquash';
import { setPdfJsForTests, type PdfJs } from '../pdf/pdfjs';

const withResolvers = <T>() => {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
};
(Promise as unknown as { withResolvers?: unknown }).withResolvers ??= withResolvers;

const require = createRequire(import.meta.url);
const packageFile = (name: string, file: string) => join(dirname(require.resolve(`${name}/package.json`)), file);
const compile = (name: string, file: string) => WebAssembly.compile(readFileSync(packageFile(name, file)));

let ready: Promise<void> | null = null;

export function installNodeCodecs(): Promise<void> {
  ready ??= (async () => {
    const [jpegEncode, jpegDecode, webpEncode, pngEncode] = await Promise.all([
      compile('@jsquash/jpeg', 'codec/enc/mozjpeg_enc.wasm'),
      compile('@jsquash/jpeg', 'codec/dec/mozjpeg_dec.wasm'),
      compile('@jsquash/webp', (await simd()) ? 'codec/enc/webp_enc_simd.wasm' : 'codec/enc/webp_enc.wasm'),
      compile('@jsquash/png', 'codec/pkg/squoosh_png_bg.wasm'),
    ]);
    await initCodecsFrom({ jpegEncode, jpegDecode, webpEncode, pngEncode });
  })();
  return ready;
}

export async function installNodePdfJs(): Promise<void> {
  const pdfjs = (await import('pdfjs-dist/legacy/build/pdf.mjs')) as unknown as PdfJs;
  pdfjs.GlobalWorkerOptions.workerSrc = packageFile('pdfjs-dist', 'legacy/build/pdf.worker.mjs');
  setPdfJsForTests(pdfjs);
}
