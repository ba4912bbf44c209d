// LibreOffice builds a new profile on its first start in it, which costs about as much as a
// short conversion. The program keeps its profiles for every window (the main window, the
// right-click workers), each lent to one run at a time, so that a run starts warm in one that
// an earlier run of any window made. A run that failed or was stopped may have left its profile
// half-written: it goes back as failed, and the program builds it again.
import { callCommand } from '../../../shell/commands';

/** A profile no other run holds. */
export async function borrowProfile(): Promise<{ path: string; fresh: boolean }> {
  return callCommand('borrow_office_profile');
}

/** Gives a borrowed profile back, for the next run to borrow when its run succeeded. */
export async function returnProfile(path: string, succeeded: boolean): Promise<void> {
  await callCommand('return_office_profile', { path, succeeded });
}
