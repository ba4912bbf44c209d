import { describe, expect, it, vi } from 'vitest';
import type { CommandCall } from '../shell/commands';
import { OUTSIDE_SHELL, type ShellEvent } from '../shell/invoke';
import { fetchInstalledTools, INSTALL_FINISHED_EVENT, missingToolsForConversion, userOs, waitForInstallFinished } from './installedTools';

/** A bridge that answers the two tool questions; `installed` null makes installed_tools fail. */
function fakeInvoke(installed: string[] | null, os: string | Error = 'linux_x86_64') {
  const calls: Array<[string, Record<string, unknown> | undefined]> = [];
  const invoke = (async (command: string, args?: Record<string, unknown>) => {
    calls.push([command, args]);
    if (command === 'installed_tools') {
      if (!installed) throw 'Command installed_tools not found';
      return installed;
    }
    if (command === 'get_user_os') {
      if (os instanceof Error) throw os;
      return os;
    }
    throw `Command ${command} not found`;
  }) as CommandCall;
  return { invoke, calls };
}

describe('installed tools', () => {
  it('asks the native side, refreshing on request', async () => {
    const { invoke, calls } = fakeInvoke(['ffmpeg', 'pandoc']);
    await expect(fetchInstalledTools(true, invoke)).resolves.toEqual(['ffmpeg', 'pandoc']);
    await fetchInstalledTools(undefined, invoke);
    expect(calls).toEqual([
      ['installed_tools', { refresh: true }],
      ['installed_tools', { refresh: false }],
    ]);
  });

  it('fails outside the shell, where the command does not exist', async () => {
    await expect(fetchInstalledTools()).rejects.toBe(OUTSIDE_SHELL);
  });

  it('asks for the OS once and answers "" when that fails', async () => {
    const { invoke, calls } = fakeInvoke([], 'macos_aarch64');
    expect(await userOs(invoke)).toBe('macos_aarch64');
    expect(await userOs(invoke)).toBe('macos_aarch64');
    expect(calls.filter(([command]) => command === 'get_user_os')).toHaveLength(1);
    expect(await userOs(fakeInvoke([], new Error('no os')).invoke)).toBe('');
  });
});

describe('missingToolsForConversion', () => {
  it.each([
    [['mp3', 'wav'], 'mp4', [], ['ffmpeg']],
    [['mp3', 'wav'], 'mp4', ['ffmpeg'], []],
    [['txt', 'docx', 'txt'], 'pdf', [], ['pandoc', 'libreoffice']],
    [['docx'], 'mp4', ['libreoffice'], ['ffmpeg']],
    // No route adds nothing; a macOS tool is never listed as installable.
    [['psd', 'ico'], 'icns', [], ['ffmpeg']],
  ])('%j to %s with %j installed misses %j', async (sources, target, installed, missing) => {
    await expect(missingToolsForConversion(sources, target, fakeInvoke(installed).invoke)).resolves.toEqual(missing);
  });

  it('counts the macOS tools as present on a Mac', async () => {
    const { invoke } = fakeInvoke(['ffmpeg'], 'macos_x86_64');
    await expect(missingToolsForConversion(['mp3'], 'sd2', invoke)).resolves.toEqual([]);
  });

  it('fails when the installed tools cannot be read', async () => {
    await expect(missingToolsForConversion(['mp3'], 'mp4', fakeInvoke(null).invoke)).rejects.toBe('Command installed_tools not found');
  });
});

describe('waitForInstallFinished', () => {
  it('resolves with the next event and stops listening', async () => {
    const unlisten = vi.fn();
    let deliver: ((event: ShellEvent<unknown>) => void) | undefined;
    const listen = vi.fn(async (_event: string, handler: (event: ShellEvent<unknown>) => void) => {
      deliver = handler;
      return unlisten;
    });
    const finished = waitForInstallFinished(listen);
    await Promise.resolve();
    expect(listen).toHaveBeenCalledWith(INSTALL_FINISHED_EVENT, expect.any(Function));
    deliver!({ event: INSTALL_FINISHED_EVENT, payload: { queue: [], running: false } });
    deliver!({ event: INSTALL_FINISHED_EVENT, payload: 'later' });
    await expect(finished).resolves.toEqual({ queue: [], running: false });
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  it('stops listening when the event comes before the subscription is confirmed', async () => {
    const unlisten = vi.fn();
    const listen = (_event: string, handler: (event: ShellEvent<unknown>) => void) => {
      handler({ event: INSTALL_FINISHED_EVENT, payload: 1 });
      return Promise.resolve(unlisten);
    };
    await expect(waitForInstallFinished(listen)).resolves.toBe(1);
    await Promise.resolve();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });
});
