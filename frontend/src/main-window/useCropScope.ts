import { useCallback, useEffect, useRef, useState } from 'react';
import type { CropRect } from '../engine/fileArgs';
import {
  answerQuestion,
  cropsForRun,
  emptyScope,
  initialView,
  keepListed,
  performAction,
  requestAction,
  storeCrop,
  type CropScope,
  type EditorView,
  type ScopeAction,
  type ScopeAnswer,
} from './cropScope';

/**
 * The main window's per-file crops with the editor's file, compare and mode, every change of
 * which in a batch first settles where the last crop applies.
 */
export function useCropScope<K>(options: {
  records: readonly K[];
  canCrop: (record: K) => boolean;
  /** A single file's crop also goes into the shared arguments. */
  onSingleCrop: (crop: CropRect | null) => void;
  /** Runs a Convert click that waited for the answer. */
  onConvert: () => void;
}) {
  const { records } = options;
  const [scope, setScope] = useState<CropScope<K>>(emptyScope);
  const [view, setView] = useState<EditorView>(initialView);
  const latest = useRef(options);
  latest.current = options;
  const scopeRef = useRef(scope);
  scopeRef.current = scope;

  // A new list keeps the crops of files still in it; the editor starts over on the first file.
  useEffect(() => {
    setScope((current) => keepListed(current, records));
    setView(initialView);
  }, [records]);

  const perform = useCallback((action: ScopeAction | null) => {
    if (!action) return;
    if (action.kind === 'convert') latest.current.onConvert();
    else setView((current) => performAction(current, action, latest.current.records.length));
  }, []);

  /** Goes on with the action, or returns false while the question holds it. */
  const request = useCallback(
    (action: ScopeAction): boolean => {
      const { scope: next, proceed } = requestAction(scopeRef.current, action, latest.current.records.length > 1);
      scopeRef.current = next;
      setScope(next);
      if (proceed && proceed.kind !== 'convert') perform(proceed);
      return proceed !== null;
    },
    [perform],
  );

  const answer = useCallback(
    (reply: ScopeAnswer) => {
      const { records: listed, canCrop } = latest.current;
      const { scope: next, proceed } = answerQuestion(scopeRef.current, reply, listed, canCrop);
      scopeRef.current = next;
      setScope(next);
      perform(proceed);
    },
    [perform],
  );

  const setCrop = useCallback((record: K, crop: CropRect | null) => {
    const { scope: next, changed } = storeCrop(scopeRef.current, record, crop);
    if (!changed) return;
    scopeRef.current = next;
    setScope(next);
    if (latest.current.records.length === 1) latest.current.onSingleCrop(crop);
  }, []);

  return {
    view,
    scope,
    request,
    answer,
    setCrop,
    cropOf: (record: K | undefined) => (record === undefined ? null : (scope.crops.get(record) ?? null)),
    cropsForRun: () => cropsForRun(scopeRef.current, latest.current.records, latest.current.canCrop),
  };
}
