import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { TargetFormat } from '../catalogue/targetFormat';
import type { CropRect } from '../engine/fileArgs';
import { settingCategoryFor } from '../settings/category';
import type { SettingValue } from '../settings/types';
import { insideShell } from '../shell/invoke';
import {
  argsOf,
  clearAll,
  cropApplies,
  editField,
  emptyEditor,
  foldCrop,
  foldTrim,
  normaliseForOutput,
  syncStructure,
  type EditorState,
} from '../conversionSettings/editorCore';
import { fileTypeOf } from '../conversionSettings/selection';
import { settingsWindowTitle, type SettingsAction, type SettingsProps, type SettingsWindowData } from '../conversionSettings/settingsWindow';
import { useSettingsWindowPublisher } from '../conversionSettings/useSettingsMirror';
import { useSourceMetadata } from '../conversionSettings/sourceMetadata';
import { mediaOf } from '../conversionSettings/sourceHints';
import { editContextFor, pruneInherited } from '../conversionSettings/sourceAwareEdits';
import { adoptExternalEdit, isNewEdit, type ExternalEdit } from '../conversionSettings/externalEdit';
import type { Trim } from '../PortableEditor/portableEditorProps';

/**
 * The converter's conversion settings: kept in step with the selection, the crop and trim
 * editors and the settings window, and handed to the engine as the shared argument list.
 */
export function useConversionSettings(options: {
  inputFormats: string[];
  fileCount: number;
  target: TargetFormat | undefined;
  t: (text: string, values?: Record<string, string | number>) => string;
  onInstall: () => void;
  /** The selected files on disk, whose headers the source-aware settings read. */
  sourcePaths?: readonly string[];
  /** The latest argument list an editor wrote; each id is adopted once. */
  externalEdit?: ExternalEdit | null;
}) {
  const { inputFormats, fileCount, target, t, onInstall } = options;
  const [editor, setEditor] = useState<EditorState>(emptyEditor);
  const [crop, setCrop] = useState<CropRect | null>(null);
  const [trim, setTrim] = useState<Trim | null>(null);
  const first = inputFormats[0];
  const fileType = fileTypeOf(first);
  const category = first && target ? settingCategoryFor(first.toLowerCase(), target) : undefined;
  const sourceMetadata = useSourceMetadata(options.sourcePaths ?? [], insideShell());
  const selectionKey = `${inputFormats.join(',')}>${target ?? ''}`;

  // A new selection starts without crop and trim; its structure decides the defaults.
  useEffect(() => {
    setCrop(null);
    setTrim(null);
    setEditor((current) => normaliseForOutput(syncStructure(current, { inputFormats, outputFormat: target, fileType }), target));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectionKey]);

  const applyCrop = useCallback(
    (rect: CropRect | null) => {
      setCrop(rect);
      if (cropApplies(fileType, category)) setEditor((current) => foldCrop(current, rect));
    },
    [fileType, category],
  );
  const applyTrim = useCallback(
    (range: Trim | null) => {
      setTrim(range);
      if (fileType === 'video' || fileType === 'audio') setEditor((current) => foldTrim(current, range));
    },
    [fileType],
  );

  const medias = useMemo(() => mediaOf(sourceMetadata), [sourceMetadata]);
  const edit = useCallback(
    (key: string, value: SettingValue) => {
      if (!first || !target) return;
      setEditor((current) => {
        const context = editContextFor(current, { inputFormats, outputFormat: target, fileType, medias });
        return context ? normaliseForOutput(editField(current, key, value, context), target) : current;
      });
    },
    [first, target, fileType, inputFormats, medias],
  );
  // Options that only repeat what the sources give are taken out once the sources are known.
  useEffect(() => {
    setEditor((current) => pruneInherited(current, { inputFormats, outputFormat: target, fileType, medias }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor.argsString, medias]);

  const onAction = useCallback(
    (action: SettingsAction) => {
      if (action.kind === 'setting') edit(action.key, action.value as SettingValue);
      else if (action.kind === 'arguments') setEditor((current) => normaliseForOutput({ ...current, argsString: action.value }, target));
      else if (action.kind === 'clear') setEditor(clearAll);
      else onInstall();
    },
    [edit, target, onInstall],
  );

  const props: SettingsProps = useMemo(
    () => ({
      fileType,
      inputFormat: first ?? '',
      inputFormats,
      outputFormat: target ?? '',
      cropSettings: crop,
      trimSettings: trim,
      sourceMetadata,
    }),
    [fileType, first, inputFormats, target, crop, trim, sourceMetadata],
  );
  // A new context whenever the description of the selection changes.
  const propsText = JSON.stringify(props);
  const context = useRef({ text: '', id: '' });
  if (context.current.text !== propsText) context.current = { text: propsText, id: crypto.randomUUID() };

  const data: SettingsWindowData = {
    context: context.current.id,
    props,
    settings: editor.settings,
    argsString: editor.argsString,
    windowTitle: settingsWindowTitle({ inputFormats, outputFormat: target, fileCount }, t),
  };
  const publisher = useSettingsWindowPublisher(insideShell(), data, onAction);

  // An editor's argument list replaces the arguments, and the stored settings follow it.
  const replaceArgs = useCallback(
    (next: readonly string[]) => setEditor((current) => normaliseForOutput(adoptExternalEdit(current, next, target), target)),
    [target],
  );
  // A re-render that still carries the last edit must not undo the field edits made since.
  const adoptedEdit = useRef<string | undefined>(undefined);
  const { externalEdit } = options;
  useEffect(() => {
    if (!isNewEdit(externalEdit, adoptedEdit.current)) return;
    adoptedEdit.current = externalEdit.id;
    replaceArgs(externalEdit.args);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [externalEdit?.id]);

  return {
    editor,
    args: argsOf(editor),
    crop,
    trim,
    applyCrop,
    applyTrim,
    replaceArgs,
    edit,
    medias,
    openSettings: publisher.open,
    settingsError: publisher.error,
  };
}
