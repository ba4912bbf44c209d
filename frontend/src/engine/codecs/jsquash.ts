// The WebAssembly image codecs of the web view: MozJPEG (encode and decode), the WebP encoder (SIMD build when the engine validates it) and the PNG encoder.
// Each loads on first use from the embedded assets; tests hand in compiled modules instead,
// since Node has no way to fetch the files the codecs name.
import { textKey } from '../../i18n/translate';
import { EngineError } from '../errors';
import { resizeLanczos3 } from './lanczos';
import type { Pixels } from './pixels';

export const WEBP_ENCODING_ERROR = textKey('Encoding error.');

type JpegEncode = typeof import('@jsquash/jpeg/encode');
type JpegDecode = typeof import('@jsquash/jpeg/decode');
type WebpEncode = typeof import('@jsquash/webp/encode');
type PngEncode = typeof import('@jsquash/png/encode');

// ImageData is what the codecs hand back; Node and some workers lack the constructor.
function ensureImageData(): void {
  if (typeof globalThis.ImageData === 'undefined') {
    (globalThis as { ImageData?: unknown }).ImageData = class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
        readonly height: number,
      ) {}
    };
  }
}

let jpegEncoder: Promise<JpegEncode> | null = null;
let jpegDecoder: Promise<JpegDecode> | null = null;
let webpEncoder: Promise<WebpEncode> | null = null;
let pngEncoder: Promise<PngEncode> | null = null;

function once<T>(slot: Promise<T> | null, load: () => Promise<T>, keep: (p: Promise<T> | null) => void): Promise<T> {
  if (slot) return slot;
  const loading = load();
  keep(loading);
  // A failed load is tried again next time rather than remembered.
  loading.catch(() => keep(null));
  return loading;
}

const loadJpegEncoder = () =>
  once(
    jpegEncoder,
    () => (ensureImageData(), import('@jsquash/jpeg/encode')),
    (p) => (jpegEncoder = p),
  );
const loadJpegDecoder = () =>
  once(
    jpegDecoder,
    () => (ensureImageData(), import('@jsquash/jpeg/decode')),
    (p) => (jpegDecoder = p),
  );
const loadWebpEncoder = () =>
  once(
    webpEncoder,
    () => (ensureImageData(), import('@jsquash/webp/encode')),
    (p) => (webpEncoder = p),
  );
const loadPngEncoder = () =>
  once(
    pngEncoder,
    () => (ensureImageData(), import('@jsquash/png/encode')),
    (p) => (pngEncoder = p),
  );

/** Compiled codec modules for an environment that cannot fetch them (tests under Node). */
export interface CodecModules {
  jpegEncode: WebAssembly.Module;
  jpegDecode: WebAssembly.Module;
  webpEncode: WebAssembly.Module;
  pngEncode: WebAssembly.Module;
}

export async function initCodecsFrom(modules: CodecModules): Promise<void> {
  const [jpegEnc, jpegDec, webp, png] = await Promise.all([loadJpegEncoder(), loadJpegDecoder(), loadWebpEncoder(), loadPngEncoder()]);
  // The Emscripten codecs take a compiled module as their one argument (their typings only
  // name the option form).
  const withModule = (init: (arg: never) => Promise<unknown>, module: WebAssembly.Module) => init(module as never);
  await Promise.all([
    withModule(jpegEnc.init, modules.jpegEncode),
    withModule(jpegDec.init, modules.jpegDecode),
    withModule(webp.init, modules.webpEncode),
    png.init(modules.pngEncode),
  ]);
}

/** Loads the JPEG codec ahead of the first image. */
export async function preloadJpegCodecs(): Promise<void> {
  await Promise.all([loadJpegEncoder(), loadJpegDecoder()]);
}

/** MozJPEG at the given quality, its other settings as the encoder has them (progressive, 4:2:0). */
export async function encodeJpeg(image: Pixels, quality: number): Promise<Uint8Array> {
  const codec = await loadJpegEncoder();
  return new Uint8Array(await codec.default(image as ImageData, { quality }));
}

/** Decodes JPEG bytes to RGBA, ignoring any orientation tag: PDF ignores it too. */
export async function decodeJpeg(bytes: Uint8Array): Promise<Pixels> {
  const codec = await loadJpegDecoder();
  // A copy of exactly these bytes: a view's buffer may hold the whole file around them.
  const image = await codec.default(new Uint8Array(bytes).buffer, { preserveOrientation: false });
  return { data: image.data, width: image.width, height: image.height };
}

/** Lanczos-3 to the given size, in linear light (as the jSquash resizer does by default); the result is opaque. */
export async function resizePixels(image: Pixels, width: number, height: number): Promise<Pixels> {
  return resizeLanczos3(image, width, height);
}

export type WebpOptions = Partial<import('@jsquash/webp/meta').EncodeOptions>;

/** WebP over the encoder's defaults (quality 75, method 4); an empty answer is a failure. */
export async function encodeWebp(image: Pixels, options: WebpOptions = {}): Promise<Uint8Array> {
  const codec = await loadWebpEncoder();
  const out = new Uint8Array(await codec.default(image as ImageData, options));
  if (out.length === 0) throw new EngineError(WEBP_ENCODING_ERROR);
  return out;
}

export async function encodePng(image: Pixels): Promise<Uint8Array> {
  const codec = await loadPngEncoder();
  return new Uint8Array(await codec.default(image as ImageData));
}
