// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountScreen, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { LanguageProvider } from '../ThemeChanger';
import type { Phase } from './converterFlow';
import { ConvertButton } from './ConvertButton';

let mounted: MountedScreen;
const clicks = vi.fn();

beforeEach(() => {
  stubColorScheme();
  clicks.mockClear();
  mounted = mountScreen();
});
afterEach(() => mounted.unmount());

async function show(phase: Phase, success = false) {
  await act(async () =>
    mounted.root.render(
      <LanguageProvider>
        <ConvertButton phase={phase} success={success} disabled={phase === 'cancelling'} onClick={clicks} />
      </LanguageProvider>,
    ),
  );
  return mounted.container.querySelector('button')!;
}

describe('the Convert button', () => {
  it.each<[Phase, boolean, string, string | null]>([
    // phase, success flash, text, label and title
    ['idle', false, 'Convert', null],
    ['idle', true, '✓', null],
    ['running', false, '✕Cancel', 'Cancel conversion'],
    ['cancelling', false, 'Cancelling…', null],
  ])('%s (success %s) reads %j, labelled %j', async (phase, success, text, label) => {
    const button = await show(phase, success);
    expect(button.textContent).toBe(text);
    expect(button.getAttribute('aria-label')).toBe(label);
    expect(button.title).toBe(label ?? '');
    expect(button.disabled).toBe(phase === 'cancelling');
    expect(button.classList.contains('btn-success')).toBe(success);
  });

  it('hints "Click to cancel" with a spinner while running, and cancels on a click', async () => {
    const button = await show('running');
    expect(button.parentElement!.getAttribute('data-tip')).toBe('Click to cancel');
    expect(button.querySelector('[data-testid="convert-spinner"]')).not.toBeNull();
    await act(async () => button.click());
    expect(clicks).toHaveBeenCalledTimes(1);
    expect((await show('idle')).parentElement!.getAttribute('data-tip')).toBe('');
  });

  // A tooltip put on at the start of a run fades its hidden parts in: frames that the web engine
  // composites in software beside the tool. Between runs only the tip's text may change.
  it('starts and ends a run without changing what its tooltip is made of', async () => {
    const wrapper = async (phase: Phase, success = false) => {
      const element = (await show(phase, success)).parentElement!;
      return { classes: element.className, tipped: element.hasAttribute('data-tip') };
    };
    const idle = await wrapper('idle');
    for (const [phase, success] of [
      ['running', false],
      ['cancelling', false],
      ['idle', true],
    ] as const) {
      expect(await wrapper(phase, success), phase).toEqual(idle);
    }
  });

  // Where the web engine composites in software, each new picture of the spinner recomposites
  // the whole window: a smooth spinner kept the web engine more than a core busy through a run.
  it('turns its spinner in a few steps a second, not smoothly', async () => {
    const spinner = (await show('running')).querySelector('[data-testid="convert-spinner"]')!;
    const styles = readFileSync(join(process.cwd(), 'src/styles/index.css'), 'utf8');
    const rules = [...spinner.classList].map((name) => new RegExp(`\\.${name}\\s*\\{([^}]*)\\}`).exec(styles)?.[1]).filter(Boolean);
    const animation = rules.map((rule) => /animation:\s*[\w-]+\s+([\d.]+)(m?s)\s+steps\((\d+)\)/.exec(rule!)).find(Boolean);
    expect(animation, `a stepped animation for ${spinner.className}`).toBeTruthy();
    const seconds = Number(animation![1]) / (animation![2] === 'ms' ? 1000 : 1);
    expect(Number(animation![3]) / seconds).toBeLessThanOrEqual(4);
  });

  it.each([
    [
      'the pointer leaves it',
      (button: HTMLElement) => button.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body })),
    ],
    ['it loses focus', (button: HTMLElement) => (button.focus(), button.blur())],
  ])('is styled ready to cancel once %s, and forgets it for the next run', async (_when, leave) => {
    let button = await show('running');
    expect(button.getAttribute('data-ready-to-cancel')).toBe('false');
    expect(button.classList.contains('btn-error')).toBe(false);
    await act(async () => leave(button));
    expect(button.getAttribute('data-ready-to-cancel')).toBe('true');
    expect(button.classList.contains('btn-error')).toBe(true);
    await show('idle');
    button = await show('running');
    expect(button.getAttribute('data-ready-to-cancel')).toBe('false');
  });
});
