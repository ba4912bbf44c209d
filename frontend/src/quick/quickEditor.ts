// The right-click editor's plain logic: which editor a job needs, what it asks the native side
// before it opens, each file's first edit, the argument list the preview converts with, and the
// choice handed back once the user confirms.
import { audioFormats, videoFormats } from '../catalogue/formats';
import { gifEditArgs, initialGifEdit, INVALID_GIF, isGifSetupJob } from '../compression/gifEdit';
import { INVALID_CROP, quickEditArgs, type CropRect } from '../compression/quickEdit';
import { INVALID_TRIM, trimToArgs, type TrimEdit } from '../compression/trimEdit';
import { fileTypeOf } from '../conversionSettings/selection';
import { buildFileConversionArgs } from '../engine/fileArgs';
import { textKey } from '../i18n/translate';
import { extensionOf } from '../paths/paths';
import { beforeView } from '../preview/sideChoice';
import type { EditorAdditions, QuickEdit, QuickJob } from './types';

/** The editors of the right-click actions; a GIF set-up is a trim with the GIF's look. */
export type QuickEditorKind = 'crop' | 'trim' | 'compress' | 'gif';

export const EDITOR_ALREADY_OPEN = textKey('An editor is already open in this job');
export const CANNOT_EDIT = textKey('This file cannot be edited.');
export const FRAME_RATE = textKey('Frame rate');
export const OUTPUT_WIDTH = textKey('Output width');
export const CANCEL = textKey('Cancel');
export const COMPRESS = textKey('Compress');
export const CREATE_GIF = textKey('Create GIF');

export const EDITOR_WINDOW_SIZE = { width: 640, height: 640 } as const;
export const DEFAULT_GIF_FRAME_RATE = 15;
export const GIF_FRAME_RATE_RANGE = { min: 5, max: 60 } as const;

const TITLES: Record<QuickEditorKind, string> = {
  crop: textKey('Crop'),
  trim: textKey('Trim'),
  gif: textKey('Trim'),
  compress: textKey('Compress'),
};

/** What the editor hands back: strength 101 marks arguments that came from the editor. */
export interface QuickEditChoice {
  strength: 101;
  edits: Record<string, QuickEdit>;
  compressionArgs: Record<string, string[]>;
}

/** One file's answer of `quick_editor_metadata`. */
export interface EditorMedia {
  temporal?: boolean;
  video?: boolean;
  duration?: number;
  width?: number;
  height?: number;
  frameRate?: number;
  poster?: string;
  posterWidth?: number;
  posterHeight?: number;
  playbackPath?: string;
}

export type DefaultArgsFor = (source: string, target: string) => { args: readonly string[] } | readonly string[] | undefined;

const video = new Set<string>(videoFormats);
const audio = new Set<string>(audioFormats);
const formatOf = (path: string) => extensionOf(path).toLowerCase();

/** The editor a job opens before converting, or null when it converts straight away. */
export function quickEditorKind(job: QuickJob): QuickEditorKind | null {
  const action = job.action;
  if (action.action === 'crop' || action.action === 'trim') return action.action;
  if (action.action === 'compress') return action.preset === 'adjust' ? 'compress' : null;
  if (action.action === 'convert' && isGifSetupJob({ kind: 'convert', target: action.format, files: job.files })) return 'gif';
  return null;
}

export const editorWindowTitle = (kind: QuickEditorKind): string => TITLES[kind];

/** The media probe's request for the files, or null for the compression editor, which needs none. */
export function metadataRequest(
  kind: QuickEditorKind,
  files: readonly string[],
): { files: string[]; mode: 'crop' | 'trim'; temporal: boolean[]; video: boolean[] } | null {
  if (kind === 'compress') return null;
  return {
    files: [...files],
    mode: kind === 'crop' ? 'crop' : 'trim',
    temporal: files.map((f) => video.has(formatOf(f)) || audio.has(formatOf(f))),
    video: files.map((f) => video.has(formatOf(f))),
  };
}

/** The probe's temporary files, which the editor does not show and removes at once. */
export function probeTempFiles(media: readonly EditorMedia[]): string[] {
  return media.flatMap((m) => [m.poster, m.playbackPath].filter((p): p is string => typeof p === 'string' && p !== ''));
}

/** Each file's edit as the editor opens: the whole frame, the whole length, or the GIF's first clip. */
export function firstEdits(
  kind: QuickEditorKind,
  files: readonly string[],
  media: readonly EditorMedia[],
  extraArgs: Record<string, string[]> | undefined,
): Record<string, QuickEdit> {
  const edits: Record<string, QuickEdit> = {};
  if (kind === 'compress') return edits;
  files.forEach((path, i) => {
    const m = media[i] ?? {};
    if (kind === 'gif') edits[path] = initialGifEdit(extraArgs?.[path] ?? [], m.duration ?? Number.NaN);
    else if (kind === 'crop') edits[path] = { crop: { x: 0, y: 0, width: m.width ?? 0, height: m.height ?? 0 } };
    else edits[path] = { trim: { start: 0, end: m.duration ?? 0 } };
  });
  return edits;
}

/** The view the main window's editor has for a format, or null when it has none. */
export function editorMediaKind(format: string): 'video' | 'image' | 'audio' | 'document' | null {
  const kind = fileTypeOf(format);
  if (kind === 'video' || kind === 'audio' || kind === 'image') return kind;
  return beforeView(format) === 'document' ? 'document' : null;
}

function defaultArgsList(defaultArgsFor: DefaultArgsFor, source: string, target: string): string[] {
  const found = defaultArgsFor(source, target);
  return [...(Array.isArray(found) ? found : ((found as { args?: readonly string[] } | undefined)?.args ?? []))];
}

/**
 * The arguments the preview converts one file with: its compression arguments (else the pair's
 * defaults), with the GIF clip and look or the trim written in, then the crop.
 */
export function shownArgs(input: {
  path: string;
  source: string;
  target: string;
  edit: QuickEdit | undefined;
  compressionArgs: readonly string[] | undefined;
  defaultArgsFor: DefaultArgsFor;
}): string[] {
  const { edit } = input;
  let args = input.compressionArgs ? [...input.compressionArgs] : defaultArgsList(input.defaultArgsFor, input.source, input.target);
  if (edit && 'gif' in edit) {
    // Settings being typed may be invalid for a moment; the preview keeps the last valid look.
    try {
      args = gifEditArgs(args, edit);
    } catch {
      /* shown as it was */
    }
  } else if (edit && 'trim' in edit) args = trimToArgs(args, edit.trim);
  const crop = edit && 'crop' in edit ? edit.crop : null;
  return buildFileConversionArgs({ name: input.path }, input.target, { extraArgs: args, crop });
}

/** The host's trim (the timeline's, or none for the whole length) as the file's trim edit. */
export function trimFromHost(trim: (Partial<TrimEdit> & { start: number; duration?: number }) | null, duration: number): TrimEdit {
  if (!trim) return { start: 0, end: duration };
  const end = trim.end ?? (trim.duration !== undefined ? trim.start + trim.duration : duration);
  const edit: TrimEdit = { start: trim.start, end };
  if (trim.removed?.length || trim.cuts?.length || trim.speeds?.length)
    Object.assign(edit, { removed: trim.removed ?? [], cuts: trim.cuts ?? [], speeds: trim.speeds ?? [] });
  return edit;
}

/** The trim the editor plays within, in the host's form. */
export function hostTrimOf(edit: QuickEdit | undefined): (Partial<TrimEdit> & { start: number; duration: number }) | null {
  if (!edit || !('trim' in edit)) return null;
  return { ...edit.trim, duration: edit.trim.end - edit.trim.start };
}

/** A crop box change; "Reset" (no box) goes back to the whole frame. */
export function cropEdit(crop: CropRect | null, media: EditorMedia): QuickEdit {
  return { crop: crop ?? { x: 0, y: 0, width: media.width ?? 0, height: media.height ?? 0 } };
}

/** The frame rate field's text as a rate; an empty field means the default. */
export function frameRateFromField(text: string): number {
  return text.trim() === '' ? DEFAULT_GIF_FRAME_RATE : Number(text);
}

/**
 * The choice for a confirmed editor. Every edit is written as arguments first, so an invalid one
 * fails with its sentence before anything is handed back.
 */
export function finishChoice(input: {
  kind: QuickEditorKind;
  files: readonly string[];
  edits: Record<string, QuickEdit>;
  compressionArgs: Record<string, string[]>;
  extraArgs?: Record<string, string[]>;
}): QuickEditChoice {
  const { kind, files, edits } = input;
  if (kind !== 'compress')
    for (const path of files) {
      const edit = edits[path];
      if (kind === 'gif') {
        if (!edit || !('gif' in edit)) throw new Error(INVALID_GIF);
        gifEditArgs(input.extraArgs?.[path] ?? [], edit);
      } else if (kind === 'crop') {
        if (!edit || !('crop' in edit)) throw new Error(INVALID_CROP);
        quickEditArgs('crop', edit.crop);
      } else {
        if (!edit || !('trim' in edit)) throw new Error(INVALID_TRIM);
        quickEditArgs('trim', edit.trim);
      }
    }
  return {
    strength: 101,
    edits: { ...edits },
    compressionArgs: Object.fromEntries(files.map((path) => [path, [...(input.compressionArgs[path] ?? [])]])),
  };
}

/** The job's action with the editor's choice put in. */
export function withChoice(job: QuickJob, choice: QuickEditChoice): QuickJob {
  const additions: EditorAdditions = { strength: choice.strength, compressionArgs: choice.compressionArgs, edits: choice.edits };
  return { ...job, action: { ...job.action, ...additions } as QuickJob['action'] };
}
