import { describe, expect, it } from 'vitest';
import { settingsForPair } from '../settings/table';
import { parseSourceHeaders } from './sourceHeaders';
import { keepsAudioPrecision, sourceAwareSettings } from './sourceAware';

const clip = (size: string, codec = 'h264') =>
  parseSourceHeaders(`  Duration: 00:00:12.00, start: 0.000000, bitrate: 900 kb/s
  Stream #0:0: Video: ${codec} (High), yuv420p(progressive), ${size} [SAR 1:1 DAR 4:3], 800 kb/s, 25 fps
  Stream #0:1: Audio: aac (LC), 44100 Hz, stereo, fltp, 96 kb/s
`);

describe('sourceAwareSettings', () => {
  it('proposes the source values and puts codec, size, rate and pixels first', () => {
    const defs = sourceAwareSettings(settingsForPair('mov', 'mkv'), [clip('640x480')], 'mkv');
    expect(defs.slice(0, 5).map((d) => d.key)).toEqual(['c:v', 'acodec', 's', 'r', 'pix_fmt']);
    expect(defs[0]).toMatchObject({ inheritedValue: 'libx264', defaultLabel: 'H.264' });
    expect(defs[2]).toMatchObject({ inheritedValue: '640x480', defaultLabel: '640 × 480' });
    expect(defs.find((d) => d.key === 't')!.max).toBe(12);
  });

  it('says "Same as source" when the sources differ', () => {
    const defs = sourceAwareSettings(settingsForPair('mov', 'mkv'), [clip('640x480'), clip('320x240')], 'mkv');
    expect(defs.find((d) => d.key === 's')).toMatchObject({ defaultLabel: 'Same as source', sourceVaries: true });
    expect(defs.find((d) => d.key === 's')!.inheritedValue).toBeUndefined();
  });

  it('drops the x264 preset for other encoders', () => {
    const defs = sourceAwareSettings(settingsForPair('mov', 'mkv'), [clip('640x480', 'vp9')], 'mkv');
    expect(defs.map((d) => d.key)).not.toContain('preset');
  });
});

describe('keepsAudioPrecision', () => {
  const deep = parseSourceHeaders('  Stream #0:0: Audio: pcm_s32le, 48000 Hz, stereo, s32, 3072 kb/s\n');
  it('FLAC keeps a 32-bit source only with the deep-sample options', () => {
    expect(keepsAudioPrecision(deep, 'flac', ['-bits_per_raw_sample', '32', '-strict', '-2'])).toBe(true);
    expect(keepsAudioPrecision(deep, 'flac', [])).toBe(false);
    expect(keepsAudioPrecision(deep, 'flac', ['-sample_fmt', 's16'])).toBe(false);
    expect(keepsAudioPrecision(deep, 'pcm_f64le', [])).toBe(true);
    expect(keepsAudioPrecision(deep, 'pcm_s32le', ['-ar', '44100'])).toBe(false);
  });
});
