// The right-click editor's waits: taking the worker's request, opening the window for it, and
// finishing with the user's choice or none, over the shell calls it is given. It holds the one
// request and the window's close listener; the flow hears what happened through `dispatch`.
import { failureText } from '../engine/errors';
import type { CloseRequest } from '../shell/closeRequested';
import type { Unlisten } from '../shell/invoke';
import type { OpenedEditor } from './openQuickEditor';
import { EditorRequestSlot, type QuickEditRequest } from './portableQuickEditor';
import type { QuickEditorAction, QuickEditorState } from './quickEditorFlow';
import { finishChoice, type QuickEditChoice } from './quickEditor';
import type { QuickJob } from './types';

export interface QuickEditorServices {
  onCloseRequested: (handler: (request: CloseRequest) => void) => Promise<Unlisten>;
  openQuickEditor: (job: QuickJob, translate: (text: string) => string) => Promise<OpenedEditor>;
  hideEditorWindow: () => Promise<void>;
  /** Stops the preview of the file in view, when one is shown. */
  stopPreview: () => Promise<void>;
  translate: (text: string) => string;
}

export type QuickEditorRunner = ReturnType<typeof createQuickEditorRunner>;

export function createQuickEditorRunner(services: QuickEditorServices, state: () => QuickEditorState, dispatch: (action: QuickEditorAction) => void) {
  const slot = new EditorRequestSlot();
  let closeHook: Unlisten | null = null;
  let finishing = false;

  const releaseCloseHook = () => {
    closeHook?.();
    closeHook = null;
  };

  const runner = {
    /** Opens the editor for the worker's request, or refuses it while another is open. */
    async take(request: QuickEditRequest): Promise<void> {
      if (!slot.accept(request)) return;
      try {
        // The window's own close button cancels, from the moment the window can be seen.
        closeHook = await services.onCloseRequested((close) => {
          close.preventDefault();
          void runner.finish(false);
        });
        const opened = await services.openQuickEditor(request.job, services.translate);
        // The page went away meanwhile: the request was answered with none already.
        if (slot.current !== request) {
          releaseCloseHook();
          return;
        }
        dispatch({ type: 'opened', session: { ...opened, request } });
      } catch (problem) {
        releaseCloseHook();
        if (slot.current === request) void services.hideEditorWindow();
        slot.fail(problem);
      }
    },

    /**
     * Ends the job: with the user's choice (refused with its sentence when an edit is invalid,
     * and the editor stays) or with none. The preview stops and the window hides before the
     * worker hears the answer.
     */
    async finish(confirmed: boolean): Promise<void> {
      const { session, edits, compression } = state();
      if (finishing || !session) return;
      let choice: QuickEditChoice | null = null;
      if (confirmed) {
        try {
          const { request, kind, files } = session;
          const extraArgs = request.job.action.action === 'convert' ? request.job.action.extraArgs : undefined;
          choice = finishChoice({ kind, files, edits, compressionArgs: compression, extraArgs });
        } catch (problem) {
          dispatch({ type: 'refused', error: failureText(problem) });
          return;
        }
      }
      finishing = true;
      dispatch({ type: 'finishing' });
      await services.stopPreview().catch((problem: unknown) => console.error('Could not stop the preview:', problem));
      releaseCloseHook();
      await services.hideEditorWindow();
      dispatch({ type: 'closed' });
      finishing = false;
      slot.settle(choice);
    },

    /** The page goes away: an open request is answered with none. */
    dispose(): void {
      releaseCloseHook();
      slot.settle(null);
    },
  };
  return runner;
}
