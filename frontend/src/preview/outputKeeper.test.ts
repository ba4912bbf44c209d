import { describe, expect, it } from 'vitest';
import type { LiveOutput } from './liveOutput';
import { OutputKeeper } from './outputKeeper';

const outputs = Array.from({ length: 8 }, (_, i): LiveOutput => ({ src: `o${i}`, stage: 'full' }));
const o = (i: number) => outputs[i]!;

function keeper() {
  const released: string[] = [];
  return { keeper: new OutputKeeper((output) => released.push(output.src)), released };
}

describe('which live outputs are released when', () => {
  it('keeps the current output and three earlier ones, releasing the oldest beyond', () => {
    const { keeper: k, released } = keeper();
    for (let i = 0; i < 6; i += 1) {
      k.publish(o(i));
      k.acknowledge(o(i));
    }
    expect(released).toEqual(['o0', 'o1']);
  });

  it('holds an output still on screen until the element acknowledged a later one', () => {
    const { keeper: k, released } = keeper();
    k.publish(o(0));
    k.acknowledge(o(0));
    // Four quick outputs before the element has loaded any of them.
    for (let i = 1; i <= 5; i += 1) k.publish(o(i));
    expect(released).toEqual(['o1']);
    k.acknowledge(o(5));
    expect(released).toEqual(['o1', 'o0']);
  });

  it('ignores an acknowledgement of an output it no longer holds', () => {
    const { keeper: k, released } = keeper();
    k.publish(o(0));
    k.acknowledge(o(0));
    for (let i = 1; i <= 4; i += 1) k.publish(o(i));
    k.acknowledge(o(0));
    k.acknowledge(o(7));
    expect(released).toEqual([]);
    k.acknowledge(o(4));
    expect(released).toEqual(['o0']);
  });

  it('releases an output shown again only once, and everything on close', () => {
    const { keeper: k, released } = keeper();
    k.publish(o(0));
    k.acknowledge(o(0));
    for (let i = 1; i <= 4; i += 1) k.publish(o(i));
    k.publish(o(0));
    expect(k.holdsAny).toBe(true);
    k.releaseAll();
    expect([...released].sort()).toEqual(['o0', 'o1', 'o2', 'o3', 'o4']);
    expect(k.holdsAny).toBe(false);
  });

  it('a new file lets the earlier outputs go, and the shown one once the new file shows', () => {
    const { keeper: k, released } = keeper();
    for (let i = 0; i < 3; i += 1) k.publish(o(i));
    k.acknowledge(o(1));
    k.forgetFile();
    expect([...released].sort()).toEqual(['o0', 'o2']);
    expect(k.holdsAny).toBe(false);
    k.publish(o(5));
    expect(released).toHaveLength(2);
    k.acknowledge(o(5));
    expect(released.at(-1)).toBe('o1');
  });

  it('a stopped preview keeps only the output on screen', () => {
    const { keeper: k, released } = keeper();
    for (let i = 0; i < 4; i += 1) k.publish(o(i));
    k.acknowledge(o(2));
    k.keepOnlyShown();
    expect([...released].sort()).toEqual(['o0', 'o1', 'o3']);
    k.releaseAll();
    expect(released.at(-1)).toBe('o2');
    // Nothing on screen: nothing is kept.
    const other = keeper();
    other.keeper.publish(o(6));
    other.keeper.keepOnlyShown();
    expect(other.released).toEqual(['o6']);
  });
});
