// What the screen shows of the listed files: the editor and the file it shows (previewed as the
// run would convert it), the output panel, the SVG tracing preview and the results of the shown file.
import { fileTypeOf } from '../conversionSettings/selection';
import type { FormatId } from '../catalogue/types';
import { svgPreviewApplies } from '../preview/outputPanel';
import { choosePreview } from '../preview/previewChoice';
import { useSvgLivePreview } from '../preview/useSvgLivePreview';
import { insideShell } from '../shell/invoke';
import { resultActions, type FlowState } from './converterFlow';
import type { RunMemory } from './converterRunner';
import { editorArgsFor } from './editorArgs';
import { editorChoice } from './editorChoice';
import { resultsOfRecord } from '../PortableEditor/finalOutput';
import { fitCropToFrame } from '../PortableEditor/frameFit';
import { useFrameSize } from './useFrameSize';
import type { useSelectionEdits } from './useSelectionEdits';

export interface EditorViewOptions {
  state: FlowState;
  formats: readonly FormatId[];
  limitBytes: number;
  edits: ReturnType<typeof useSelectionEdits>;
  memory: RunMemory;
}

export function useEditorView({ state, formats, limitBytes, edits, memory }: EditorViewOptions) {
  const { records, target, results, saved } = state;
  const { conversionSettings, crops, cropsFile } = edits;
  const running = state.phase !== 'idle';
  const first = records[0];
  const { shownIndex, shown, editorKind, editorApplies, showOutputPanel } = editorChoice(records, crops.view);
  const layout = choosePreview({
    os: 'linux',
    recordCount: records.length,
    selectedFormat: formats[0],
    compare: crops.view.compare,
    target: target ?? undefined,
    resultsShown: !!results,
    settingsChanged: state.settingsChanged,
    converting: running,
    saved,
  });
  const tracing = svgPreviewApplies({
    insideShell: insideShell(),
    editorShown: !!editorKind,
    converting: running,
    records,
    target: target ?? undefined,
    limitBytes,
  });
  const svgPreview = useSvgLivePreview(
    tracing && first ? { file: first, path: first.originalPath, args: conversionSettings.args } : null,
    JSON.stringify([first?.name, first?.originalPath, target, conversionSettings.args]),
  );
  // The editor previews the shown file as the run converts it: in a batch with its own crop,
  // fitted to its own frame.
  const shownCrop = shown && cropsFile(shown) ? (crops.cropOf(shown) ?? undefined) : undefined;
  const shownFrame = useFrameSize(records.length > 1 && shownCrop ? shown : undefined);
  const editorArgs =
    shown && target
      ? editorArgsFor(shown, target, conversionSettings.args, {
          crop: shownCrop && fitCropToFrame(shownCrop, shownFrame),
          mixed: formats.length > 1,
          includeTimestamps: state.includeTimestamps,
        })
      : conversionSettings.args;
  const resultsOffered = resultActions(state);

  return {
    first,
    firstKind: fileTypeOf(formats[0]),
    firstFits: !!first && (first.size ?? Number.POSITIVE_INFINITY) <= limitBytes,
    shown,
    shownIndex,
    editorKind,
    editorApplies,
    editorArgs,
    showOutputPanel,
    layout,
    tracing,
    svgPreview,
    resultsOffered,
    /** What the last run made of the shown record, for the editor's After side. */
    shownResults: resultsOffered.shown && results ? resultsOfRecord(results, memory.owners, shownIndex) : undefined,
  };
}
