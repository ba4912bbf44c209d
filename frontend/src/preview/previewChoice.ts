// Which preview the main window shows for its selection, and the layout attributes that the
// window's style sheet and the end-to-end checks read.
import { audio, image, video } from '../planner/formatKinds';

export type EditorKind = 'image' | 'video' | 'audio' | 'pdf' | 'document';

const DOCUMENTS = new Set(['cbz', 'cbt', 'docx', 'md', 'markdown', 'txt', 'csv', 'tsv', 'json', 'xml', 'yaml', 'yml', 'html', 'srt', 'vtt', 'ics']);

/** The kind of a record the before/after editor can show, or null when it cannot. */
export function editorKindOf(format: string | undefined): EditorKind | null {
  const f = (format ?? '').toLowerCase();
  if (!f) return null;
  if (image.has(f)) return 'image';
  if (video.has(f)) return 'video';
  if (audio.has(f)) return 'audio';
  if (f === 'pdf') return 'pdf';
  return DOCUMENTS.has(f) ? 'document' : null;
}

export interface PreviewSituation {
  /** The system's name as the OS-information component gave it; null until known. */
  os: string | null;
  recordCount: number;
  /** The format of the selected record. */
  selectedFormat: string | undefined;
  compare: boolean;
  target: string | undefined;
  resultsShown: boolean;
  settingsChanged: boolean;
  converting: boolean;
  saved: boolean;
}

export interface PreviewChoice {
  /** The before/after editor can show the selected record. */
  editorApplies: boolean;
  editor: boolean;
  outputPanel: boolean;
  attributes: Record<string, string>;
}

export function choosePreview(s: PreviewSituation): PreviewChoice {
  const known = s.os !== null && !s.os.toLowerCase().startsWith('mac');
  const editorApplies = known && s.recordCount > 0 && editorKindOf(s.selectedFormat) !== null;
  const editor = editorApplies && (s.recordCount === 1 || s.compare);
  const outputPanel = !editor && s.recordCount === 1;
  const hasResult = s.resultsShown && !s.settingsChanged && !s.converting;
  return {
    editorApplies,
    editor,
    outputPanel,
    attributes: {
      'data-show-output-preview': String((s.recordCount === 1 || editor) && !!s.target),
      'data-native-preview': 'false',
      'data-portable-preview': String(editor),
      'data-has-result': String(hasResult),
      'data-result-saved': String(hasResult && s.saved),
    },
  };
}
