import { describe, expect, it, vi } from 'vitest';
import type { CommandCall } from '../shell/commands';
import type { ToolsOverview } from '../shell/toolRecords';
import { installed, overview, row } from '../testing/toolsOverview';
import type { SetupAction } from './setupFlow';
import { createSetupRunner, type SetupServices } from './setupRunner';

/** Services that record what was asked of them; each answer can be replaced per test. */
function fakeServices(over: Partial<Omit<SetupServices, 'tools'>> & { tools?: Partial<SetupServices['tools']> } = {}) {
  const log: string[] = [];
  const stored: Record<string, unknown> = {};
  const commands: Record<string, (args: Record<string, unknown>) => unknown> = {
    validate_tool_path: (args) => ({ path: `/accepted${String(args.path)}`, version: '7', source: 'custom' }),
    forget_detected_tools: () => null,
    preview_setup_window: () => null,
  };
  const call = (async (command: string, args: Record<string, unknown> = {}) => {
    log.push(command);
    return commands[command]!(args);
  }) as unknown as CommandCall;
  const services: SetupServices = {
    call,
    chooseFile: async () => '/opt/magick',
    openLink: async () => undefined,
    settings: () => ({
      set: async (key, value) => {
        stored[key] = value;
      },
      save: async () => {
        log.push('save');
      },
    }),
    ...over,
    tools: {
      install: async () => undefined,
      cancel: async () => undefined,
      refresh: async (): Promise<ToolsOverview | null> => overview([row('magick', installed('custom'))]),
      ...over.tools,
    },
  };
  const actions: SetupAction[] = [];
  const runner = createSetupRunner(services, (action) => actions.push(action));
  return { runner, actions, log, stored, commands };
}

const types = (actions: SetupAction[]) => actions.map((action) => action.type);

describe('locating a tool by hand', () => {
  it('keeps the accepted path, detects again and counts the tool located when detection finds it', async () => {
    const refresh = vi.fn(async () => overview([row('magick', installed('custom'))]));
    const fake = fakeServices({ tools: { refresh } });
    await fake.runner.locate('magick', 'Locate ImageMagick…');
    expect(fake.stored).toEqual({ magick_install_location: { value: '/accepted/opt/magick' } });
    expect(fake.log).toEqual(['validate_tool_path', 'save', 'forget_detected_tools']);
    expect(refresh).toHaveBeenCalledWith(true);
    expect(fake.actions).toEqual([{ type: 'locateStarted' }, { type: 'locating', tool: 'magick' }, { type: 'locateEnded', ok: true }]);
  });

  it('does nothing more when no file was chosen', async () => {
    const fake = fakeServices({ chooseFile: async () => null });
    await fake.runner.locate('magick', 'Locate ImageMagick…');
    expect(fake.log).toEqual([]);
    expect(types(fake.actions)).toEqual(['locateStarted']);
  });

  it.each([
    ['the executable is refused', { refused: true, detected: true }],
    ['detection still does not find the tool', { refused: false, detected: false }],
  ])('reports a failure when %s', async (_, { refused, detected }) => {
    const fake = fakeServices({ tools: { refresh: async () => overview([row('magick', detected ? installed('custom') : {})]) } });
    if (refused)
      fake.commands.validate_tool_path = () => {
        throw new Error('This is not ImageMagick.');
      };
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await fake.runner.locate('magick', 'Locate ImageMagick…');
    expect(fake.actions.at(-1)).toEqual({ type: 'locateEnded', ok: false });
    if (refused) expect(fake.stored).toEqual({});
  });
});

describe('the other waits', () => {
  it('says why an install was refused and moves to the progress step first', async () => {
    const install = vi.fn(async () => {
      throw new Error('An installation is already running.');
    });
    const fake = fakeServices({ tools: { install } });
    await fake.runner.install(['magick', 'pandoc']);
    expect(install).toHaveBeenCalledWith(['magick', 'pandoc']);
    expect(fake.actions).toEqual([{ type: 'installStarted' }, { type: 'installRefused', error: 'An installation is already running.' }]);
  });

  it('marks the manual step checked only when detection answered, and a failed link is said', async () => {
    const answered = fakeServices();
    await answered.runner.checkAgain();
    expect(types(answered.actions)).toEqual(['manualChecked']);
    const failed = fakeServices({
      tools: { refresh: async () => Promise.reject(new Error('no answer')) },
      openLink: async () => Promise.reject(new Error('no browser')),
    });
    await failed.runner.checkAgain();
    await failed.runner.checkTools();
    await failed.runner.openLink('https://example.org');
    expect(types(failed.actions)).toEqual(['linkFailed']);
  });

  it('previews window sizes one after another, a failed one not stopping the next', async () => {
    const fake = fakeServices();
    const order: string[] = [];
    let release = () => {};
    fake.commands.preview_setup_window = (args) => {
      order.push(`start ${String(args.preset)}`);
      if (args.preset === 'wide')
        return new Promise((_, reject) => {
          release = () => reject(new Error('no window'));
        });
      return null;
    };
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const first = fake.runner.previewWindow('wide');
    const second = fake.runner.previewWindow('square');
    // One turn of the event loop runs every queued continuation: the second must still wait.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(['start wide']);
    release();
    await Promise.all([first, second]);
    expect(order).toEqual(['start wide', 'start square']);
    expect(fake.actions).toEqual([
      { type: 'previewStarted', preset: 'wide' },
      { type: 'previewStarted', preset: 'square' },
      { type: 'previewEnded', ok: false },
      { type: 'previewEnded', ok: true },
    ]);
  });
});
