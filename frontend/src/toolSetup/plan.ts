import { imageFormats, comicFormats } from '../catalogue/formats';
import type { FormatId } from '../catalogue/types';
import { knownTools, type KnownTool } from '../tools/toolIds';
import { toolRoutes, countAvailableRoutes, type ToolRoute } from '../tools/toolRoutes';
import { textKey } from '../i18n/translate';
import type { InstallProgress, ToolStatus, ToolsOverview } from '../shell/toolRecords';

/** What the setup screen says of each tool. */
export const setupTools: Readonly<Record<KnownTool, { title: string; program: string; description: string }>> = Object.freeze({
  ffmpeg: { title: textKey('Video & audio'), program: 'FFmpeg', description: textKey('Multimedia CLI tool') },
  magick: { title: textKey('Photos, HEIC & RAW'), program: 'ImageMagick', description: textKey('Image conversion CLI tool') },
  pandoc: { title: textKey('Documents'), program: 'Pandoc', description: textKey('Document conversion CLI tool') },
  libreoffice: { title: textKey('Office files'), program: 'LibreOffice', description: textKey('Office conversion CLI tool') },
  tex: { title: textKey('PDF typesetting'), program: 'TeX (TinyTeX)', description: textKey('PDF typesetting CLI tool') },
});

/** The program name of a tool id; an unknown id is its own name. */
export function programName(id: string): string {
  return (setupTools as Record<string, { program: string } | undefined>)[id]?.program ?? id;
}

/** The catalogue's name when the overview has one, else the program name. */
export function shownToolName(id: string, overview: ToolsOverview | null | undefined): string {
  return overview?.tools.find((tool) => tool.id === id)?.name || programName(id);
}

export type CategoryId = 'photos' | 'video' | 'audio' | 'documents' | 'office' | 'createpdf' | 'pdfs' | 'subtitles' | 'comics';

export interface SetupCategory {
  id: CategoryId;
  label: string;
  examples: string;
  routes: readonly ToolRoute[];
}

function fixed(pairs: string): ToolRoute[] {
  return pairs.split(' ').map((pair) => {
    const [from = '', to = ''] = pair.split('>');
    const route = toolRoutes().find((entry) => entry.from === from && entry.to === to);
    if (!route) throw new Error(`Missing file-category route: ${from}>${to}`);
    return route;
  });
}

const isImage = (format: FormatId) => imageFormats.includes(format);
const isComic = (format: FormatId) => comicFormats.includes(format);

export const toolSetupCategories: readonly SetupCategory[] = Object.freeze([
  {
    id: 'photos',
    label: textKey('Photos & images'),
    examples: 'HEIC, JPG, PNG',
    routes: toolRoutes().filter((r) => isImage(r.from) && isImage(r.to)),
  },
  { id: 'video', label: textKey('Videos'), examples: 'MOV, MP4, MKV', routes: fixed('mov>mp4 mkv>mp4') },
  { id: 'audio', label: textKey('Audio'), examples: 'MP3, WAV, M4A', routes: fixed('wav>mp3 m4a>wav') },
  { id: 'documents', label: textKey('Documents & ebooks'), examples: 'DOCX, MD, EPUB', routes: fixed('md>docx docx>md html>epub') },
  { id: 'office', label: textKey('Office files'), examples: 'DOCX, XLSX, PPTX', routes: fixed('docx>pdf xlsx>csv pptx>pdf') },
  { id: 'createpdf', label: textKey('Create PDFs'), examples: textKey('From documents'), routes: fixed('md>pdf epub>pdf') },
  { id: 'pdfs', label: textKey('Existing PDFs'), examples: textKey('Extract text & pages'), routes: fixed('pdf>txt pdf>png') },
  { id: 'subtitles', label: textKey('Subtitles'), examples: 'SRT, VTT', routes: fixed('srt>vtt vtt>srt') },
  {
    id: 'comics',
    label: textKey('Comics'),
    examples: 'CBZ, CBT, CBR',
    routes: toolRoutes().filter((r) => (isComic(r.from) && (r.to === 'pdf' || r.to === 'png')) || (r.from === 'pdf' && isComic(r.to))),
  },
]);

const isCore = (tool: string): tool is KnownTool => (knownTools as readonly string[]).includes(tool);

/** The core tools a category needs: of its routes that need core tools only, all their tools. */
export function categoryTools(category: SetupCategory): KnownTool[] {
  const needed = new Set<string>();
  for (const route of category.routes) {
    if (!route.tools.every(isCore)) continue;
    [...route.tools, ...route.soft].forEach((tool) => needed.add(tool));
  }
  return knownTools.filter((tool) => needed.has(tool));
}

/** Updatable: installed, installable, an update offered, and a copy the program manages. */
export function canUpdateTool(tool: ToolStatus): boolean {
  const source = tool.detected?.source;
  return tool.installed && tool.installable && tool.updateAvailable && (source === 'bundle' || source === 'managed');
}

export interface ToolSetupPlan {
  available: KnownTool[];
  missing: KnownTool[];
  blocked: KnownTool[];
  queued: KnownTool[];
  states: Record<CategoryId, { checked: boolean; supported: boolean }>;
  downloadSize: number;
  sizeKnown: boolean;
  baseline: number;
  total: number;
}

function routesWith(tools: Iterable<string>): number {
  return countAvailableRoutes(new Set(tools));
}

export function planToolSetup(chosen: ReadonlySet<CategoryId>, overview: ToolsOverview | null, updates: ReadonlySet<string>): ToolSetupPlan {
  const status = (id: string) => overview?.tools.find((tool) => tool.id === id);
  const available = knownTools.filter((id) => status(id)?.installed);
  const missingSet = new Set<KnownTool>();
  const states = {} as ToolSetupPlan['states'];
  for (const category of toolSetupCategories) {
    const needs = categoryTools(category);
    if (chosen.has(category.id)) needs.filter((tool) => !available.includes(tool)).forEach((tool) => missingSet.add(tool));
    states[category.id] = { checked: chosen.has(category.id), supported: !!overview && needs.every((tool) => available.includes(tool)) };
  }
  const missing = [...missingSet];
  const blocked = missing.filter((id) => !status(id)?.installable);
  const queued = knownTools.filter((id) => {
    const tool = status(id);
    if (!tool) return false;
    return (missingSet.has(id) && tool.installable) || (updates.has(id) && canUpdateTool(tool));
  });
  const sizes = queued.map((id) => status(id)?.downloadSize);
  return {
    available,
    missing,
    blocked,
    queued,
    states,
    downloadSize: sizes.reduce<number>((sum, size) => sum + (size ?? 0), 0),
    sizeKnown: sizes.every((size) => typeof size === 'number' && size > 0),
    baseline: routesWith(available),
    total: routesWith([...available, ...queued]),
  };
}

export const ACTIVE_PHASES = ['downloading', 'verifying', 'installing', 'checking'];

/** The text of one tool's progress line and whether (and how) it shows a bar. */
export function progressLine(progress: InstallProgress): { text: string; values?: Record<string, string | number>; bar: 'none' | 'busy' | number } {
  const percent = progress.size > 0 ? Math.min(100, Math.round((progress.received / progress.size) * 100)) : 0;
  switch (progress.phase) {
    case 'downloading':
      return progress.size > 0
        ? { text: textKey('Downloading… {percent}%'), values: { percent }, bar: percent }
        : { text: textKey('Downloading…'), bar: 'busy' };
    case 'verifying':
      return { text: textKey('Checking the download…'), bar: 'busy' };
    case 'installing':
      return { text: textKey('Installing…'), bar: 'busy' };
    case 'checking':
      return { text: textKey('Testing…'), bar: 'busy' };
    case 'done':
      return { text: textKey('Installed'), bar: 'none' };
    case 'cancelled':
      return { text: textKey('Cancelled'), bar: 'none' };
    default:
      return { text: textKey('Couldn’t install: {error}'), values: { error: progress.message }, bar: 'none' };
  }
}

export interface PrimaryInputs {
  installing: boolean;
  queued: readonly KnownTool[];
  overview: ToolsOverview | null;
  lastRunFailed: boolean;
  everyCategorySupportedOrChosen: boolean;
  firstRun: boolean;
}

/** The footer button's label (an arrow follows it except while installing). */
export function primaryLabel(input: PrimaryInputs): string {
  if (input.installing) return textKey('Installing…');
  if (input.queued.length > 0) {
    if (input.lastRunFailed) return textKey('Try again');
    const status = (id: string) => input.overview?.tools.find((tool) => tool.id === id);
    const updates = input.queued.filter((id) => status(id)?.installed);
    if (updates.some((id) => status(id)?.detected?.source === 'managed')) return textKey('Install selected');
    if (updates.length > 0 && updates.length < input.queued.length) return textKey('Install & update');
    if (updates.length > 0) return textKey('Update');
    return input.everyCategorySupportedOrChosen ? textKey('Install recommended') : textKey('Install selected');
  }
  return input.firstRun ? textKey('Continue') : textKey('Done');
}

/** The one line per tool the progress step adds when that tool is done. */
export const coveredLines: Readonly<Record<KnownTool, string>> = Object.freeze({
  ffmpeg: textKey('Videos and audio? You’re covered.'),
  magick: textKey('Images? You’re covered.'),
  pandoc: textKey('Documents and ebooks, handled.'),
  libreoffice: textKey('Office files are on board.'),
  tex: textKey('PDFs too, naturally.'),
});
