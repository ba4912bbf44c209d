// How far a file's tool run has got, read from the lines the tool writes: FFmpeg names the
// source's duration in its banner ("Duration: 00:01:02.50") and the output's time in its
// statistics ("time=00:00:31.25"); the command line logged before it tells a trimmed length,
// and a two-pass encode counts each pass as half.

/** Seconds of a clock text ("01:02:03.5", "1:05", "12.5"); undefined for anything else. */
export function clockSeconds(text: string): number | undefined {
  if (!/^\d+(?::\d+){0,2}(?:\.\d+)?$/.test(text)) return undefined;
  return text.split(':').reduce((total, part) => total * 60 + Number(part), 0);
}

const DURATION = /\bDuration:\s*(\d+:\d+:\d+(?:\.\d+)?)/;
const TIME = /\btime=\s*(\d+:\d+:\d+(?:\.\d+)?)/;
const COMMAND = /(?:^|\] )(?:Local FFmpeg command|Pass [12] command|Palette generation command|GIF creation command): ffmpeg (.*)$/;
const PASS = /Starting Pass (\d)\/(\d)/;

function optionValue(words: readonly string[], name: string): number | undefined {
  const at = words.lastIndexOf(name);
  return at >= 0 && at + 1 < words.length ? clockSeconds(words[at + 1]!) : undefined;
}

/** Follows one file's tool lines; `fraction` is 0 until the tool has said enough to measure. */
export class ToolProgress {
  private duration: number | undefined;
  private start: number | undefined;
  private length: number | undefined;
  private pass = 0;
  private passes = 1;
  private done = 0;

  get fraction(): number {
    return this.done;
  }

  /** Takes one line; answers whether the fraction grew. */
  feed(line: string): boolean {
    const pass = PASS.exec(line);
    if (pass) {
      this.passes = Math.max(1, Number(pass[2]));
      this.pass = Math.min(this.passes - 1, Math.max(0, Number(pass[1]) - 1));
      return false;
    }
    const command = COMMAND.exec(line);
    if (command) {
      const words = command[1]!.split(/\s+/);
      this.start = optionValue(words, '-ss');
      this.length = optionValue(words, '-t');
      return false;
    }
    const duration = DURATION.exec(line);
    if (duration && this.duration === undefined) {
      this.duration = clockSeconds(duration[1]!);
      return false;
    }
    const time = TIME.exec(line);
    if (!time) return false;
    const expected = this.expected();
    const at = clockSeconds(time[1]!);
    if (!expected || at === undefined) return false;
    const next = Math.min(1, (this.pass + Math.min(1, at / expected)) / this.passes);
    if (next <= this.done) return false;
    this.done = next;
    return true;
  }

  private expected(): number | undefined {
    let seconds = this.duration;
    if (seconds !== undefined && this.start !== undefined) seconds = Math.max(0, seconds - this.start);
    if (this.length !== undefined) seconds = seconds === undefined ? this.length : Math.min(seconds, this.length);
    return seconds && seconds > 0 ? seconds : undefined;
  }
}

/**
 * A batch's progress in percent: the files done and the measured part of those still running,
 * never going back while the run lasts.
 */
export class BatchProgress {
  private readonly running: number[];
  private finished = 0;
  private shown = 0;

  constructor(private readonly total: number) {
    this.running = Array.from({ length: total }, () => 0);
  }

  /** A file's measured fraction grew; answers the percent to show, or undefined when unchanged. */
  partial(index: number, fraction: number): number | undefined {
    this.running[index] = fraction;
    return this.report();
  }

  /** A file was converted. */
  converted(index: number): number | undefined {
    this.running[index] = 0;
    this.finished += 1;
    return this.report();
  }

  /** A file failed: what it had measured no longer counts, and the bar holds where it stands. */
  failed(index: number): void {
    this.running[index] = 0;
  }

  private report(): number | undefined {
    if (this.total === 0) return undefined;
    const sum = this.running.reduce((a, b) => a + b, 0);
    const percent = Math.min(100, ((this.finished + sum) / this.total) * 100);
    if (percent <= this.shown) return undefined;
    this.shown = percent;
    return percent;
  }
}
