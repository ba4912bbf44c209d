// Whole frames of an animation from its patches: each frame draws a rectangle over what the
// earlier ones left (blended or replacing), then disposes of it (keeps it, clears it, or puts
// back what was there). Seeking starts from the nearest kept key frame instead of frame 0.
import { keyFrameCapacity } from './limits';

/** RGBA pixels. */
export type Pixels = Uint8ClampedArray<ArrayBuffer>;

export type Disposal = 'keep' | 'background' | 'previous';

export interface FramePatch {
  x: number;
  y: number;
  width: number;
  height: number;
  delayMs: number;
  disposal: Disposal;
  /** Alpha-blend over the canvas; otherwise the patch replaces the pixels it covers. */
  blend: boolean;
}

export interface AnimationSource {
  width: number;
  height: number;
  frames: readonly FramePatch[];
  /** The RGBA pixels of a frame's patch (width × height × 4). */
  decode(index: number): Promise<Pixels>;
}

function draw(canvas: Pixels, width: number, height: number, frame: FramePatch, pixels: Pixels): void {
  for (let row = 0; row < frame.height; row += 1) {
    const y = frame.y + row;
    if (y < 0 || y >= height) continue;
    for (let col = 0; col < frame.width; col += 1) {
      const x = frame.x + col;
      if (x < 0 || x >= width) continue;
      const s = (row * frame.width + col) * 4;
      const d = (y * width + x) * 4;
      const a = pixels[s + 3]!;
      if (!frame.blend || a === 255) {
        canvas[d] = pixels[s]!;
        canvas[d + 1] = pixels[s + 1]!;
        canvas[d + 2] = pixels[s + 2]!;
        canvas[d + 3] = a;
      } else if (a > 0) {
        const da = canvas[d + 3]! * (1 - a / 255);
        const oa = a + da;
        for (let c = 0; c < 3; c += 1) canvas[d + c] = (pixels[s + c]! * a + canvas[d + c]! * da) / oa;
        canvas[d + 3] = oa;
      }
    }
  }
}

function clear(canvas: Pixels, width: number, height: number, frame: FramePatch): void {
  for (let y = Math.max(0, frame.y); y < Math.min(height, frame.y + frame.height); y += 1) {
    canvas.fill(0, (y * width + Math.max(0, frame.x)) * 4, (y * width + Math.min(width, frame.x + frame.width)) * 4);
  }
}

/** Composes frames on demand, keeping evenly spaced key frames to seek from. */
export class FrameComposer {
  readonly capacity: number;
  private readonly interval: number;
  /** Canvases ready for frame k to be drawn, for key frames k. */
  private readonly keys = new Map<number, Pixels>();
  private next: { index: number; canvas: Pixels } | null = null;
  decoded = 0;

  constructor(private readonly source: AnimationSource) {
    this.capacity = keyFrameCapacity(source.width, source.height);
    this.interval = Math.max(1, Math.ceil(source.frames.length / Math.max(1, this.capacity)));
  }

  /** The whole canvas showing frame `index`. The answer is the composer's own copy. */
  async frame(index: number): Promise<Pixels> {
    const { width, height, frames } = this.source;
    let from = 0;
    let start: Pixels | null = null;
    if (this.next && this.next.index <= index) {
      from = this.next.index;
      start = this.next.canvas;
    }
    for (const [k, kept] of this.keys) {
      if (k <= index && k > from) {
        from = k;
        start = kept.slice();
      }
    }
    let canvas: Pixels = start ?? new Uint8ClampedArray(width * height * 4);
    for (let i = from; ; i += 1) {
      const frame = frames[i]!;
      if (i % this.interval === 0 && i > 0 && !this.keys.has(i) && this.keys.size < this.capacity) this.keys.set(i, canvas.slice());
      const before: Pixels | null = frame.disposal === 'previous' ? canvas.slice() : null;
      const pixels = await this.source.decode(i);
      this.decoded += 1;
      draw(canvas, width, height, frame, pixels);
      if (i === index) {
        const shown = canvas.slice();
        if (frame.disposal === 'background') clear(canvas, width, height, frame);
        else if (before) canvas = before;
        this.next = i + 1 < frames.length ? { index: i + 1, canvas } : null;
        return shown;
      }
      if (frame.disposal === 'background') clear(canvas, width, height, frame);
      else if (before) canvas = before;
    }
  }

  /** The frame shown at a time in seconds, and when it began. */
  frameAt(seconds: number): { index: number; start: number } {
    let start = 0;
    const frames = this.source.frames;
    for (let i = 0; i < frames.length; i += 1) {
      const end = start + frames[i]!.delayMs / 1000;
      if (seconds < end || i === frames.length - 1) return { index: i, start };
      start = end;
    }
    return { index: 0, start: 0 };
  }

  get duration(): number {
    return this.source.frames.reduce((sum, f) => sum + f.delayMs, 0) / 1000;
  }
}
