// What a run holds beyond the flow's plain data, from the screen's first frame to its close: the
// engine fetched early, the run ended when the screen closes, results let go of removed, and the
// update check told whether the window is busy.
import { useEffect, useRef, useState } from 'react';
import { warmDocumentPreviews } from '../preview/document/pdfPoster';
import { callCommand } from '../shell/commands';
import { afterNextPaint } from '../shell/firstFrame';
import { insideShell } from '../shell/invoke';
import { isBusy, resultsLetGo, type FlowState } from './converterFlow';
import * as runner from './converterRunner';

export function useRunLifetime(state: FlowState): runner.RunMemory {
  const [memory] = useState<runner.RunMemory>(() => ({ bundles: [], owners: [], conversion: null }));
  const { results, saved, phase } = state;

  useEffect(() => runner.warmLater(), []);
  // The document previews' libraries load once the first frame is out, inside the program.
  useEffect(() => afterNextPaint(() => insideShell() && warmDocumentPreviews()), []);
  // Closing the window's screen ends a conversion still running.
  useEffect(() => () => void memory.conversion?.cancel().catch(() => undefined), [memory]);

  // Results let go of unsaved can never be saved: their temporary files go now, not when the
  // window closes.
  const heldResults = useRef(results);
  useEffect(() => {
    const gone = resultsLetGo(heldResults.current, results);
    heldResults.current = results;
    if (gone.length > 0) void runner.loadSaving().then(({ discardResultFiles }) => discardResultFiles(gone));
  }, [results]);

  const busy = isBusy(state);
  const running = phase !== 'idle';
  useEffect(() => {
    callCommand('publish_update_activity', { busy }).catch((error: unknown) => console.warn('Could not report activity:', error));
  }, [busy, running, results, saved]);

  return memory;
}
