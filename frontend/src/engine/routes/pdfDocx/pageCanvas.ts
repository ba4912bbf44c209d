// The canvas the converter draws on (figure pictures, JPEG photographs, font measuring): this
// window's, an off-screen one, or one handed in. The converter asks only for the little it uses,
// so the drawing paths run the same on a stand-in canvas.

/** The part of a 2D context the converter uses. */
export interface DrawingContext {
  fillStyle: unknown;
  font: string;
  fillRect(x: number, y: number, width: number, height: number): void;
  createImageData(width: number, height: number): { data: Uint8ClampedArray };
  putImageData(image: never, x: number, y: number): void;
  measureText(text: string): { width: number };
}

/** A canvas element or an off-screen canvas: either way to a file. */
export interface DrawingCanvas {
  width: number;
  height: number;
  getContext(type: '2d'): unknown;
  convertToBlob?(options: { type: string; quality?: number }): Promise<Blob>;
  toBlob?(callback: (blob: Blob | null) => void, type: string, quality?: number): void;
}

export type CanvasFactory = (width: number, height: number) => DrawingCanvas | undefined;

/** A canvas of this window (an element where there is a document, else off-screen); none in a window without either. */
export function windowCanvasFactory(): CanvasFactory | undefined {
  if (typeof document !== 'undefined')
    return (width, height) => Object.assign(document.createElement('canvas'), { width, height }) as unknown as DrawingCanvas;
  if (typeof OffscreenCanvas !== 'undefined') return (width, height) => new OffscreenCanvas(width, height) as unknown as DrawingCanvas;
  return undefined;
}

export const contextOf = (canvas: DrawingCanvas | undefined) => (canvas?.getContext('2d') ?? undefined) as DrawingContext | undefined;

/** The canvas as a file of the type asked for; none when the canvas makes another type (it cannot encode this one). */
export async function canvasBytes(canvas: DrawingCanvas, type: string, quality?: number): Promise<Uint8Array | undefined> {
  const blob = canvas.convertToBlob
    ? await canvas.convertToBlob({ type, quality })
    : await new Promise<Blob | null>((resolve) => (canvas.toBlob ? canvas.toBlob(resolve, type, quality) : resolve(null)));
  return blob && blob.type === type ? new Uint8Array(await blob.arrayBuffer()) : undefined;
}
