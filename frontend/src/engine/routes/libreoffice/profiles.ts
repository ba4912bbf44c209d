// LibreOffice builds a new profile on its first start in it, which costs about as much as a
// short conversion; a profile made once and lent to one run at a time starts warm. Runs of one
// window take turns, so one profile serves them all; a run that overlaps another gets one of
// its own, lent again afterwards. A run that failed or was stopped may have left its profile
// half-written: that one is not lent again (the caller removes it).

const idle: string[] = [];

/** A profile no other run holds: an idle one when there is one, else a new one from `make`. */
export async function borrowProfile(make: () => Promise<string>): Promise<{ path: string; fresh: boolean }> {
  const kept = idle.pop();
  if (kept !== undefined) return { path: kept, fresh: false };
  return { path: await make(), fresh: true };
}

/** Gives back a profile whose run succeeded, for the next run to borrow. */
export function returnProfile(path: string): void {
  if (!idle.includes(path)) idle.push(path);
}

/** Forgets the idle profiles (tests only). */
export function forgetProfilesForTests(): void {
  idle.length = 0;
}
