// What the update window shows for one updater snapshot: the heading and lines of its phase,
// the download figures, whether the screen is busy and which actions it offers.
import { textKey } from '../i18n/translate';
import type { UpdateSnapshot } from '../shell/commands';

/** A snapshot as the screen holds it; before the first one arrives only the phase is known. */
export type ScreenSnapshot = Partial<UpdateSnapshot>;

export const INITIAL_SNAPSHOT: ScreenSnapshot = { phase: 'checking' };

export type Line = { text: string; values?: Record<string, string> };

export interface ScreenTexts {
  heading: string;
  lines: Line[];
  notes: string | null;
}

const HEADINGS: Record<string, string> = {
  current: textKey('You’re up to date'),
  checking: textKey('Checking for updates'),
  available: textKey('An update is ready'),
  downloading: textKey('Downloading update'),
  verifying: textKey('Verifying update'),
  installing: textKey('Installing update'),
  error: textKey('Couldn’t check for updates'),
};

// The updater's own sentences, which the error line shows translated.
export const UPDATER_SENTENCES = [
  textKey('Couldn’t check for updates. Check your connection and try again.'),
  textKey('The update couldn’t be downloaded or verified. Your app hasn’t changed. Try again.'),
  textKey('Couldn’t install the update. Close any other copies of Vextrel and try again.'),
  textKey('Finish converting and save your result before updating.'),
  textKey('A conversion or preview is still processing. Try updating in a moment.'),
  textKey('An update is already being installed.'),
  textKey('An update is already in progress'),
  textKey('Check for an update first'),
  textKey('The update check timed out. Try again when you’re online.'),
  textKey('Updates aren’t set up for this copy of Vextrel.'),
];

export function phaseOf(snapshot: ScreenSnapshot): string {
  return typeof snapshot.phase === 'string' ? snapshot.phase : 'checking';
}

export function screenTexts(snapshot: ScreenSnapshot): ScreenTexts {
  const phase = phaseOf(snapshot);
  const heading = HEADINGS[phase] ?? textKey('An update is ready');
  const lines: Line[] = [];
  const latest = typeof snapshot.latestVersion === 'string' && snapshot.latestVersion ? snapshot.latestVersion : null;
  const current = typeof snapshot.currentVersion === 'string' && snapshot.currentVersion ? snapshot.currentVersion : null;
  // A failed check still says which version this copy is.
  if (phase === 'current' || (phase === 'error' && current)) {
    lines.push({ text: textKey('Vextrel {version}'), values: { version: current ?? '' } });
  }
  if (phase !== 'current' && latest) {
    lines.push({ text: textKey('Version {version}'), values: { version: latest } });
  }
  if (phase === 'available') lines.push({ text: textKey('Update now. Vextrel will install and reopen automatically.') });
  if (phase === 'installing') lines.push({ text: textKey('Vextrel will reopen in a moment.') });
  const notes = phase === 'available' && typeof snapshot.notes === 'string' && snapshot.notes ? snapshot.notes : null;
  return { heading, lines, notes };
}

export function showsProgress(phase: string): boolean {
  return phase === 'downloading' || phase === 'verifying';
}

export function isBusy(phase: string, commandRunning: boolean): boolean {
  return commandRunning || phase === 'checking' || showsProgress(phase) || phase === 'installing';
}

const MIB = 1_048_576;

/** "5.5 / 20.0 MB", or "5.5 MB" while the size is unknown; `max` is set only for a known size. */
export function progressFigures(snapshot: ScreenSnapshot): { label: string; value: number; max: number | null } {
  const downloaded = typeof snapshot.downloaded === 'number' ? snapshot.downloaded : 0;
  const total = typeof snapshot.total === 'number' && snapshot.total > 0 ? snapshot.total : null;
  const size = (bytes: number) => (bytes / MIB).toFixed(1);
  return {
    label: total === null ? `${size(downloaded)} MB` : `${size(downloaded)} / ${size(total)} MB`,
    value: downloaded,
    max: total,
  };
}

export interface Actions {
  install: boolean;
  retry: boolean;
  close: { text: string; primary: boolean } | null;
}

export function screenActions(phase: string, busy: boolean): Actions {
  if (busy) return { install: false, retry: false, close: null };
  return {
    install: phase === 'available',
    retry: phase === 'error',
    close: { text: phase === 'available' ? textKey('Later') : textKey('Done'), primary: phase === 'current' },
  };
}
