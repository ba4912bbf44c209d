// The converter's page keeps its selection with the shell, and a page loaded again after the
// last one ended takes it back and says so on the status line.
import { useEffect, useState } from 'react';
import { getMaxInMemoryFileSizeMB, pathsToFiles, type FileRecord } from '../files/pathFiles';
import { KEEP_PAGE_STATE, PAGE_RECOVERY, type PageRecovery } from '../shell/api';
import { insideShell, invoke } from '../shell/invoke';
import type { FlowAction, FlowState } from './converterFlow';
import { keptSelectionOf, LatestKeeper, PAGE_RETURN_TEXT, readKeptSelection } from './pageReturn';

export function usePageReturn(state: FlowState, dispatch: (action: FlowAction) => void, accept: (records: FileRecord[]) => void): void {
  // Nothing is kept before what the last page kept has been taken back.
  const [recalled, setRecalled] = useState(!insideShell());
  useEffect(() => {
    if (!insideShell()) return undefined;
    let alive = true;
    void (async () => {
      let recovery: PageRecovery = { reloaded: false, state: null };
      try {
        recovery = await invoke<PageRecovery>(PAGE_RECOVERY);
        const kept = readKeptSelection(recovery.state);
        if (kept) {
          const records = await pathsToFiles(kept.paths, await getMaxInMemoryFileSizeMB());
          if (!alive) return;
          // A target chosen before the files are listed goes with the first selection.
          if (kept.target) dispatch({ type: 'pick', format: kept.target, inputKey: '' });
          accept(records);
        }
      } catch (error) {
        console.warn('Could not take back the files of the last page:', error);
      }
      if (!alive) return;
      if (recovery.reloaded) dispatch({ type: 'status', status: { text: PAGE_RETURN_TEXT } });
      setRecalled(true);
    })();
    return () => {
      alive = false;
    };
    // Once per page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // One state on its way at a time, the latest next: emptying a long list is not one copy of
  // every remaining path per removal.
  const [keeper] = useState(
    () =>
      new LatestKeeper<string>((kept) =>
        invoke(KEEP_PAGE_STATE, { state: JSON.parse(kept) }).catch((error: unknown) => console.warn('Could not keep the selection:', error)),
      ),
  );
  const kept = JSON.stringify(keptSelectionOf(state));
  useEffect(() => {
    if (!recalled || !insideShell()) return;
    keeper.keep(kept);
  }, [recalled, kept, keeper]);
}
