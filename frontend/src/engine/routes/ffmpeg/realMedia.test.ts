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
    await fitRealMediaQuality(['-i', 'logo.png', 'out.rm'], run, (l) => log.push(l));
    expect(tried.at(-1)).toBe(9);
    expect(log).toContain("RealMedia's 64 KB frame limit requires quality 9 at this resolution; using the highest supported quality.");
  });

  it('gives up when even quality 31 is too large, and passes other failures through', async () => {
    await expect(fitRealMediaQuality(['-i', 'x.png', 'out.rm'], runner(() => false).run, () => {})).rejects.toThrow(
      'RealMedia cannot store this image within its 64 KB frame limit at this resolution. Choose a smaller resolution or a modern video format.',
    );
    const broken = async () => {
      throw new Error('Unknown encoder');
    };
    await expect(fitRealMediaQuality(['out.rm'], broken, () => {})).rejects.toThrow('Unknown encoder');
  });

  it('a first run that fits is the only run', async () => {
    const { run, tried } = runner(() => true);
    await fitRealMediaQuality(['-q:v', '5', 'out.rm'], run, () => {});
    expect(tried).toEqual([5]);
  });
});
