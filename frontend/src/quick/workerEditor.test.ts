// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadTable } from '../i18n/tables';
import { translate } from '../i18n/translate';
import { FakeShell } from '../shell/fake';
import { resetPreferencesForTests } from '../shell/preferences';
import { PORTABLE_QUICK_EDITOR_EVENT, type QuickEditRequest } from './portableQuickEditor';
import { processQuickJob } from './worker';

let shell: FakeShell;
let requests: QuickEditRequest[];
const answer = (request: QuickEditRequest) => request.resolve(null);
const onRequest = (event: Event) => {
  const request = (event as CustomEvent<QuickEditRequest>).detail;
  requests.push(request);
  answer(request);
};

beforeEach(() => {
  resetPreferencesForTests();
  shell = new FakeShell('quick').install();
  shell.handle('quick_prepare_file_access', () => true);
  requests = [];
  window.addEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
});

afterEach(() => {
  window.removeEventListener(PORTABLE_QUICK_EDITOR_EVENT, onRequest);
  shell.uninstall();
});

const said = () => shell.calls.filter((c) => ['quick_reserve_output', 'quick_notify', 'quick_prompt', 'begin_conversion'].includes(c.command));

describe('the worker and its editor', () => {
  it('a cancelled editor ends the job silently, before any name is reserved', async () => {
    await processQuickJob({ id: 'j', action: { action: 'crop' }, files: ['/in/a.png', '/in/notes.txt'] }, (m) => String(m));
    // Only the file the job can crop reaches the editor.
    expect(requests.map((r) => r.job.files)).toEqual([['/in/a.png']]);
    expect(said()).toEqual([]);
  });

  it('a GIF set-up edits only its videos', async () => {
    await processQuickJob({ id: 'j', action: { action: 'convert', format: 'gif' }, files: ['/in/a.gif', '/in/b.mp4'] }, (m) => String(m));
    expect(requests.map((r) => r.job.files)).toEqual([['/in/b.mp4']]);
  });

  it('a job with nothing to edit opens no editor and says nothing', async () => {
    await processQuickJob({ id: 'j', action: { action: 'trim' }, files: ['/in/a.png'] }, (m) => String(m));
    expect(requests).toEqual([]);
    expect(said()).toEqual([]);
  });

  it('says a file the program refuses in the user’s language', async () => {
    await loadTable('de');
    // The probe's sentence for a FIFO.
    shell.handle('quick_prepare_file_access', () => {
      throw "Couldn't access \u201c/in/fifo.wav\u201d: This is not a regular file";
    });
    shell.handle('quick_prompt', () => 0);
    await processQuickJob({ id: 'j', action: { action: 'convert', format: 'mp3' }, files: ['/in/fifo.wav'] }, (m) => String(translate('de', m)));
    expect(shell.commands('quick_prompt').map((a) => a.message)).toEqual(['„/in/fifo.wav“ ist nicht zugänglich: Das ist keine reguläre Datei']);
  });
});
