// The right-click editor's flow and runner joined for the view: the worker's requests arrive as
// a window event, and the preview's handle lets finishing stop it.
import { useEffect, useMemo, useReducer, useRef } from 'react';
import { useLanguage } from '../ThemeChanger';
import type { PreviewHandle } from '../PortableEditor/portableEditorProps';
import type { EditMode } from '../PortableEditor/editorState';
import { onCloseRequested } from '../shell/closeRequested';
import { hideEditorWindow, openQuickEditor } from './openQuickEditor';
import { PORTABLE_QUICK_EDITOR_EVENT, type QuickEditRequest } from './portableQuickEditor';
import { editorView, initialQuickEditor, modeChange, quickEditorFlow } from './quickEditorFlow';
import { createQuickEditorRunner } from './quickEditorRunner';

export type QuickEditorScreen = ReturnType<typeof useQuickEditorScreen>;

export function useQuickEditorScreen() {
  const { t } = useLanguage();
  const translate = useRef(t);
  translate.current = t;
  const preview = useRef<PreviewHandle>(null);
  const [state, dispatch] = useReducer(quickEditorFlow, initialQuickEditor);
  const current = useRef(state);
  current.current = state;
  const runner = useMemo(
    () =>
      createQuickEditorRunner(
        {
          onCloseRequested,
          openQuickEditor,
          hideEditorWindow,
          stopPreview: () => preview.current?.stop() ?? Promise.resolve(),
          translate: (text) => translate.current(text),
        },
        () => current.current,
        dispatch,
      ),
    [],
  );

  useEffect(() => {
    const onRequest = (event: Event) => void runner.take((event as CustomEvent<QuickEditRequest>).detail);
    window.addEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
    return () => {
      window.removeEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
      runner.dispose();
    };
  }, [runner]);

  const view = editorView(state);
  return {
    state,
    view,
    preview,
    dispatch,
    finish: (confirmed: boolean) => void runner.finish(confirmed),
    setMode: (next: EditMode) => {
      if (view && modeChange(view.session.kind, next) === 'finish') void runner.finish(true);
      else dispatch({ type: 'mode', mode: next });
    },
  };
}
