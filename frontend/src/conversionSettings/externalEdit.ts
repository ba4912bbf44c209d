// An argument list written by one of the converter's editors (the compression slider, crop,
// trim) rather than by a setting field. The list replaces the arguments, and the stored settings
// follow it, so the quick strip and the settings window show what the editor chose instead of
// the values stored before.
import { formatTimecode } from '../compression/timecode';
import { formatArgumentText } from '../settings/argumentText';
import { isOptionArg, optionKey } from '../settings/args';
import { flagKeys, type SettingValue } from '../settings/types';
import { argsOf, COMPRESSION_KEYS, effectiveSettings, type EditorState, type Settings } from './editorCore';

/** One edit made by an editor; a fresh `id` for each edit, so that it is adopted once. */
export interface ExternalEdit {
  id: string;
  args: readonly string[];
}

/** An edit not adopted yet. */
export function isNewEdit(edit: ExternalEdit | null | undefined, lastId: string | undefined): edit is ExternalEdit {
  return !!edit && edit.id !== lastId;
}

// The settings hold these times as HH:MM:SS while the arguments hold plain seconds.
const TIME_KEYS = new Set(['ss', 't']);

// Each option's last value; a flag, or an option whose next argument is another option, has none.
function optionValues(args: readonly string[]): Map<string, string | true> {
  const values = new Map<string, string | true>();
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (!isOptionArg(arg)) continue;
    const key = optionKey(arg);
    const eq = arg.indexOf('=');
    if (eq >= 0) values.set(key, arg.slice(eq + 1));
    else if (!flagKeys.has(key) && i + 1 < args.length && !isOptionArg(args[i + 1]!)) values.set(key, args[(i += 1)]!);
    else values.set(key, true);
  }
  return values;
}

function storedForm(key: string, value: string | true): SettingValue {
  if (value === true) return true;
  const seconds = Number(value);
  return TIME_KEYS.has(key) && value.trim() !== '' && Number.isFinite(seconds) ? formatTimecode(seconds) : value;
}

/**
 * Adopts an editor's argument list. Options the edit changed or added store their new value,
 * options it removed lose their stored value, and the compression values are read back from the
 * new list; settings whose options the edit left alone keep what they hold (a "Custom" choice,
 * a companion colour, a preset name).
 */
export function adoptExternalEdit(state: EditorState, args: readonly string[], outputFormat: string | undefined): EditorState {
  const before = optionValues(argsOf(state));
  const after = optionValues(args);
  const settings: Settings = { ...state.settings };
  // Read back from the list as a whole below, not option by option.
  const compression = new Set(COMPRESSION_KEYS);
  for (const [key, value] of after) {
    if (compression.has(key) || before.get(key) === value) continue;
    // A setting shown through a companion field keeps its choice; the companion takes the value.
    const companion = `${key}_custom`;
    if (companion in settings && (settings[key] === 'Custom' || settings[key] === 'custom')) settings[companion] = value === true ? '' : value;
    else settings[key] = storedForm(key, value);
  }
  for (const key of before.keys()) {
    if (compression.has(key) || after.has(key)) continue;
    delete settings[key];
    delete settings[`${key}_custom`];
  }
  const next = { ...state, settings, argsString: formatArgumentText(args) };
  return outputFormat ? { ...next, settings: effectiveSettings(next, outputFormat) } : next;
}
