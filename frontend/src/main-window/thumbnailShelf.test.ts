import { describe, expect, it, vi } from 'vitest';
import { ThumbnailShelf } from './thumbnailShelf';

// A shelf whose pictures finish when the test says so.
function shelfOf() {
  const pending: { key: string; finish: (url: string | null) => void }[] = [];
  const revoked: string[] = [];
  const changed = vi.fn();
  const shelf = new ThumbnailShelf<string>(
    {
      make: (key, variant) => new Promise((resolve) => pending.push({ key: `${key}@${variant}`, finish: resolve })),
      revoke: (url) => revoked.push(url),
    },
    changed,
  );
  const finish = async (url: string | null) => {
    pending.shift()!.finish(url);
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { shelf, pending, revoked, changed, finish };
}

describe('ThumbnailShelf', () => {
  it('makes one picture at a time, in listed order', async () => {
    const { shelf, pending, finish, changed } = shelfOf();
    shelf.want(['a', 'b', 'c'], 'row');
    expect(pending.map((p) => p.key)).toEqual(['a@row']);
    await finish('blob:a');
    expect(pending.map((p) => p.key)).toEqual(['b@row']);
    expect(shelf.url('a')).toBe('blob:a');
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it('lets go of a picture whose record is removed, also one that finishes after its removal', async () => {
    const { shelf, pending, revoked, finish } = shelfOf();
    shelf.want(['a', 'b'], 'row');
    await finish('blob:a');
    shelf.want(['b'], 'row');
    expect(revoked).toEqual(['blob:a']);
    shelf.want([], 'row');
    await finish('blob:b');
    expect(revoked).toEqual(['blob:a', 'blob:b']);
    expect(shelf.held).toBe(0);
    expect(pending).toHaveLength(0);
  });

  it('remakes a picture shown at another size, keeps one listed again unchanged, and closes for good', async () => {
    const { shelf, pending, revoked, finish } = shelfOf();
    shelf.want(['a', 'b'], 'row');
    await finish('blob:a');
    await finish('blob:b');
    shelf.want(['a', 'b'], 'row');
    expect(pending).toHaveLength(0);
    shelf.want(['b'], 'single');
    expect(revoked.sort()).toEqual(['blob:a', 'blob:b']);
    expect(pending.map((p) => p.key)).toEqual(['b@single']);
    shelf.close();
    await finish('blob:b-large');
    expect(revoked).toContain('blob:b-large');
    shelf.want(['c'], 'row');
    expect(pending).toHaveLength(0);
  });
});
