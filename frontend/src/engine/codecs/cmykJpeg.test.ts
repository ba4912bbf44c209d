// Four-component JPEGs told apart by their markers, and their planes made RGB as libjpeg shows them.
import { describe, expect, it } from 'vitest';
import { cmykPlanesToRgba, plainCmykJpeg } from './cmykJpeg';

const segment = (marker: number, body: number[]) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 0xff, ...body];
// A frame of 3 × 2 with the given number of components, then a scan and, unless cut, the end.
function jpeg(components: number, extra: number[][] = [], end = true): Uint8Array {
  const sof = segment(0xc0, [8, 0, 2, 0, 3, components, ...Array.from({ length: components }, (_, i) => [i + 1, 0x11, 0]).flat()]);
  const sos = segment(0xda, [1, 1, 0, 0, 63, 0]);
  return Uint8Array.from([0xff, 0xd8, ...extra.flat(), ...sof, ...sos, 1, 2, 3, ...(end ? [0xff, 0xd9] : [])]);
}
const ADOBE = segment(0xee, [...'Adobe'].map((c) => c.charCodeAt(0)).concat([0, 100, 0, 0, 0, 0, 0]));

describe('CMYK JPEGs without an Adobe marker', () => {
  it.each([
    ['four components, no Adobe marker', jpeg(4), { width: 3, height: 2, truncated: false, unit: { width: 8, height: 8 } }],
    ['cut off before its end', jpeg(4, [], false), { width: 3, height: 2, truncated: true, unit: { width: 8, height: 8 } }],
    [
      'behind an EXIF block',
      jpeg(4, [segment(0xe1, [0x45, 0x78, 0x69, 0x66, 0, 0])]),
      { width: 3, height: 2, truncated: false, unit: { width: 8, height: 8 } },
    ],
    ['Adobe’s CMYK, which FFmpeg reads right', jpeg(4, [ADOBE]), null],
    ['a colour JPEG', jpeg(3), null],
    ['no JPEG at all', new Uint8Array([0x89, 0x50, 0x4e, 0x47]), null],
  ])('%s', (_name, bytes, frame) => {
    expect(plainCmykJpeg(bytes)).toEqual(frame);
  });

  it('turns the planes into RGB as ImageMagick does, and shows rows a cut-off scan never reached as grey', () => {
    // Two rows of two pixels; each plane holds 255 minus the ink. Red ink (M and Y), then black
    // at half (K), then no ink, then full cyan.
    const planes = Uint8Array.from(
      [
        [255, 255, 255, 0],
        [0, 255, 255, 255],
        [0, 255, 255, 255],
        [255, 128, 255, 255],
      ].flat(),
    );
    const rgba = (frame: { truncated: boolean; height: number }) => [...cmykPlanesToRgba(planes, { width: 2, ...frame })];
    // Units of one pixel here, so that a cut can fall inside the picture.
    const unit = { width: 1, height: 1 };
    expect(rgba({ height: 2, truncated: false })).toEqual([255, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 0, 255, 255, 255]);
    // A cut file whose last units no scan reached: every plane 0 from there on, in coding order.
    const cut = Uint8Array.from([255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 128, 0, 0]);
    expect([...cmykPlanesToRgba(cut, { width: 2, height: 2, truncated: true, unit })]).toEqual([
      255, 0, 0, 255, 128, 128, 128, 255, 64, 64, 64, 255, 64, 64, 64, 255,
    ]);
    // A blank unit before the last one coded is ink, as are the same zeros in a whole file.
    const gap = Uint8Array.from([0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 128, 0, 0]);
    expect([...cmykPlanesToRgba(gap, { width: 2, height: 2, truncated: true, unit })].slice(0, 4)).toEqual([0, 0, 0, 255]);
    expect([...cmykPlanesToRgba(cut, { width: 2, height: 2, truncated: false, unit })].slice(8)).toEqual([0, 0, 0, 255, 0, 0, 0, 255]);
  });
});
