import { describe, expect, it, vi } from 'vitest';
import type { CloseRequest } from '../shell/closeRequested';
import type { OpenedEditor } from './openQuickEditor';
import type { QuickEditRequest } from './portableQuickEditor';
import { initialQuickEditor, quickEditorFlow, type QuickEditorAction, type QuickEditorState } from './quickEditorFlow';
import { createQuickEditorRunner, type QuickEditorServices } from './quickEditorRunner';
import type { QuickEditChoice } from './quickEditor';

const opened: OpenedEditor = {
  kind: 'crop',
  files: ['/in/a.png'],
  records: [],
  media: [{ width: 64, height: 48 }],
  items: {},
  edits: { '/in/a.png': { crop: { x: 0, y: 0, width: 64, height: 48 } } },
  limitBytes: 1e8,
};

/** A request whose answer the test can read. */
function request() {
  const answer: { value?: QuickEditChoice | null; error?: unknown } = {};
  const asked: QuickEditRequest = {
    job: { id: 'j', action: { action: 'crop' }, files: opened.files },
    labels: {},
    defaultArgsFor: () => ({ args: [] }),
    resolve: (value) => (answer.value = value),
    reject: (error) => (answer.error = error),
  };
  return { asked, answer };
}

/** A runner over a real flow, with services that log what was asked of them. */
function fake(over: Partial<QuickEditorServices> = {}) {
  const log: string[] = [];
  let state: QuickEditorState = initialQuickEditor;
  let close: ((request: CloseRequest) => void) | null = null;
  const services: QuickEditorServices = {
    onCloseRequested: async (handler) => {
      close = handler;
      log.push('listen');
      return () => log.push('unlisten');
    },
    openQuickEditor: async () => opened,
    hideEditorWindow: async () => void log.push('hide'),
    stopPreview: async () => void log.push('stop'),
    translate: (text) => text,
    ...over,
  };
  const runner = createQuickEditorRunner(
    services,
    () => state,
    (action: QuickEditorAction) => {
      log.push(action.type);
      state = quickEditorFlow(state, action);
    },
  );
  return { runner, log, state: () => state, close: () => close };
}

describe('the right-click editor’s runner', () => {
  it('opens the window for a request and answers with the choice once the preview stopped and the window hid', async () => {
    const { runner, log } = fake();
    const { asked, answer } = request();
    await runner.take(asked);
    expect(log).toEqual(['listen', 'opened']);
    await runner.finish(true);
    expect(log.slice(2)).toEqual(['finishing', 'stop', 'unlisten', 'hide', 'closed']);
    expect(answer.value).toEqual({ strength: 101, edits: opened.edits, compressionArgs: { '/in/a.png': [] } });
  });

  it('refuses a second request while one is open, and finishes only once', async () => {
    const { runner, log } = fake();
    const first = request();
    const second = request();
    await runner.take(first.asked);
    await runner.take(second.asked);
    expect(second.answer.error).toEqual(new Error('An editor is already open in this job'));
    await Promise.all([runner.finish(false), runner.finish(false)]);
    expect(log.filter((entry) => entry === 'closed')).toHaveLength(1);
    expect(first.answer.value).toBeNull();
  });

  it('a close of the window is held and answers with none', async () => {
    const { runner, close } = fake();
    const { asked, answer } = request();
    await runner.take(asked);
    const held = { preventDefault: vi.fn(), defaultPrevented: false };
    close()!(held);
    await vi.waitFor(() => expect(answer.value).toBeNull());
    expect(held.preventDefault).toHaveBeenCalled();
  });

  it('an invalid edit is refused with its sentence and the editor stays', async () => {
    const { runner, log, state } = fake({ openQuickEditor: async () => ({ ...opened, edits: {} }) });
    const { asked, answer } = request();
    await runner.take(asked);
    await runner.finish(true);
    expect(state()).toMatchObject({ error: 'Choose a valid crop area', finishing: false });
    expect(state().session).not.toBeNull();
    expect(log).not.toContain('hide');
    expect(answer).toEqual({});
  });

  it('a failed opening hides the window, lets go of the close and rejects with the failure', async () => {
    const failure = new Error("Couldn't read the duration of /in/a.mp4");
    const { runner, log } = fake({ openQuickEditor: () => Promise.reject(failure) });
    const { asked, answer } = request();
    await runner.take(asked);
    expect(log).toEqual(['listen', 'unlisten', 'hide']);
    expect(answer.error).toBe(failure);
  });

  it('a page that went away while the window opened answers with none and shows nothing', async () => {
    let open!: (editor: OpenedEditor) => void;
    const { runner, log } = fake({ openQuickEditor: () => new Promise((resolve) => (open = resolve)) });
    const { asked, answer } = request();
    const taking = runner.take(asked);
    await vi.waitFor(() => expect(open).toBeDefined());
    runner.dispose();
    expect(answer.value).toBeNull();
    open(opened);
    await taking;
    expect(log).toEqual(['listen', 'unlisten']);
  });
});
