// The mirror between the converter and the settings window: what the converter publishes, the
// edits that come back, the window's title, and the settings window's ordered, closable sender.
import { audioFormats, comicFormats, docFormats, emailFormats, imageFormats, subtitleFormats, videoFormats } from '../catalogue/formats';
import { CallChain } from '../shell/chain';
import { textKey } from '../i18n/translate';
import type { Settings } from './editorCore';

export interface CropSettings {
  width: number;
  height: number;
  x: number;
  y: number;
}

export interface SourceMetadata {
  codec?: string;
  audioCodec?: string;
  values: Record<string, string>;
  audioPrecision?: unknown;
  encoderPixels?: Record<string, string[]> | null;
}

export interface SettingsProps {
  fileType: string;
  inputFormat: string;
  inputFormats: string[];
  outputFormat: string;
  cropSettings: CropSettings | null;
  trimSettings: { start: number; duration?: number; end?: number } | null;
  sourceMetadata: SourceMetadata[];
}

export interface SettingsWindowData {
  context: string;
  props: SettingsProps;
  settings: Settings;
  argsString: string;
  windowTitle: string;
}

/** An edit of the settings window, before it is tied to the selection it was made for. */
export type SettingsEdit =
  { kind: 'setting'; key: string; value: unknown } | { kind: 'arguments'; value: string } | { kind: 'clear' } | { kind: 'install' };

export type SettingsAction = SettingsEdit & { context: string };

export const SNAPSHOT_EVENT = 'settings://snapshot';
export const ACTION_EVENT = 'settings://action';

export const T = {
  settings: textKey('Settings'),
  title: textKey('Settings for {source} to {target}'),
  files: textKey('{format} files'),
  images: textKey('images'),
  videos: textKey('videos'),
  audio: textKey('audio files'),
  documents: textKey('documents'),
  subtitles: textKey('subtitles'),
  emails: textKey('emails'),
  comics: textKey('comics'),
  mixed: textKey('mixed files'),
};

const KINDS: readonly [string, readonly string[]][] = [
  [T.images, imageFormats],
  [T.videos, videoFormats],
  [T.audio, audioFormats],
  [T.documents, docFormats],
  [T.subtitles, subtitleFormats],
  [T.emails, emailFormats],
  [T.comics, comicFormats],
];

export interface TitleDescription {
  inputFormats: readonly string[];
  outputFormat?: string;
  fileCount: number;
}

type Translate = (text: string, values?: Record<string, string | number>) => string;

/** "Settings for PNG files to JPG", "Settings for images to PDF", or "Settings". */
export function settingsWindowTitle({ inputFormats, outputFormat, fileCount }: TitleDescription, t: Translate): string {
  const distinct = [...new Set(inputFormats.map((f) => f.toLowerCase()).filter(Boolean))];
  if (distinct.length === 0 || !outputFormat) return t(T.settings);
  let source: string;
  if (distinct.length === 1) {
    const format = distinct[0]!.toUpperCase();
    source = fileCount > 1 ? t(T.files, { format }) : format;
  } else {
    const kind = KINDS.find(([, list]) => distinct.every((f) => list.includes(f)));
    source = t(kind ? kind[0] : T.mixed);
  }
  return t(T.title, { source, target: outputFormat.toUpperCase() });
}

/** The converter keeps an action only when it names the selection shown now. */
export function actionForSelection(action: unknown, context: string | undefined): SettingsAction | null {
  const candidate = action as Partial<SettingsAction> | null | undefined;
  if (!candidate || typeof candidate !== 'object' || context === undefined || candidate.context !== context) return null;
  return ['setting', 'arguments', 'clear', 'install'].includes(candidate.kind as string) ? (candidate as SettingsAction) : null;
}

export interface SenderOptions {
  send: (action: SettingsAction) => Promise<unknown>;
  flushPreferences: () => Promise<void>;
  flushLanguage: () => Promise<void>;
  closeWindow: () => Promise<unknown>;
  onSyncError: (failed: boolean) => void;
}

/**
 * The settings window's side: edits go out in the order they were made, and closing waits for
 * them and for the pending preference and language writes. A failed edit was shown already when
 * it failed, so it does not hold the window open: with the converter gone no edit can succeed,
 * and a window that waited for one would never close.
 */
export class SettingsSender {
  private readonly chain = new CallChain();
  private closingFlag = false;

  constructor(private readonly options: SenderOptions) {}

  get closing(): boolean {
    return this.closingFlag;
  }

  send(action: SettingsAction): Promise<void> {
    this.options.onSyncError(false);
    return this.chain
      .append(() => this.options.send(action))
      .then(
        () => undefined,
        (error: unknown) => {
          console.error('Could not sync settings:', error);
          this.options.onSyncError(true);
        },
      );
  }

  /** Waits for what is pending, then closes; on a failure the window stays open with the sync error. */
  async close(): Promise<boolean> {
    try {
      await this.chain.flush();
      await this.options.flushPreferences();
      await this.options.flushLanguage();
      this.closingFlag = true;
      await this.options.closeWindow();
      return true;
    } catch (error) {
      console.error('Could not close settings:', error);
      this.closingFlag = false;
      this.options.onSyncError(true);
      return false;
    }
  }
}
