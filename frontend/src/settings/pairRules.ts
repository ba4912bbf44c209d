// Special rules for source/target pairs: default arguments, extra controls and notices.
import { findConversionPath } from '../planner/pathSearch';
import { textKey } from '../i18n/translate';
import { isDirect, isMagickPair, isPair, lists, pairLists } from './category';
import {
  audioBitrateInline,
  backgroundChoice,
  backgroundCustom,
  bitrateInline,
  crfInline,
  externalImages,
  flag_,
  flattenOn,
  frameCount,
  frameTime,
  gifFrameRate,
  gifWidth,
  imageCompression,
  pdfLevel,
  rawResize,
  renderScale,
  renderWidth,
  slider_,
} from './definitions';
import { tracingLength, tracingPreset, tracingPresetArgs, tracingSettings, tracingSpeckle } from './tracing';
import type { SettingDefinition } from './types';

export interface PairRule {
  matches(source: string, target: string): boolean;
  defaultArgs?: string[];
  defaultSettings?: Record<string, string | number | boolean>;
  controls?: SettingDefinition[];
  inline?: SettingDefinition | SettingDefinition[];
  notice?: string;
  ignoreDefaults?: boolean;
}

const RAW = new Set(['dng', 'cr2', 'cr3', 'nef', 'arw', 'orf', 'raf', 'rw2', 'sr2', 'raw']);
const SVG = new Set(['svg', 'svgz']);
const stillImage = (t: string) => lists.image.has(t) && t !== 'gif' && t !== 'webp';
const isVideo = (s: string) => lists.video.has(s);

function pathOf(s: string, t: string) {
  return findConversionPath(s, t) ?? [];
}
const throughGif = (s: string, t: string) => pathOf(s, t).some((step) => step.to === 'gif');

const gifStart = slider_('ss', 0, 3600, { step: 0.01, default: 0 });
const gifDuration = slider_('t', 0, 3600, { step: 0.01, default: 0, description: textKey('0 = use entire animation') });
const clipStart = slider_('ss', 0, 3600, { step: 0.1, default: 0 });
const clipDuration = slider_('t', 0, 60, { step: 0.1, default: 0, description: textKey('0 = use entire video from start time') });
const rawToggles = ['normalize', 'auto-level', 'auto-gamma', 'contrast-stretch', 'despeckle'].map((key) => flag_(key));
const rawCompression = slider_('compression', 0, 100, { default: 5 });

export const pairSettingRules: readonly PairRule[] = [
  {
    matches: (s, t) => s === 'gif' && stillImage(t),
    defaultArgs: ['-frames:v', '1', '-update', '1'],
    notice: textKey('Extracting the first GIF frame'),
  },
  {
    matches: (s, t) => {
      if (isDirect(s, t)) return false;
      const path = pathOf(s, t);
      if (path.length < 2) return false;
      return !(isVideo(s) && lists.image.has(t) && throughGif(s, t));
    },
    notice: textKey('Multi-step conversion will be used'),
  },
  {
    matches: (s, t) => isVideo(s) && s !== 'gif' && stillImage(t) && isDirect(s, t),
    defaultArgs: ['-ss', '0', '-frames:v', '1'],
    controls: [frameTime, frameCount],
    notice: textKey('Extracting frame from video'),
  },
  {
    matches: (s, t) => isVideo(s) && s !== 'gif' && stillImage(t) && !isDirect(s, t) && throughGif(s, t),
    defaultArgs: ['-frames:v', '1', '-update', '1'],
    controls: [frameTime, frameCount],
    notice: textKey('Multi-step conversion extracting first frame'),
  },
  {
    matches: (s, t) => s === 'png' && (t === 'jpg' || t === 'jpeg'),
    ignoreDefaults: true,
    defaultArgs: ['-background', 'white', '-flatten'],
    controls: [backgroundChoice, backgroundCustom, flattenOn, imageCompression(20)],
    notice: textKey("JPEG doesn't support transparency - setting background color"),
  },
  {
    matches: (s, t) => (s === 'eml' || s === 'msg') && ['pdf', 'png', 'jpeg', 'jpg'].includes(t),
    ignoreDefaults: true,
    controls: [externalImages, renderWidth, renderScale],
    inline: externalImages,
  },
  { matches: (s, t) => isVideo(s) && ['mp4', 'mkv', 'webm', 'mov'].includes(t), inline: crfInline },
  { matches: (s, t) => isVideo(s) && isVideo(t) && !['mp4', 'mkv', 'webm', 'mov', 'gif'].includes(t), inline: bitrateInline },
  {
    matches: (s, t) =>
      lists.image.has(t) &&
      t !== 'gif' &&
      !(RAW.has(s) && (t === 'ico' || isMagickPair(s, t))) &&
      !SVG.has(s) &&
      !SVG.has(t) &&
      !(s === 'png' && (t === 'jpg' || t === 'jpeg')),
    inline: imageCompression(20),
  },
  {
    matches: (s, t) => s === 'gif' && t === 'gif',
    ignoreDefaults: true,
    defaultSettings: { vf_scale: '0' },
    controls: [gifStart, gifDuration, gifFrameRate, gifWidth],
    inline: [gifFrameRate, gifWidth],
  },
  {
    matches: (s, t) => !SVG.has(s) && SVG.has(t),
    ignoreDefaults: true,
    defaultArgs: tracingPresetArgs('balanced'),
    controls: tracingSettings,
    inline: [tracingPreset, tracingSpeckle, tracingLength],
  },
  {
    matches: (s, t) => RAW.has(s) && (t === 'ico' || isMagickPair(s, t)),
    ignoreDefaults: true,
    controls: [rawCompression, rawResize, ...rawToggles],
    inline: [rawCompression, ...rawToggles],
  },
  {
    matches: (s, t) => isPair(pairLists.afconvert, s, t),
    ignoreDefaults: true,
    controls: [slider_('b', 64, 320, { step: 8, default: 256 }), slider_('q', 0, 127, { default: 127 }), slider_('s', 0, 3)],
    inline: slider_('b', 64, 320, { step: 8, default: 256 }),
  },
  { matches: (s, t) => (lists.audio.has(s) || isVideo(s)) && lists.audio.has(t) && !isPair(pairLists.afconvert, s, t), inline: audioBitrateInline },
  {
    matches: (s, t) => isVideo(s) && s !== 'gif' && t === 'gif',
    ignoreDefaults: true,
    defaultArgs: ['-r', '15'],
    controls: [clipStart, clipDuration, gifFrameRate, gifWidth],
    inline: [gifFrameRate, gifWidth, clipStart, clipDuration],
    notice: textKey('Video to GIF conversion'),
  },
  { matches: (_s, t) => t === 'webp', controls: [flag_('lossless')] },
  { matches: (s, t) => s === 'pdf' && t === 'pdf', ignoreDefaults: true, inline: pdfLevel },
];
