// The converter's edits once the selected files' own values are known: an edit learns what the
// source gives each field, and options that only repeat the source are taken out again.
import { dropInheritedArgs } from '../compression/settingsFromArgs';
import type { SourceMediaInfo } from '../compression/sourceHeaders';
import { describeCompressionControl } from '../compression/strength';
import { formatArgumentText } from '../settings/argumentText';
import { optionKey, isOptionArg } from '../settings/args';
import { activeScenarios, argsOf, effectiveSettings, type EditContext, type EditorState } from './editorCore';
import { fieldDefinitions } from './fields';

/** The converter's selection with the media of its files (empty until read). */
export interface SourceSelection {
  inputFormats: readonly string[];
  outputFormat?: string;
  fileType?: string;
  medias: readonly SourceMediaInfo[];
}

const lower = (f: string) => f.toLowerCase();

function definitionsOf(state: EditorState, selection: SourceSelection) {
  const target = selection.outputFormat!;
  const args = argsOf(state);
  const control = describeCompressionControl(target, { inputFormat: selection.inputFormats[0], args, media: selection.medias[0] });
  const effective = effectiveSettings(state, target);
  const definitions = fieldDefinitions({
    inputs: selection.inputFormats,
    target,
    fileType: selection.fileType,
    args,
    effective,
    medias: selection.medias,
    control,
  });
  return { control, definitions };
}

// The pair rule that takes the first frame of a GIF writes "-update 1" beside "-frames:v".
const extractsGifFrame = (selection: SourceSelection) =>
  activeScenarios({ inputFormats: selection.inputFormats, outputFormat: selection.outputFormat }).some(
    (rule) => (rule.defaultArgs ?? []).includes('-update') && selection.inputFormats.every((f) => lower(f) === 'gif'),
  );

/** Everything an edit of one field needs to know about the selection and its sources. */
export function editContextFor(state: EditorState, selection: SourceSelection): EditContext | undefined {
  const first = selection.inputFormats[0];
  const target = selection.outputFormat;
  if (!first || !target) return undefined;
  const { control, definitions } = definitionsOf(state, selection);
  const inherited = Object.fromEntries(definitions.filter((d) => d.inheritedValue !== undefined).map((d) => [d.key, d.inheritedValue]));
  const media = selection.medias[0];
  return {
    inputFormat: first,
    outputFormat: target,
    fileType: selection.fileType,
    control,
    sourcePixel: media?.values.pix_fmt,
    encoderPixels: media?.encoderPixels,
    inherited,
    frameUpdate: extractsGifFrame(selection),
  };
}

function optionCounts(args: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const arg of args) if (isOptionArg(arg)) counts.set(optionKey(arg), (counts.get(optionKey(arg)) ?? 0) + 1);
  return counts;
}

/**
 * Takes out every option whose value is the one the source gives anyway; when that shortens the
 * list, the settings lose the keys whose options went.
 */
export function pruneInherited(state: EditorState, selection: SourceSelection): EditorState {
  if (selection.medias.length === 0 || !selection.outputFormat || selection.inputFormats.length === 0) return state;
  const args = argsOf(state);
  const { definitions } = definitionsOf(state, selection);
  const pruned = dropInheritedArgs(args, definitions);
  if (pruned.length >= args.length) return state;
  const before = optionCounts(args);
  const after = optionCounts(pruned);
  const settings = { ...state.settings };
  for (const [key, count] of before) if ((after.get(key) ?? 0) < count) delete settings[key];
  return { ...state, settings, argsString: formatArgumentText(pruned) };
}
