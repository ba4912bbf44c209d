// What the user set for the listed files: the conversion settings, the crops and the trim. They
// belong to the selection they were made on, and a change to them tells the flow that results
// made before no longer match.
import { useEffect, useMemo, useRef } from 'react';
import type { TargetFormat } from '../catalogue/targetFormat';
import type { FormatId } from '../catalogue/types';
import { editCapabilities } from '../conversionSettings/selection';
import { sourcePaths, type FileRecord } from '../files/pathFiles';
import type { Translate } from './converterRunner';
import type { FlowAction, FlowState } from './converterFlow';
import { useConversionSettings } from './useConversionSettings';
import { useCropScope } from './useCropScope';

export interface SelectionEditsOptions {
  state: Pick<FlowState, 'records' | 'target' | 'selectionKey'>;
  dispatch: (action: FlowAction) => void;
  formats: FormatId[];
  t: Translate;
  onInstall: () => void;
  onConvert: () => void;
}

export function useSelectionEdits({ state, dispatch, formats, t, onInstall, onConvert }: SelectionEditsOptions) {
  const { records, target } = state;
  const paths = useMemo(() => sourcePaths(records), [records]);
  const conversionSettings = useConversionSettings({
    inputFormats: formats,
    fileCount: records.length,
    target: target ?? undefined,
    t,
    onInstall,
    sourcePaths: paths,
  });
  const capabilities = editCapabilities(formats, target ?? undefined);
  const cropsFile = (record: FileRecord) => cropsRecord(record, target);
  const crops = useCropScope({ records, canCrop: cropsFile, onSingleCrop: conversionSettings.applyCrop, onConvert });

  // Crop and trim belong to the selection they were made on: another selection, even of the
  // same formats, starts without them (the files still listed keep their own crops).
  const shownSelection = useRef(state.selectionKey);
  useEffect(() => {
    if (shownSelection.current === state.selectionKey) return;
    shownSelection.current = state.selectionKey;
    conversionSettings.applyCrop(null);
    if (conversionSettings.trim) conversionSettings.applyTrim(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state.selectionKey]);

  // A crop, the trim or a setting changed: results made before no longer match them.
  const argsKey = JSON.stringify(conversionSettings.args);
  const editKey = JSON.stringify([argsKey, conversionSettings.trim, records.map((record) => crops.cropOf(record))]);
  const lastEdit = useRef(editKey);
  useEffect(() => {
    if (lastEdit.current === editKey) return;
    lastEdit.current = editKey;
    dispatch({ type: 'edited', argsKey });
  }, [editKey, argsKey, dispatch]);

  return { conversionSettings, capabilities, cropsFile, crops };
}

/** Whether a record of the selection can be cropped on its way to the target. */
function cropsRecord(record: FileRecord, target: TargetFormat | null): boolean {
  return !!target && editCapabilities([record.format], target).canCrop;
}
