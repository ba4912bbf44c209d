// The animation player's clock, shaped like a media element (current time, duration, paused,
// seeking, ended, rate, loop, play and pause, and the same events), so the editor can drive an
// animation exactly like a video. Time moves only when `tick` is called with the page's clock.
import { FrameComposer, type AnimationSource } from './frames';
import { fail, FRAME_NOT_DECODED } from './limits';
import { isGif, readGif } from './gif';
import { isWebp, readWebp, type StillDecoder } from './webp';

export const MIN_RATE = 0.1;

/** The frame list of a GIF or WebP, by its signature. */
export function readAnimation(bytes: Uint8Array, limitBytes: number, decodeStill: StillDecoder): AnimationSource {
  if (isGif(bytes)) return readGif(bytes, limitBytes);
  if (isWebp(bytes)) return readWebp(bytes, limitBytes, decodeStill);
  return fail(FRAME_NOT_DECODED);
}

export class AnimationPlayback extends EventTarget {
  readonly composer: FrameComposer;
  readonly duration: number;
  readonly width: number;
  readonly height: number;
  paused = true;
  seeking = false;
  ended = false;
  loop = false;
  private time = 0;
  private rate = 1;
  private last: number | null = null;

  constructor(source: AnimationSource) {
    super();
    this.composer = new FrameComposer(source);
    this.duration = this.composer.duration;
    this.width = source.width;
    this.height = source.height;
  }

  private emit(type: string): void {
    this.dispatchEvent(new Event(type));
  }

  get currentTime(): number {
    return this.time;
  }

  set currentTime(seconds: number) {
    this.seeking = true;
    this.emit('seeking');
    this.time = Math.min(this.duration, Math.max(0, Number.isFinite(seconds) ? seconds : 0));
    this.ended = false;
    this.last = null;
    this.seeking = false;
    this.emit('timeupdate');
    this.emit('seeked');
  }

  get playbackRate(): number {
    return this.rate;
  }

  set playbackRate(rate: number) {
    this.rate = Math.max(MIN_RATE, Number.isFinite(rate) ? rate : 1);
    this.emit('ratechange');
  }

  async play(): Promise<void> {
    if (!this.paused) return;
    if (this.ended || this.time >= this.duration) this.time = 0;
    this.ended = false;
    this.paused = false;
    this.last = null;
    this.emit('play');
    this.emit('playing');
  }

  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.last = null;
    this.emit('pause');
  }

  /** Moves time to the page clock `nowMs`; answers the frame to show. */
  tick(nowMs: number): number {
    if (!this.paused && !this.seeking) {
      if (this.last !== null) {
        let next = this.time + ((nowMs - this.last) / 1000) * this.rate;
        if (next >= this.duration) {
          if (this.loop && this.duration > 0) next %= this.duration;
          else {
            next = this.duration;
            this.time = next;
            this.paused = true;
            this.ended = true;
            this.last = null;
            this.emit('timeupdate');
            this.emit('pause');
            this.emit('ended');
            return this.composer.frameAt(next).index;
          }
        }
        this.time = next;
        this.emit('timeupdate');
      }
      this.last = nowMs;
    }
    return this.composer.frameAt(this.time).index;
  }
}
