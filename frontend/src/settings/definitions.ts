// The settings each conversion category offers, and the shared definitions of the pair rules.
import { textKey } from '../i18n/translate';
import type { SettingDefinition } from './types';

const slider = (key: string, min: number, max: number, extra: Partial<SettingDefinition> = {}): SettingDefinition => ({
  key,
  type: 'slider',
  min,
  max,
  ...extra,
});
const dropdown = (key: string, options: string[], extra: Partial<SettingDefinition> = {}): SettingDefinition => ({
  key,
  type: 'dropdown',
  options,
  ...extra,
});
const text = (key: string, extra: Partial<SettingDefinition> = {}): SettingDefinition => ({ key, type: 'text', ...extra });
const flag = (key: string, extra: Partial<SettingDefinition> = {}): SettingDefinition => ({ key, type: 'boolean', default: false, ...extra });

export const startTime = text('ss', { default: '00:00:00', description: textKey('Start time (HH:MM:SS)') });
export const duration = text('t', { default: '', description: textKey('Duration (HH:MM:SS) - leave empty for full length') });

export const audioList: SettingDefinition[] = [
  slider('b:a', 32, 512, { default: 128, description: textKey('Audio bitrate (kbps)') }),
  slider('q:a', 0, 9, { description: textKey('VBR quality') }),
  slider('compression_level', 0, 12),
  dropdown('ar', ['22050', '44100', '48000', '96000'], { allowCustom: true }),
  slider('ac', 1, 8, { default: 2, description: textKey('Audio channels') }),
  dropdown('sample_fmt', ['u8', 'u8p', 's16', 's16p', 's24', 's32', 's32p', 'flt', 'fltp', 'dbl', 'dblp'], {
    allowCustom: true,
    description: textKey('Bit depth'),
  }),
  dropdown(
    'acodec',
    [
      'aac',
      'libmp3lame',
      'libopus',
      'libvorbis',
      'flac',
      'ac3',
      'eac3',
      'dca',
      'truehd',
      'alac',
      'wavpack',
      'tta',
      'libgsm',
      'libgsm_ms',
      'libspeex',
      'libtwolame',
      'libshine',
      'mp2',
      'wmav1',
      'wmav2',
      'copy',
    ],
    { allowCustom: true },
  ),
  dropdown('map', ['0:a', '0:a:0']),
  text('af', { description: textKey("Audio filters (e.g., 'volume=0.5')") }),
  startTime,
  duration,
];

const videoCodecs = [
  'libx264',
  'libx265',
  'libvpx',
  'libvpx-vp9',
  'libaom-av1',
  'dnxhd',
  'prores',
  'prores_ks',
  'prores_aw',
  'prores_videotoolbox',
  'h264_videotoolbox',
  'hevc_videotoolbox',
  'mpeg4',
  'mpeg2video',
  'mpeg1video',
  'mjpeg',
  'ffv1',
  'huffyuv',
  'utvideo',
  'magicyuv',
  'libtheora',
  'libopenjpeg',
  'libopenh264',
  'libxvid',
  'png',
  'gif',
  'libwebp',
  'libwebp_anim',
  'copy',
];

export const videoList: SettingDefinition[] = [
  slider('video_size_percent', 10, 100, { step: 0.1, desktopOnly: true, description: textKey('Video size (% of source)') }),
  slider('crf', 0, 51, { default: 23 }),
  dropdown('preset', ['ultrafast', 'fast', 'medium', 'slow', 'veryslow']),
  slider('b:v', 100, 50000, { step: 100, default: 5000 }),
  flag('two_pass'),
  slider('r', 10, 120, { step: 0.001, default: 30, description: textKey('Frame rate (fps)') }),
  text('s', { description: textKey('Video resolution (e.g., 1920x1080)') }),
  dropdown('aspect', ['1:1', '4:3', '3:2', '16:10', '5:4', '16:9', '21:9', '2.35:1', '2.39:1'], { allowCustom: true }),
  dropdown(
    'pix_fmt',
    [
      'yuv420p',
      'yuv422p',
      'yuv444p',
      'yuv420p10le',
      'yuv422p10le',
      'yuv444p10le',
      'nv12',
      'nv21',
      'rgb24',
      'bgr24',
      'rgba',
      'bgra',
      'argb',
      'abgr',
      'gray',
      'gray16le',
      'yuva420p',
      'yuva444p',
    ],
    { allowCustom: true },
  ),
  text('vf', { description: textKey("Video filters (e.g., 'scale=1280:-1')") }),
  dropdown('c:v', videoCodecs, { allowCustom: true }),
  flag('an', { description: textKey('Remove audio from video') }),
  dropdown('map', ['0', '0:v']),
  startTime,
  duration,
  ...audioList.filter((d) => !['map', 'ss', 't'].includes(d.key)),
];

const colours = ['#FF0000', '#00FF00', '#0000FF', '#FFFF00', '#FF00FF', '#00FFFF'];

export const categorySettings: Readonly<Record<string, SettingDefinition[]>> = {
  video: videoList,
  audio: audioList,
  image: [
    text('vf', { description: textKey("Image filters (e.g., 'crop=100:100:10:10')") }),
    dropdown(
      'pix_fmt',
      ['rgb24', 'rgba', 'bgr24', 'bgra', 'argb', 'abgr', 'yuv420p', 'yuv422p', 'yuv444p', 'gray', 'gray16le', 'rgb48le', 'rgba64le'],
      { allowCustom: true },
    ),
  ],
  'image-magick': [
    slider('colors', 2, 256, { default: 128 }),
    flag('optimize'),
    text('resize', { description: textKey("Resize dimensions (e.g., '800x600')") }),
    dropdown('dither', ['none', 'riemersma', 'floyd-steinberg']),
    slider('delay', 1, 100, { default: 10, description: textKey('Animation delay (1/100s)') }),
    slider('loop', 0, 100, { default: 0, description: textKey('Loop count (0 = infinite)') }),
    dropdown('dispose', ['none', 'background', 'previous']),
    dropdown('background', ['white', 'black', 'transparent', 'none', ...colours]),
    flag('coalesce'),
    flag('deconstruct'),
    text('scene', { description: textKey("Frame selection (e.g., '0,3,6')") }),
  ],
  pdfToImage: [
    slider('density', 72, 600, { default: 300, description: textKey('DPI resolution for PDF rendering') }),
    slider('compression', 0, 100, { default: 20 }),
    dropdown('alpha', ['on', 'off', 'remove', 'background']),
    dropdown('colorspace', ['RGB', 'sRGB', 'CMYK', 'Gray']),
    text('resize'),
    text('page', { description: textKey('Page number to convert (1 = first page)') }),
    flag('flatten'),
    text('background'),
  ],
  doc: [
    dropdown('markdown_syntax', ['html'], {
      optionLabels: { html: textKey('Markdown with HTML') },
      defaultLabel: textKey('Standard Markdown (default)'),
    }),
    flag('standalone'),
    flag('citeproc'),
    flag('number-sections'),
    text('metadata'),
    text('pdf-engine', { description: textKey('Specify PDF engine (e.g., xelatex, pdflatex)') }),
    text('highlight-style', { description: textKey('Highlighting style (e.g., pygments, tango)') }),
    dropdown('-track-changes', ['accept', 'reject', 'all']),
  ],
  iconutil: [flag('exclude_retina'), dropdown('max_size', ['512', '1024'], { default: '1024' })],
  ico: [
    dropdown('resize', ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128', '256x256', 'multi']),
    dropdown('background', ['transparent', 'white', 'black', '#FF0000', '#00FF00', '#0000FF']),
    slider('quality', 1, 100, { default: 90 }),
  ],
  libreoffice: [],
  afconvert: [],
  pdfToPng: [],
};

// Definitions the pair rules share.
export const frameTime = slider('ss', 0, 300, { step: 0.1, default: 0, description: textKey('Frame time to extract (seconds from start of video)') });
export const frameCount = slider('frames:v', 1, 1, { default: 1, readonly: true });
export const backgroundChoice = dropdown('background', ['white', 'black', ...colours, 'custom'], { default: 'white' });
export const backgroundCustom: SettingDefinition = {
  key: 'background_custom',
  type: 'color',
  default: '#FFFFFF',
  showIf: { key: 'background', value: 'custom' },
};
export const flattenOn = flag('flatten', { default: true });
export const imageCompression = (value: number) =>
  slider('compression', 0, 100, { default: value, description: textKey('Compression (↑ smaller file size)') });
export const externalImages = flag('downloadImages', { warning: textKey('⚠️ Only enable if you trust the email source') });
export const renderWidth = slider('width', 400, 1600, { default: 800, description: textKey('Email render width (pixels)') });
export const renderScale = slider('scale', 1, 4, { default: 2 });
export const gifFrameRate = slider('r', 5, 60, { step: 0.001, default: 15, description: textKey('Frame rate (fps) - ↓ for smaller file size') });
export const gifWidth = dropdown('vf_scale', ['0', '320', '480', '640', '720', '1080'], {
  default: '0',
  optionLabels: {
    '0': textKey('Original size'),
    '320': textKey('320px width'),
    '480': textKey('480px width'),
    '640': textKey('640px width'),
    '720': textKey('720px width'),
    '1080': textKey('1080px width'),
  },
});
export const crfInline = slider('crf', 0, 51, { default: 23, description: textKey('Quality (CRF - ↑ smaller file size)') });
export const bitrateInline = slider('b:v', 500, 20000, {
  step: 100,
  default: 5000,
  description: textKey('Video bitrate (kbps - ↓ smaller file size)'),
});
export const audioBitrateInline = slider('b:a', 32, 512, {
  step: 8,
  default: 192,
  description: textKey('Audio bitrate (kbps - ↓ smaller file size)'),
});
export const pdfLevel = slider('compressionLevel', 0, 9, {
  default: 3,
  regions: [
    { start: 0, end: 0, label: textKey('None'), color: '#6b7280' },
    { start: 1, end: 1, label: textKey('Lossless'), color: '#10b981' },
    { start: 2, end: 9, label: textKey('Lossy'), color: '#f59e0b' },
  ],
});
export const rawResize = text('resize', { description: textKey("Resize output (e.g., '3000x2000' or '50%' or leave empty for original size)") });
export const slider_ = slider;

export const flag_ = flag;
