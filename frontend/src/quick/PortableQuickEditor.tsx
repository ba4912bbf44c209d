// The right-click editor on the worker's page: it answers the worker's request with the edits
// of every file, showing one file at a time in the main window's before/after editor. Its state
// lives in `quickEditorFlow`, its waits in `quickEditorRunner`.
import { useLanguage } from '../ThemeChanger';
import { CompareNavigation } from '../PortableEditor/CompareNavigation';
import { PortableEditor } from '../PortableEditor/PortableEditor';
import { previewIsLarge } from '../preview/sizeGuards';
import { baseName } from '../paths/paths';
import { GifSettings } from './GifSettings';
import { CANCEL, CANNOT_EDIT, COMPRESS, CREATE_GIF } from './quickEditor';
import { useQuickEditorScreen } from './useQuickEditorScreen';

export function PortableQuickEditor() {
  const { t } = useLanguage();
  const screen = useQuickEditorScreen();
  const { view, dispatch, finish } = screen;
  const { finishing, error, mode } = screen.state;
  if (!view) return null;
  const { session, shown, path, record, item, viewKind } = view;
  const { kind, files } = session;

  return (
    <main
      className="portable-quick-window flex h-dvh flex-col gap-2 overflow-hidden bg-base-100 p-3 text-base-content"
      data-screen="PortableQuickEditor"
    >
      <div className="converter-layout portable-quick-layout flex min-h-0 flex-1 flex-col gap-2" data-portable-preview="true">
        <div className="converter-input" />
        <div className="converter-native-controls" />
        {files.length > 1 && (
          <CompareNavigation
            index={shown}
            count={files.length}
            name={baseName(path)}
            disabled={finishing}
            onBack={() => dispatch({ type: 'select', index: 0 })}
            onSelect={(next) => dispatch({ type: 'select', index: next })}
          />
        )}
        {item && viewKind ? (
          <PortableEditor
            handle={screen.preview}
            file={record}
            target={item.target}
            source={item.inputFormat}
            args={view.args}
            large={previewIsLarge(undefined, record.size, session.limitBytes)}
            limitBytes={session.limitBytes}
            path={path}
            kind={viewKind}
            canCrop={kind === 'crop'}
            canTrim={kind === 'trim' || kind === 'gif'}
            canAdjust={kind === 'compress'}
            disabled={finishing}
            crop={view.crop}
            trim={view.trim}
            onCrop={(crop) => dispatch({ type: 'crop', crop })}
            onTrim={(trim) => dispatch({ type: 'trim', trim })}
            onArgs={(args) => dispatch({ type: 'compression', args })}
            mode={mode}
            onMode={screen.setMode}
            index={shown}
            // Taking the file out of a right-click job ends it as the window's own close does.
            onRemove={() => finish(false)}
          />
        ) : (
          <p className="flex-1 text-center text-sm opacity-70">{t(CANNOT_EDIT)}</p>
        )}
      </div>
      <GifSettings screen={screen} view={view} />
      {error && (
        <p role="alert" className="text-xs text-error">
          {t(error)}
        </p>
      )}
      <footer className="flex justify-end gap-2">
        <button type="button" className="btn btn-sm" disabled={finishing} onClick={() => finish(false)}>
          {t(CANCEL)}
        </button>
        {(kind === 'compress' || kind === 'gif') && (
          <button type="button" className="btn btn-sm btn-primary portable-quick-apply" disabled={finishing} onClick={() => finish(true)}>
            {t(kind === 'compress' ? COMPRESS : CREATE_GIF)}
          </button>
        )}
      </footer>
    </main>
  );
}
