import { describe, expect, it } from 'vitest';
import { extractToolError } from './toolError';

describe('tool error in the log', () => {
  it('names a missing filter first', () => {
    const log = "[a.mp4] frame=1\n[a.mp4] [AVFilterGraph @ 0x1] no such filter: 'zscale'\n[a.mp4] sample rate 7 is not supported by x";
    expect(extractToolError(log)).toBe("No such filter: 'zscale'");
  });

  it('gathers an unsupported value with the supported list, up to a stop line', () => {
    const log = [
      '[a.wav] [libmp3lame @ 0x1] Sample rate 7 is not supported by the encoder',
      '[a.wav] [libmp3lame @ 0x1] Supported sample rates:',
      '[a.wav] [libmp3lame @ 0x1]   44100',
      '[a.wav] [libmp3lame @ 0x1] 48000',
      '[a.wav] [libmp3lame @ 0x1] two words',
      '[a.wav] [aost#0:0] Error while opening encoder',
      '[a.wav] [x] 32000',
    ].join('\n');
    expect(extractToolError(log)).toBe('Sample rate 7 is not supported by the encoder\nSupported sample rates:\n  44100\n  48000');
  });

  it('answers nothing for a lone line or a log without tool errors', () => {
    expect(extractToolError('[a] Channel layout is not supported by this')).toBeNull();
    expect(extractToolError('[a] Conversion completed successfully')).toBeNull();
  });

  it('keeps the last message that counts', () => {
    const log = ['A is not supported by x', 'Supported: 1', '', 'B is not supported by y', 'Supported: 2'].join('\n');
    expect(extractToolError(log)).toBe('B is not supported by y\nSupported: 2');
  });
});
