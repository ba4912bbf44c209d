import { describe, expect, it } from 'vitest';
import type { TargetFormat } from '../catalogue/targetFormat';
import { translate, type Message } from '../i18n/translate';
import type { CommandCall } from '../shell/commands';
import type { ShellEvent } from '../shell/invoke';
import type { ToolStatus } from '../shell/toolRecords';
import { INSTALL_FINISHED_EVENT, type ListenFn } from '../tools/installedTools';
import { checkQuickTools } from './toolCheck';
import type { QuickItem } from './types';

const item = (path: string, target: TargetFormat): QuickItem => ({
  path,
  inputFormat: path.split('.').pop()!,
  target,
  compress: false,
  needsEdit: false,
  extraArgs: [],
});

const status = (id: string, installable: boolean, downloadSize: number | null = null) =>
  ({ id, name: id, installed: false, installable, downloadSize }) as ToolStatus;

interface Script {
  installed?: string[];
  tools?: ToolStatus[];
  /** The button chosen at each prompt, in order. */
  choices?: Array<number | null>;
  installFails?: string;
  finished?: { failed: Array<{ tool: string; error: string }> };
  cancelAfterPrompt?: boolean;
}

/** Runs the check against a scripted native side and records what the user was shown and asked. */
async function run(items: QuickItem[], script: Script) {
  const calls: Array<[string, unknown]> = [];
  const prompts: Array<{ title: string; message: string; buttons: string[] }> = [];
  const notices: string[] = [];
  let handler: ((event: ShellEvent<unknown>) => void) | null = null;
  let cancelled = false;
  const choices = [...(script.choices ?? [])];
  const call = (async (command: string, args?: unknown) => {
    calls.push([command, args]);
    switch (command) {
      case 'installed_tools':
        return script.installed ?? [];
      case 'get_user_os':
        return 'linux_x86_64';
      case 'tools_overview':
        if (!script.tools) throw new Error('no overview');
        return { tools: script.tools };
      case 'install_tools':
        expect(handler, 'listening before the install starts').not.toBeNull();
        if (script.installFails) throw new Error(script.installFails);
        queueMicrotask(() => handler?.({ event: INSTALL_FINISHED_EVENT, payload: script.finished ?? { failed: [] } } as ShellEvent<unknown>));
        return null;
      default:
        return null;
    }
  }) as CommandCall;
  const listen: ListenFn = (_event, h) => {
    handler = h;
    return () => {
      handler = null;
    };
  };
  const answer = await checkQuickTools(
    items,
    items.map((i) => i.path),
    {
      call,
      listen,
      prompt: async (title, message, buttons) => {
        prompts.push({ title, message, buttons });
        if (script.cancelAfterPrompt) cancelled = true;
        return choices.shift() ?? null;
      },
      notify: async (title, body) => {
        notices.push(`${title} / ${body}`);
      },
      tr: (message: Message | string) => translate('en', message) as string,
      cancelled: () => cancelled,
    },
  );
  return { answer, calls, prompts, notices, commands: calls.map(([c]) => c) };
}

describe('the right-click tool check', () => {
  it('asks nothing when the tools are there', async () => {
    const { answer, prompts } = await run([item('/a/tone.wav', 'mp3')], { installed: ['ffmpeg'] });
    expect(answer).toBe('continue');
    expect(prompts).toEqual([]);
  });

  it.each([
    [0, 'declined', true],
    [1, 'continue', false],
    [2, 'declined', false],
    [null, 'declined', false],
  ] as const)('a tool that cannot be downloaded: button %s gives %s', async (choice, expected, opensSetup) => {
    const { answer, prompts, calls } = await run([item('/a/tone.wav', 'mp3')], { tools: [status('ffmpeg', false)], choices: [choice] });
    expect(answer).toBe(expected);
    expect(prompts[0]).toEqual({
      title: 'WAV → MP3 needs FFmpeg',
      message: "Some tools aren't available as downloads for this computer. Open setup for manual installation options.",
      buttons: ['Open setup', 'Try anyway', 'Cancel'],
    });
    expect(calls.some(([c, a]) => c === 'open_tool_setup' && JSON.stringify(a) === '{"firstRun":false,"autoInstall":false}')).toBe(opensSetup);
  });

  it('a failing overview counts as nothing installable', async () => {
    const { prompts } = await run([item('/a/tone.wav', 'mp3')], { choices: [2] });
    expect(prompts[0]!.buttons[0]).toBe('Open setup');
  });

  it('offers the download with its size, adds the tools and goes on', async () => {
    const { answer, prompts, notices, calls } = await run([item('/a/tone.wav', 'mp3'), item('/a/page.md', 'docx')], {
      tools: [status('ffmpeg', true, 80 * 1_048_576), status('pandoc', true, 30 * 1_048_576)],
      choices: [0],
    });
    expect(answer).toBe('continue');
    expect(prompts).toHaveLength(1);
    expect(prompts[0]!.title).toBe('WAV, MD → MP3 needs FFmpeg + Pandoc');
    expect(prompts[0]!.message).toContain('It downloads once (110 MB)');
    expect(prompts[0]!.buttons).toEqual(['Add FFmpeg + Pandoc', 'Try anyway', 'Cancel']);
    expect(notices).toEqual(["Adding FFmpeg + Pandoc… / Your conversion will continue when it's ready."]);
    expect(calls.find(([c]) => c === 'install_tools')![1]).toEqual({ tools: ['ffmpeg', 'pandoc'] });
  });

  it('an unknown size reads "…"', async () => {
    const { prompts } = await run([item('/a/tone.wav', 'mp3')], { tools: [status('ffmpeg', true)], choices: [1] });
    expect(prompts[0]!.message).toContain('It downloads once (…)');
  });

  it('a failed install request is shown and ends the job', async () => {
    const { answer, prompts } = await run([item('/a/tone.wav', 'mp3')], {
      tools: [status('ffmpeg', true)],
      choices: [0],
      installFails: 'Another install is running',
    });
    expect(answer).toBe('declined');
    expect(prompts[1]).toEqual({ title: "Couldn't add FFmpeg", message: 'Another install is running', buttons: ['Close'] });
  });

  it.each([
    [0, true],
    [1, false],
  ])('an install that fails for a needed tool lists it; button %s', async (choice, opens) => {
    const files = [item('/a/one.wav', 'mp3'), item('/a/two.wav', 'mp3')];
    const { answer, prompts, calls } = await run(files, {
      tools: [status('ffmpeg', true)],
      choices: [0, choice],
      finished: {
        failed: [
          { tool: 'ffmpeg', error: 'The download was cut short' },
          { tool: 'tex', error: 'not asked for' },
        ],
      },
    });
    expect(answer).toBe('declined');
    expect(prompts[1]).toEqual({
      title: "Couldn't add FFmpeg",
      message: 'FFmpeg: The download was cut short',
      buttons: ['Open in Vextrel', 'Cancel'],
    });
    const opened = calls.find(([c]) => c === 'open_files_in_main_window');
    expect(opened?.[1] ?? null).toEqual(opens ? { files: ['/a/one.wav', '/a/two.wav'] } : null);
  });

  it('a job cancelled while a question is open ends as cancelled', async () => {
    const { answer, commands } = await run([item('/a/tone.wav', 'mp3')], { tools: [status('ffmpeg', true)], choices: [0], cancelAfterPrompt: true });
    expect(answer).toBe('cancelled');
    expect(commands).not.toContain('install_tools');
  });
});
