import { PDFDocument } from 'pdf-lib';
import { beforeAll, describe, expect, it } from 'vitest';
import { encodePng } from '../codecs/jsquash';
import { animatedPng, damagedPngs, interlacedPng, soundPng, soundSplitPng } from '../testing/damagedPngs';
import { installNodeCodecs } from '../testing/nodeCodecs';
import { assertSoundPng } from './pngCheck';

beforeAll(installNodeCodecs);

describe('assertSoundPng', () => {
  it.each(Object.entries(damagedPngs()))('refuses a PNG with %s', (_, bytes) => {
    expect(() => assertSoundPng(bytes, 'scan.png')).toThrow(/^scan\.png is damaged\.$/);
  });

  it('refuses what is no PNG at all: other bytes, a bare signature, a first chunk that is not the header', () => {
    const good = soundPng();
    for (const bytes of [new Uint8Array([1, 2, 3]), good.subarray(0, 8), Uint8Array.from([...good.subarray(0, 8), ...good.subarray(33)])]) {
      expect(() => assertSoundPng(bytes, 'x.png')).toThrow('x.png is damaged.');
    }
  });

  it('passes sound pictures, plain, split, interlaced and from an encoder, which the PDF library then embeds', async () => {
    const encoded = await encodePng({ data: new Uint8ClampedArray(7 * 5 * 4).fill(200), width: 7, height: 5 });
    const pdf = await PDFDocument.create();
    for (const bytes of [soundPng(), soundSplitPng(), interlacedPng(1, 1), interlacedPng(3, 5), interlacedPng(9, 9), encoded]) {
      expect(assertSoundPng(bytes, 'ok.png')).toEqual({ animated: false });
      await pdf.embedPng(bytes);
    }
    expect(assertSoundPng(animatedPng(), 'a.png')).toEqual({ animated: true });
  });
});
