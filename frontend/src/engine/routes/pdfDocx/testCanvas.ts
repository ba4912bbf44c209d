// A stand-in canvas for the drawing paths: it records what is drawn on it and makes files of the
// types it is told it can encode, the way a browser canvas falls back to PNG for the others.
import type { DrawingCanvas } from './pageCanvas';

export interface TestCanvas extends DrawingCanvas {
  calls: string[];
  pixels?: Uint8ClampedArray;
}

export function testCanvasFactory(
  options: { encodes?: string[]; widthOf?: (font: string, text: string) => number; blobs?: 'convertToBlob' | 'toBlob' } = {},
) {
  const made: TestCanvas[] = [];
  const encodes = options.encodes ?? ['image/png', 'image/jpeg'];
  const make = (width: number, height: number): TestCanvas => {
    const calls: string[] = [];
    const file = (type: string, quality?: number) => {
      const actual = encodes.includes(type) ? type : 'image/png';
      calls.push(`encode ${type} ${quality ?? ''}`.trim());
      return new Blob([Uint8Array.from([1, 2, 3])], { type: actual });
    };
    const context = {
      fillStyle: '' as unknown,
      font: '',
      fillRect: (x: number, y: number, w: number, h: number) => calls.push(`fill ${String(context.fillStyle)} ${x} ${y} ${w} ${h}`),
      createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
      putImageData: (image: { data: Uint8ClampedArray }, x: number, y: number) => {
        canvas.pixels = image.data;
        calls.push(`put ${x} ${y}`);
      },
      measureText: (text: string) => ({ width: options.widthOf?.(context.font, text) ?? 100 }),
    };
    const canvas: TestCanvas = {
      width,
      height,
      calls,
      getContext: () => context,
      ...(options.blobs === 'toBlob'
        ? { toBlob: (done: (b: Blob | null) => void, type: string, quality?: number) => done(file(type, quality)) }
        : { convertToBlob: async ({ type, quality }: { type: string; quality?: number }) => file(type, quality) }),
    };
    made.push(canvas);
    return canvas;
  };
  return { make, made };
}
