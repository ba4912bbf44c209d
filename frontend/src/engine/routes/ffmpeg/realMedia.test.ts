import { describe, expect, it } from 'vitest';
import { fitRealMediaQuality } from './realMedia';

const TOO_LARGE = 'ffmpeg exited with code 1: Muxing packets larger than 64 kB (81234) is not supported';

function runner(fits: (q: number) => boolean) {
  const tried: number[] = [];
  const run = async (args: string[]) => {
    const at = args.indexOf('-q:v');
    const q = at < 0 ? 2 : Number(args[at + 1]);
    tried.push(q);
    if (!fits(q)) throw new Error(TOO_LARGE);
    return '';
  };
  return { run, tried };
}

describe('fitRealMediaQuality', () => {
  it('searches the finest quality that fits and runs it last', async () => {
    const { run, tried } = runner((q) => q >= 9);
    const log: string[] = [];
    await fitRealMediaQuality(['-i', 'logo.png', 'out.rm'], run, (l) => log.push(l), 'png');
    expect(tried.at(-1)).toBe(9);
    expect(log).toContain("RealMedia's 64 KB frame limit requires quality 9 at this resolution; using the highest supported quality.");
  });

  // A still is an image, a clip (an animated GIF too) a video.
  it.each([
    ['png', 'this image'],
    ['tiff', 'this image'],
    ['mp4', 'this video'],
    ['webm', 'this video'],
    ['gif', 'this video'],
  ])('%s: when even quality 31 is too large it gives up, naming %s', async (source, what) => {
    await expect(fitRealMediaQuality(['-i', `x.${source}`, 'out.rm'], runner(() => false).run, () => {}, source)).rejects.toThrow(
      `RealMedia cannot store ${what} within its 64 KB frame limit at this resolution. Choose a smaller resolution or a modern video format.`,
    );
  });

  it('passes other failures through', async () => {
    const broken = async () => {
      throw new Error('Unknown encoder');
    };
    await expect(fitRealMediaQuality(['out.rm'], broken, () => {}, 'png')).rejects.toThrow('Unknown encoder');
  });

  it('a first run that fits is the only run', async () => {
    const { run, tried } = runner(() => true);
    await fitRealMediaQuality(['-q:v', '5', 'out.rm'], run, () => {}, 'mp4');
    expect(tried).toEqual([5]);
  });
});
