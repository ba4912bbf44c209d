// The right-click editor on the worker's page: it answers the worker's request with the edits
// of every file, showing one file at a time in the main window's before/after editor.
import { useEffect, useRef, useState } from 'react';
import { useLanguage } from '../ThemeChanger';
import { GIF_WIDTH_LABELS, GIF_WIDTHS } from '../compression/gifEdit';
import { failureText } from '../engine/errors';
import { CompareNavigation } from '../main-window/CompareNavigation';
import { SelectionPreview, type EditMode, type PreviewHandle } from '../main-window/SelectionPreview';
import { previewIsLarge } from '../preview/sizeGuards';
import { onCloseRequested } from '../shell/closeRequested';
import type { Unlisten } from '../shell/invoke';
import { baseName } from '../paths/paths';
import { hideEditorWindow, openQuickEditor, type OpenedEditor } from './openQuickEditor';
import { EditorRequestSlot, PORTABLE_QUICK_EDITOR_EVENT, type QuickEditRequest } from './portableQuickEditor';
import {
  CANCEL,
  CANNOT_EDIT,
  COMPRESS,
  CREATE_GIF,
  cropEdit,
  editorMediaKind,
  finishChoice,
  FRAME_RATE,
  frameRateFromField,
  GIF_FRAME_RATE_RANGE,
  hostTrimOf,
  OUTPUT_WIDTH,
  shownArgs,
  trimFromHost,
  type QuickEditChoice,
} from './quickEditor';
import type { QuickEdit } from './types';

interface Session extends OpenedEditor {
  request: QuickEditRequest;
}

const firstMode = (kind: OpenedEditor['kind']): EditMode => (kind === 'crop' ? 'crop' : kind === 'compress' ? null : 'trim');

export function PortableQuickEditor() {
  const { t } = useLanguage();
  const translate = useRef(t);
  translate.current = t;
  const slot = useRef(new EditorRequestSlot());
  const closeHook = useRef<Unlisten | null>(null);
  const preview = useRef<PreviewHandle>(null);
  const [session, setSession] = useState<Session | null>(null);
  const [edits, setEdits] = useState<Record<string, QuickEdit>>({});
  const [compression, setCompression] = useState<Record<string, string[]>>({});
  const [frameRateText, setFrameRateText] = useState<Record<string, string>>({});
  const [index, setIndex] = useState(0);
  const [mode, setMode] = useState<EditMode>(null);
  const [error, setError] = useState<string | null>(null);
  const [finishing, setFinishing] = useState(false);
  const finishingNow = useRef(false);

  const releaseCloseHook = () => {
    closeHook.current?.();
    closeHook.current = null;
  };

  const finish = async (yes: boolean) => {
    if (finishingNow.current || !session) return;
    let choice: QuickEditChoice | null = null;
    if (yes) {
      try {
        const { request, kind, files } = session;
        choice = finishChoice({
          kind,
          files,
          edits,
          compressionArgs: compression,
          extraArgs: request.job.action.action === 'convert' ? request.job.action.extraArgs : undefined,
        });
      } catch (problem) {
        setError(failureText(problem));
        return;
      }
    }
    finishingNow.current = true;
    setFinishing(true);
    await preview.current?.stop().catch((problem: unknown) => console.error('Could not stop the preview:', problem));
    releaseCloseHook();
    await hideEditorWindow();
    setSession(null);
    finishingNow.current = false;
    setFinishing(false);
    slot.current.settle(choice);
  };
  const finishRef = useRef(finish);
  finishRef.current = finish;

  useEffect(() => {
    const requests = slot.current;
    const onRequest = (event: Event) => {
      const request = (event as CustomEvent<QuickEditRequest>).detail;
      if (!requests.accept(request)) return;
      void (async () => {
        try {
          // The window's own close button cancels, from the moment the window can be seen.
          closeHook.current = await onCloseRequested((close) => {
            close.preventDefault();
            void finishRef.current(false);
          });
          const opened = await openQuickEditor(request.job, (text) => translate.current(text));
          // The page went away meanwhile: the request was answered with none already.
          if (requests.current !== request) {
            releaseCloseHook();
            return;
          }
          setEdits(opened.edits);
          setCompression({});
          setFrameRateText({});
          setIndex(0);
          setMode(firstMode(opened.kind));
          setError(null);
          setSession({ ...opened, request });
        } catch (problem) {
          releaseCloseHook();
          if (requests.current === request) void hideEditorWindow();
          requests.fail(problem);
        }
      })();
    };
    window.addEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
    return () => {
      window.removeEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
      releaseCloseHook();
      requests.settle(null);
    };
  }, []);

  if (!session) return null;
  const { kind, files, records, media, items, request } = session;
  const shown = Math.min(index, files.length - 1);
  const path = files[shown]!;
  const record = records[shown]!;
  const item = items[path];
  const edit = edits[path];
  const viewKind = item ? editorMediaKind(item.inputFormat) : null;
  const duration = media[shown]?.duration ?? 0;
  const setEdit = (next: QuickEdit) => {
    setError(null);
    setEdits((current) => ({ ...current, [path]: next }));
  };
  const gif = kind === 'gif' && edit && 'gif' in edit ? edit : null;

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
            onBack={() => setIndex(0)}
            onSelect={(next) => setIndex(Math.max(0, Math.min(files.length - 1, next)))}
          />
        )}
        {item && viewKind ? (
          <SelectionPreview
            handle={preview}
            file={record}
            target={item.target}
            source={item.inputFormat}
            args={shownArgs({
              path,
              source: item.inputFormat,
              target: item.target,
              edit,
              compressionArgs: compression[path],
              defaultArgsFor: request.defaultArgsFor,
            })}
            large={previewIsLarge(undefined, record.size, session.limitBytes)}
            limitBytes={session.limitBytes}
            path={path}
            kind={viewKind}
            canCrop={kind === 'crop'}
            canTrim={kind === 'trim' || kind === 'gif'}
            canAdjust={kind === 'compress'}
            disabled={finishing}
            crop={edit && 'crop' in edit ? edit.crop : null}
            trim={hostTrimOf(edit)}
            onCrop={(crop) => setEdit(cropEdit(crop, media[shown] ?? {}))}
            onTrim={(trim) => {
              const next = trimFromHost(trim, duration);
              if (gif) setEdit({ gif: gif.gif, trim: { start: next.start, end: next.end } });
              else setEdit({ trim: next });
            }}
            onArgs={(args) => kind === 'compress' && setCompression((current) => ({ ...current, [path]: args }))}
            mode={mode}
            onMode={(next) => {
              // Leaving the crop or the trim of a crop or trim job is its "apply".
              if (next === null && (kind === 'crop' || kind === 'trim')) void finish(true);
              else setMode(next);
            }}
            index={shown}
            // Taking the file out of a right-click job ends it as the window's own close does.
            onRemove={() => void finish(false)}
          />
        ) : (
          <p className="flex-1 text-center text-sm opacity-70">{t(CANNOT_EDIT)}</p>
        )}
      </div>
      {gif && (
        <div className="flex flex-wrap items-end gap-3 text-xs" data-testid="gif-settings">
          <label className="flex flex-col gap-1">
            <span>{t(FRAME_RATE)}</span>
            <input
              type="number"
              className="input input-xs w-24"
              min={GIF_FRAME_RATE_RANGE.min}
              max={GIF_FRAME_RATE_RANGE.max}
              step={1}
              disabled={finishing}
              value={frameRateText[path] ?? String(gif.gif.frameRate)}
              onChange={(event) => {
                const text = event.target.value;
                setFrameRateText((current) => ({ ...current, [path]: text }));
                setEdit({ gif: { ...gif.gif, frameRate: frameRateFromField(text) }, trim: gif.trim });
              }}
            />
          </label>
          <label className="flex flex-col gap-1">
            <span>{t(OUTPUT_WIDTH)}</span>
            <select
              className="select select-xs"
              disabled={finishing}
              value={gif.gif.width}
              onChange={(event) => setEdit({ gif: { ...gif.gif, width: event.target.value }, trim: gif.trim })}
            >
              {GIF_WIDTHS.map((width) => (
                <option key={width} value={width}>
                  {t(GIF_WIDTH_LABELS[width]!)}
                </option>
              ))}
            </select>
          </label>
        </div>
      )}
      {error && (
        <p role="alert" className="text-xs text-error">
          {t(error)}
        </p>
      )}
      <footer className="flex justify-end gap-2">
        <button type="button" className="btn btn-sm" disabled={finishing} onClick={() => void finish(false)}>
          {t(CANCEL)}
        </button>
        {(kind === 'compress' || kind === 'gif') && (
          <button type="button" className="btn btn-sm btn-primary portable-quick-apply" disabled={finishing} onClick={() => void finish(true)}>
            {t(kind === 'compress' ? COMPRESS : CREATE_GIF)}
          </button>
        )}
      </footer>
    </main>
  );
}
