import { textKey } from '../i18n/translate';
import { previewIsLarge } from '../preview/sizeGuards';
import { formatFileSize } from '../files/pathFiles';
import { LARGE_FILE } from './converterFlow';
import { NO_COMPATIBLE } from './formatOptions';
import { FileDropZone } from './FileDropZone';
import { CropTool, OutputPreviewPanel, PortableEditor, useLaterViewsAfterPaint } from './laterViews';
import { CropScopeQuestion } from './CropScopeQuestion';
import { CompareNavigation } from '../PortableEditor/CompareNavigation';
import { ConverterEditActions } from './ConverterEditActions';
import { ConverterControls } from './ConverterControls';
import { ConverterNotices, ConverterStatus } from './ConverterFooter';
import { useConverterScreen, type ConverterScreen } from './useConverterScreen';

const T = {
  convert: textKey('Convert'),
  largeFile: textKey(
    'Large file ({formatFileSize}) - Conversion may take some time. After clicking {text}, leave the app running and it will continue in the background.',
  ),
};

/** The converter screen of the main window. */
export function ConverterView() {
  const screen = useConverterScreen();
  useLaterViewsAfterPaint();
  const { t, state, running, first, editorKind, shown, crops, actionsBelowLog } = screen;
  const { records } = state;
  const { view } = crops;
  return (
    <div
      ref={screen.screen}
      className="relative flex h-dvh flex-col gap-2 overflow-hidden bg-base-100 p-3 text-base-content"
      data-screen="App"
      {...screen.layout.attributes}
      // The editor is mounted for the kinds it has views for.
      data-portable-preview={String(!!editorKind)}
    >
      {first && (first.size ?? 0) > LARGE_FILE && (
        <div role="status" className="alert alert-warning py-1 text-xs">
          {t(T.largeFile, { formatFileSize: formatFileSize(first.size), text: t(T.convert) })}
        </div>
      )}
      <FileDropZone
        records={records}
        disabled={running}
        compact={!!editorKind || screen.showOutputPanel}
        onFilesSelected={screen.accept}
        onRemove={screen.removeRecord}
      />
      {!actionsBelowLog && <ConverterEditActions screen={screen} />}
      {view.compare && shown && editorKind && (
        <CompareNavigation
          index={screen.shownIndex}
          count={records.length}
          name={shown.name}
          disabled={running}
          onBack={() => crops.request({ kind: 'back' })}
          onSelect={(index) => crops.request({ kind: 'select', index })}
        />
      )}
      {screen.showOutputPanel && (
        <OutputPreviewPanel
          target={state.target ?? undefined}
          record={first}
          crop={screen.conversionSettings.crop}
          limitBytes={screen.limitBytes}
          svg={screen.tracing ? screen.svgPreview.svg : null}
          svgError={screen.tracing ? screen.svgPreview.error : null}
          svgLoading={screen.tracing && screen.svgPreview.loading}
        />
      )}
      <Editor screen={screen} />
      {view.mode === 'crop' && !editorKind && first && screen.firstFits && (
        <CropTool
          file={first}
          path={first.originalPath}
          kind={screen.firstKind === 'video' ? 'video' : 'image'}
          gif={screen.formats[0] === 'gif'}
          crop={crops.cropOf(first)}
          onCrop={(crop) => crops.setCrop(first, crop)}
          onClose={() => crops.request({ kind: 'mode', mode: null })}
        />
      )}
      {crops.scope.question && <CropScopeQuestion filename={crops.scope.question.record.name} onAnswer={crops.answer} />}
      {screen.noOptions && <p className="text-xs text-error">{t(NO_COMPATIBLE)}</p>}
      <ConverterControls screen={screen} />
      <ConverterStatus screen={screen} />
      {actionsBelowLog && <ConverterEditActions screen={screen} />}
      <ConverterNotices screen={screen} />
    </div>
  );
}

/** The editor of the shown file, for the kinds it has views for. */
function Editor({ screen }: { screen: ConverterScreen }) {
  const { state, running, shown, editorKind, crops, conversionSettings, limitBytes } = screen;
  if (!editorKind || !shown?.originalPath) return null;
  return (
    <PortableEditor
      handle={screen.preview}
      file={shown}
      target={state.target ?? undefined}
      source={shown.format}
      args={screen.editorArgs}
      sharedArgs={conversionSettings.args}
      large={previewIsLarge(undefined, shown.size, limitBytes)}
      limitBytes={limitBytes}
      limitKnown={screen.limitKnown}
      onArgs={conversionSettings.replaceArgs}
      path={shown.originalPath}
      kind={editorKind}
      canCrop={screen.cropsFile(shown)}
      canTrim={screen.capabilities.canTrim}
      disabled={running}
      crop={crops.cropOf(shown)}
      trim={conversionSettings.trim}
      onCrop={(crop) => crops.setCrop(shown, crop)}
      onTrim={conversionSettings.applyTrim}
      mode={crops.view.mode}
      onMode={(mode) => crops.request({ kind: 'mode', mode })}
      index={screen.shownIndex}
      onRemove={screen.removeRecord}
      media={conversionSettings.medias[screen.shownIndex]}
      finalOutput={screen.shownResults}
    />
  );
}
