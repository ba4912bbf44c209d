import { describe, expect, it } from 'vitest';
import type { LiveOutput } from '../preview/liveOutput';
import { afterBadge, afterState, EDITOR_TEXTS as T } from './editorFlow';

const out = (over: Partial<LiveOutput>): LiveOutput => ({ src: 'blob:x', stage: 'full', ...over });
const t = (text: string) => text;

describe('afterBadge', () => {
  it.each([
    ['the source itself, by its size', null, false, 2_500_000, true, '2.5 MB'],
    ['the source itself, size unknown', null, false, undefined, true, T.sameAsSource],
    ['nothing yet', null, false, 1, false, ''],
    ['a stale output being replaced', out({ bytes: 10 }), true, 1, false, T.updating],
    ['a draft', out({ draft: true, bytes: 10 }), false, 1, false, T.draft],
    ['a sample with its estimate', out({ stage: 'sample', estimatedBytes: 4000 }), false, 1, false, `~4.0 KB · ${T.estimated}`],
    ['a sample without one', out({ stage: 'sample' }), false, 1, false, T.sample],
    ['a page sample', out({ stage: 'pages', estimatedBytes: 4000 }), false, 1, false, T.sample],
    ['a time stage without an estimate', out({ stage: 'clip' }), false, 1, false, T.updating],
    ['the full output', out({ bytes: 1500 }), false, 1, false, '1.5 KB'],
  ])('%s', (_, output, stale, sourceBytes, same, badge) => {
    expect(afterBadge(output, stale, sourceBytes, same, t)).toBe(badge);
  });
});

describe('afterState', () => {
  const live = { output: out({ src: 'blob:live' }), stale: true, loading: true, error: 'live failed' };
  it('shows the last run’s result over the live preview, loading until it is read', () => {
    expect(afterState({ shown: true, output: null, error: null }, live, true)).toEqual({ output: null, stale: false, loading: true, error: null });
  });
  it('keeps a live failure only for a preview that was asked for', () => {
    expect(afterState({ shown: false, output: null, error: null }, live, true).error).toBe('live failed');
    expect(afterState({ shown: false, output: null, error: null }, live, false).error).toBeNull();
  });
});
