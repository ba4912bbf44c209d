// The editor a right-click job opens before converting: on this platform always the one on the
// worker's own page.
import { choosePortableQuickEdit } from './portableQuickEditor';
import type { DefaultArgsFor, QuickEditChoice } from './quickEditor';
import type { QuickJob } from './types';

export function chooseQuickEditWithPreview(
  job: QuickJob,
  labels: Record<string, string>,
  defaultArgsFor: DefaultArgsFor,
): Promise<QuickEditChoice | null> {
  return choosePortableQuickEdit(job, labels, defaultArgsFor);
}
