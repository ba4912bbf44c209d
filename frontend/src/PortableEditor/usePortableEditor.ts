// The editor's state and effects, joined for its view: the Before side's source and frame, the
// live preview or the last run's result on the After side, the two compared and kept in step,
// and the choices the editor keeps itself.
import { useImperativeHandle, useReducer } from 'react';
import { useLanguage } from '../ThemeChanger';
import { editorReducer, initialEditor, type EditMode } from './editorState';
import type { PortableEditorProps } from './portableEditorProps';
import { useAfterSide } from './useAfterSide';
import { useBeforeSide } from './useBeforeSide';
import { useComparison } from './useComparison';

export type EditorScreen = ReturnType<typeof usePortableEditor>;

export function usePortableEditor(props: PortableEditorProps) {
  const { t } = useLanguage();
  const [state, dispatch] = useReducer(editorReducer, initialEditor);
  const mode = props.mode !== undefined ? props.mode : state.mode;
  const setMode = (next: EditMode) => (props.onMode ? props.onMode(next) : dispatch({ type: 'choose', choice: { mode: next } }));
  const beforeSide = useBeforeSide(props, state, dispatch);
  const afterSide = useAfterSide(props, state, beforeSide.src);
  const comparison = useComparison(props, state, dispatch, {
    mode,
    failed: beforeSide.failed,
    sameAsSource: afterSide.sameAsSource,
    after: afterSide.after,
  });
  const setStrength = (value: number) => {
    const args = afterSide.strengthArgs(value);
    if (!args) return;
    // A new strength pauses playback and previews around where it stands.
    comparison.hold();
    props.onArgs(args);
  };
  const stopLive = afterSide.live.stop;
  const pausePlayback = comparison.sync.pause;
  useImperativeHandle(
    props.handle,
    () => ({
      stop: () => {
        pausePlayback();
        return stopLive();
      },
    }),
    [stopLive, pausePlayback],
  );
  return {
    t,
    props,
    kind: props.kind,
    target: props.target,
    ...state,
    mode,
    setMode,
    dispatch,
    ...beforeSide,
    ...afterSide,
    ...comparison,
    setStrength,
  };
}
