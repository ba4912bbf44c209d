// The converter screen's flow as the view sees it: the store, its state (the log and the
// progress rendered at most every 50 ms), and the selections it takes in.
import { useCallback, useRef, useState, useSyncExternalStore } from 'react';
import type { FileRecord } from '../files/pathFiles';
import { subscribeCoalesced } from './coalescedSubscription';
import { FlowStore, type FlowState } from './converterFlow';
import { useOpenFiles } from './useOpenFiles';
import { usePageReturn } from './usePageReturn';

/**
 * The fields whose change alone the screen renders at most every 50 ms. The log and the progress
 * change on every line a tool prints; the chosen location changes as a Convert click starts its
 * run, which draws the screen anew a moment later, and is shown only with saved results.
 */
export const QUIET_FIELDS: ReadonlySet<keyof FlowState> = new Set(['log', 'progress', 'lastSaveFolder', 'lastSavedFile']);

export function useConverterFlow(limitBytes: number) {
  const [flow] = useState(() => new FlowStore());
  // Changes of the quiet fields only reach the screen at most every 50 ms, every other change at once.
  const subscribe = useCallback((listener: () => void) => subscribeCoalesced(flow, QUIET_FIELDS, listener), [flow]);
  const state = useSyncExternalStore(subscribe, flow.get);
  const { dispatch } = flow;
  const limitBytesRef = useRef(limitBytes);
  limitBytesRef.current = limitBytes;

  const log = useCallback((line: string) => dispatch({ type: 'log', line }), [dispatch]);
  const accept = useCallback((records: FileRecord[]) => dispatch({ type: 'select', records, limitBytes: limitBytesRef.current }), [dispatch]);
  useOpenFiles(accept);
  usePageReturn(state, dispatch, accept);
  // The list's own remove buttons and the editor's close button take a record out alike.
  const removeRecord = (index: number) =>
    dispatch({ type: 'select', records: state.records.filter((_, i) => i !== index), limitBytes: limitBytesRef.current, removal: true });

  return { flow, state, dispatch, log, accept, removeRecord };
}
