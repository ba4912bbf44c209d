// What the editor of one file is handed: the file and its target, the shared and the file's own
// arguments, its edits and what the host keeps of them.
import type { Ref } from 'react';
import type { TargetFormat } from '../catalogue/targetFormat';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import type { TrimEdit } from '../compression/trimEdit';
import type { CropRect } from '../engine/fileArgs';
import type { ConversionResult, SourceParts } from '../engine/types';
import type { EditMode } from './editorState';

/** The trim range of one file, as the editor shows it and hands it back. */
export type Trim = Partial<TrimEdit> & { start: number; duration?: number };

/** What the converter may ask of the editor: Convert waits for `stop` before it starts. */
export interface PreviewHandle {
  stop(): Promise<void>;
}

export interface PortableEditorProps {
  handle?: Ref<PreviewHandle>;
  file: SourceParts;
  target: TargetFormat | undefined;
  source: string;
  args: string[];
  large: boolean;
  limitBytes: number;
  /** Whether the in-memory limit has been read from the settings; no live preview runs before. */
  limitKnown?: boolean;
  onArgs: (args: string[]) => void;
  /** The shared list a compression edit is written into, when `args` adds a file's own to it. */
  sharedArgs?: string[];
  path: string;
  kind: 'video' | 'image' | 'audio' | 'document';
  canCrop: boolean;
  canTrim: boolean;
  /** Whether the compression slider is offered (the crop and trim editors of right-click jobs have none). */
  canAdjust?: boolean;
  /** A conversion runs: no edits, no live preview, and documents wait to be drawn. */
  disabled: boolean;
  crop: CropRect | null;
  trim: Trim | null;
  onCrop: (crop: CropRect | null) => void;
  onTrim: (trim: Trim | null) => void;
  /** The mode when the host keeps it (a batch asks before a crop is left); else the editor does. */
  mode?: EditMode;
  onMode?: (mode: EditMode) => void;
  /** The shown file's place in the batch, handed to `onRemove`. */
  index?: number;
  /** Offers the close button "Remove file" when set. */
  onRemove?: (index: number) => void;
  /** What the source's header says of its streams: the compression control depends on it. */
  media?: SourceMediaInfo;
  /** What the last run made of this file: shown on the After side instead of a live preview. */
  finalOutput?: readonly ConversionResult[];
}
