import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { convertStep } from '../dispatcher';
import '../index';
import { beginConversionJob, resetConversionSlotForTests } from '../jobRunner';
import { registerRoute } from '../routeTable';
import { resetDispatcherForTests } from '../singleStep';
import { EngineFake } from '../testSupport';
import { largestEmbeddedPicture } from './embeddedPictures';
import { pictureSize } from './pictureSize';
import { assertEmbeddedWithinBudget, assertPictureWithinBudget, megapixels, overPixelBudget, sourcePictureSize } from './pixelBudget';
import { engineSource } from '../types';

// Crafted headers: a few bytes that declare a size, never a decodable picture.
const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const be16 = (v: number) => [(v >>> 8) & 255, v & 255];
const le16 = (v: number) => [v & 255, (v >>> 8) & 255];
const le24 = (v: number) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255];
const le32 = (v: number) => [...le16(v & 0xffff), ...le16(v >>> 16)];
const zeros = (n: number) => new Array<number>(n).fill(0);

const png = (w: number, h: number) => bytes([0x89], 'PNG\r\n\x1a\n', be32(13), 'IHDR', be32(w), be32(h), [8, 2, 0, 0, 0]);
/** A JPEG whose frame header follows `app` bytes of metadata segments. */
const jpeg = (w: number, h: number, app = 0) => {
  const segments: number[] = [];
  for (let left = app; left > 0; left -= 65533) {
    const part = Math.min(left, 65533);
    segments.push(0xff, 0xe1, ...be16(part + 2), ...zeros(part));
  }
  return bytes([0xff, 0xd8], segments, [0xff, 0xc0], be16(17), [8], be16(h), be16(w), [3], zeros(9));
};
const riff = (chunk: Uint8Array) => bytes('RIFF', le32(4 + chunk.length), 'WEBP', [...chunk]);
const box = (type: string, body: Uint8Array) => bytes(be32(8 + body.length), type, [...body]);
/** An EBML element: its ID, an 8-byte size (or the unknown size) and its body. */
const ebml = (id: number[], body: Uint8Array, unknownSize = false) =>
  bytes(id, [0x01], unknownSize ? new Array<number>(7).fill(0xff) : [0, 0, 0, ...be32(body.length)], [...body]);
const ebmlUint = (id: number[], value: number, size = 2) =>
  ebml(id, bytes(size === 8 ? [...be32(Math.floor(value / 2 ** 32)), ...be32(value >>> 0)] : be16(value)));
/** A WebM file with a sound track and a video track of w × h; `tracksAfterMedia` puts the tracks behind a cluster. */
const webm = (w: number, h: number, tracksAfterMedia = false, widthBytes = 2) => {
  const entry = (...inner: Uint8Array[]) => ebml([0xae], bytes(...inner.map((part) => [...part])));
  const tracks = ebml(
    [0x16, 0x54, 0xae, 0x6b],
    bytes(
      [...entry(ebml([0xe1], ebmlUint([0x9f], 2)))],
      [...entry(ebml([0xe0], bytes([...ebmlUint([0xb0], w, widthBytes)], [...ebmlUint([0xba], h)])))],
    ),
  );
  const cluster = ebml([0x1f, 0x43, 0xb6, 0x75], bytes([...ebmlUint([0xe7], 0)], [...ebml([0xa3], bytes(zeros(64)))]));
  const body = tracksAfterMedia ? bytes([...cluster], [...tracks]) : bytes([...tracks], [...cluster]);
  return bytes([...ebml([0x1a, 0x45, 0xdf, 0xa3], ebml([0x42, 0x82], bytes('webm')))], [...ebml([0x18, 0x53, 0x80, 0x67], body, true)]);
};
const chunk = (id: string, body: Uint8Array) => bytes(id, le32(body.length), [...body], body.length % 2 ? [0] : []);
const list = (kind: string, ...chunks: Uint8Array[]) => chunk('LIST', bytes(kind, ...chunks.map((c) => [...c])));
/** An AVI whose main header says mainW × mainH and whose one video stream's format says w × h. */
const avi = (mainW: number, mainH: number, w: number, h: number) => {
  const avih = chunk('avih', bytes(zeros(32), le32(mainW), le32(mainH), zeros(16)));
  const audio = list('strl', chunk('strh', bytes('auds', zeros(52))), chunk('strf', bytes(le16(1), zeros(16))));
  const video = list('strl', chunk('strh', bytes('vidsMJPG', zeros(48))), chunk('strf', bytes(le32(40), le32(w), le32(h >>> 0), zeros(28))));
  const body = bytes('AVI ', [...list('hdrl', avih, audio, video)], [...list('movi', chunk('00dc', bytes(zeros(10))))]);
  return bytes('RIFF', le32(body.length), [...body]);
};
const base64 = (data: Uint8Array) => btoa(String.fromCharCode(...data));

describe('the size a header declares', () => {
  const tiff = bytes('II*\0', le32(8), le16(2), le16(256), le16(4), le32(1), le32(16000), le16(257), le16(3), le32(1), le16(9000), zeros(6));
  const icon = bytes([0, 0, 1, 0], le16(1), [16, 16], zeros(10), le32(22), [...png(20000, 20000)]);
  const ispe = (w: number, h: number) => box('ispe', bytes(zeros(4), be32(w), be32(h)));
  const ipco = box('ipco', bytes([...ispe(160, 120)], [...ispe(16000, 16000)]));
  const avif = bytes([...box('ftyp', bytes('avif', zeros(8)))], [...box('meta', bytes(zeros(4), [...box('iprp', ipco)]))]);
  it.each<[string, Uint8Array, { width: number; height: number } | undefined]>([
    ['PNG', png(16000, 16000), { width: 16000, height: 16000 }],
    ['JPEG with its frame header after 200 KB of metadata', jpeg(12000, 6000, 200_000), { width: 12000, height: 6000 }],
    ['JPEG cut before its frame header', jpeg(12000, 6000, 200_000).slice(0, 100_000), undefined],
    ['GIF', bytes('GIF89a', le16(65535), le16(65535), zeros(3)), { width: 65535, height: 65535 }],
    ['WebP extended', riff(bytes('VP8X', le32(10), zeros(4), le24(15999), le24(15999))), { width: 16000, height: 16000 }],
    ['WebP lossless', riff(bytes('VP8L', le32(5), [0x2f], le32(16383 | (16383 << 14)))), { width: 16384, height: 16384 }],
    ['WebP lossy', riff(bytes('VP8 ', le32(10), zeros(3), [0x9d, 0x01, 0x2a], le16(16000), le16(16000))), { width: 16000, height: 16000 }],
    ['BMP stored from the top', bytes('BM', zeros(12), le32(40), le32(20000), le32(-6000 >>> 0)), { width: 20000, height: 6000 }],
    ['TIFF', tiff, { width: 16000, height: 9000 }],
    ['icon with a PNG entry', icon, { width: 20000, height: 20000 }],
    ['AVIF, the larger of its items', avif, { width: 16000, height: 16000 }],
    ['WebM, the video track', webm(16000, 16000), { width: 16000, height: 16000 }],
    ['Matroska with its tracks behind the media', webm(16000, 16000, true), undefined],
    ['Matroska with a width past 32 bits', webm(2 ** 40, 16000, false, 8), undefined],
    ['Matroska cut inside its tracks', webm(16000, 16000).slice(0, 70), undefined],
    ["AVI, the video stream's format", avi(320, 240, 16000, -16000), { width: 16000, height: 16000 }],
    ['AVI, the main header without a stream format', avi(20000, 9000, 0, 0), { width: 20000, height: 9000 }],
    ['PSD', bytes('8BPS', be16(1), zeros(8), be32(30000), be32(40000)), { width: 40000, height: 30000 }],
    ['QOI', bytes('qoif', be32(12000), be32(12000), zeros(4)), { width: 12000, height: 12000 }],
    ['PNG of no width', png(0, 10), undefined],
    ['plain text', bytes('just some words'), undefined],
  ])('%s', (_, data, size) => {
    expect(pictureSize(data)).toEqual(size);
  });
});

describe('the budget', () => {
  it('accepts 100 megapixels and not one pixel more', () => {
    expect(overPixelBudget({ width: 10000, height: 10000 })).toBe(false);
    expect(overPixelBudget({ width: 10001, height: 10000 })).toBe(true);
    expect(overPixelBudget({ width: 12000, height: 6000 })).toBe(false);
  });

  it.each([
    [256_000_000, '256'],
    [100_010_000, '100.1'],
    [72_000_000, '72'],
    [4_294_836_225, '4294.9'],
  ])('shows %d pixels as %s megapixels', (pixels, text) => {
    expect(megapixels(pixels)).toBe(text);
  });

  it('says the size and the limit', () => {
    expect(() => assertPictureWithinBudget(png(16000, 16000), 'bomb.png')).toThrow(
      'bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.',
    );
    expect(() => assertPictureWithinBudget(png(12000, 6000), 'panorama.png')).not.toThrow();
  });
});

describe('pictures inside a text', () => {
  const svg = (data: Uint8Array) =>
    `<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/png;base64,\n  ${base64(data).replace(/(.{76})/g, '$1\n  ')}"/></svg>`;
  it('finds the largest data: picture, whatever white space breaks its Base64', () => {
    const text = svg(png(800, 600)) + svg(jpeg(20000, 20000, 70_000)) + '<img src="data:text/plain,hello">';
    expect(largestEmbeddedPicture(text)).toEqual({ width: 20000, height: 20000 });
    expect(() => assertEmbeddedWithinBudget(text, 'page.svg')).toThrow(
      'A picture in page.svg is 20000 × 20000 pixels (400 megapixels); the limit is 100 megapixels.',
    );
    expect(largestEmbeddedPicture('<p>no pictures</p>')).toBeUndefined();
  });
});

describe('the conversion door', () => {
  let fake: EngineFake;
  let routed = 0;
  let remove = () => {};
  beforeEach(() => {
    fake = new EngineFake();
    routed = 0;
    remove = registerRoute('image-pdf', async () => {
      routed += 1;
      return { tempFilePath: fake.tempFile('pdf'), filename: 'out.pdf' };
    });
  });
  afterEach(() => {
    remove();
    resetDispatcherForTests();
    resetConversionSlotForTests();
    fake.uninstall();
  });
  const convert = (name: string, data: Uint8Array) => {
    fake.disk.set(`/home/u/${name}`, data);
    return convertStep({
      file: engineSource({ name, path: `/home/u/${name}` }),
      target: 'pdf',
      ffmpegOptions: {},
      onLog: () => undefined,
      args: [],
      local: true,
      isStep: false,
    });
  };

  it('refuses a picture over the budget before any converter sees it, and lets a large one within it through', async () => {
    await expect(convert('bomb.png', png(16000, 16000))).rejects.toThrow(
      'bomb.png is 16000 × 16000 pixels (256 megapixels); the limit is 100 megapixels.',
    );
    expect(routed).toBe(0);
    await expect(convert('panorama.png', png(12000, 6000))).resolves.toMatchObject({ filename: 'out.pdf' });
    expect(routed).toBe(1);
  });

  // The header is asked for while the step's turn is yielded: in the same tick as the call.
  it('asks for the header before yielding its turn, and still refuses before any converter', async () => {
    const job = await beginConversionJob(true);
    const converting = convert('bomb.png', png(16000, 16000));
    expect(fake.commands('read_picture_size')).toEqual([{ path: '/home/u/bomb.png' }]);
    await expect(converting).rejects.toThrow('bomb.png is 16000 × 16000 pixels');
    expect(routed).toBe(0);
    await job.finish();
  });

  it('fails a step cancelled in its turn as cancelled, its header unread', async () => {
    const job = await beginConversionJob(true);
    const converting = convert('bomb.png', png(16000, 16000));
    await job.cancel();
    await expect(converting).rejects.toMatchObject({ name: 'AbortError' });
    expect(routed).toBe(0);
    await job.finish();
  });

  it('reads a file the page holds from its first part', async () => {
    const file = new File([jpeg(16000, 16000, 300_000)], 'bomb.jpg');
    expect(await sourcePictureSize(file)).toEqual({ width: 16000, height: 16000 });
  });
});
