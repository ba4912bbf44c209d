// Text shown with glyphs that carry no Unicode reads as control characters; a PDF that wraps such
// text in a marked-content sequence with ActualText says what it stands for. The repair puts that
// text in place of the glyphs' characters, or adds it where the glyphs read as blank.
import type { MarkedSequence } from './contentTokens';

/** What the repair needs of a text item before its string is cleaned. */
export interface RepairableItem {
  str: string;
  x0: number;
  x1: number;
  baseline: number;
  size: number;
  synthetic?: boolean;
}

/** A text-show operation of the graphics scan, with the top-level marked-content sequence around it. */
export interface SequencedShow {
  x0: number;
  x1: number;
  baseline: number;
  size: number;
  text: string;
  /** Index among the page's top-level `BDC` sequences. */
  sequence?: number;
}

const hasControl = (text: string) => {
  for (let i = 0; i < text.length; i += 1) {
    const code = text.charCodeAt(i);
    if (code <= 0x08 || (code >= 0x0e && code <= 0x1f)) return true;
  }
  return false;
};

/** Text items with characters that no font mapping produced: the ones worth reading the raw content for. */
export const needsActualText = (items: readonly { str: string }[]) => items.some((i) => hasControl(i.str));

/**
 * The items with the ActualText of the raw content's top-level sequences applied. It applies only when those sequences
 * carry the same tags, in number and order, as the ones the graphics scan saw; otherwise the two readings cannot be
 * matched and the items stay as they are. Synthetic items are appended at the end for the caller to place.
 */
export function repairFromActualText<T extends RepairableItem>(
  items: readonly T[],
  shows: readonly SequencedShow[],
  scannedTags: readonly string[],
  sequences: readonly MarkedSequence[],
): T[] {
  if (sequences.length !== scannedTags.length || sequences.some((s, i) => s.tag !== scannedTags[i])) return [...items];
  const bySequence = new Map<number, SequencedShow[]>();
  for (const show of shows) {
    if (show.sequence === undefined || sequences[show.sequence]?.actualText === undefined) continue;
    const own = bySequence.get(show.sequence);
    if (own) own.push(show);
    else bySequence.set(show.sequence, [show]);
  }
  const groups = [...bySequence].map(([index, own]) => ({
    actualText: sequences[index]!.actualText!,
    raw: own.map((s) => s.text).join(''),
    x0: own.reduce((x, s) => Math.min(x, s.x0), Infinity),
    x1: own.reduce((x, s) => Math.max(x, s.x1), -Infinity),
    baseline: own[0]!.baseline,
    size: own.reduce((x, s) => Math.max(x, s.size), 0),
  }));
  const out = items.map((i) => ({ ...i }));
  // Items by baseline, so that each sequence looks only at its own line: pages of many sequences stay linear.
  const byBaseline = [...out].sort((a, b) => a.baseline - b.baseline);
  const firstFrom = (baseline: number) => {
    let [low, high] = [0, byBaseline.length];
    while (low < high) {
      const middle = (low + high) >> 1;
      if (byBaseline[middle]!.baseline < baseline) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  for (const group of groups.sort((a, b) => a.baseline - b.baseline)) {
    const tolerance = Math.max(1, 0.35 * group.size);
    const line: T[] = [];
    for (let k = firstFrom(group.baseline - tolerance); k < byBaseline.length && byBaseline[k]!.baseline <= group.baseline + tolerance; k += 1)
      line.push(byBaseline[k]!);
    line.sort((a, b) => a.x0 - b.x0);
    if (!line.length) continue;
    if (!group.raw.trim()) {
      const blank = line.find((i) => !i.str.trim() && i.x0 <= group.x1 && i.x1 >= group.x0);
      // pdf.js gives the gap around a blank glyph as one space item; narrowed to the glyph, the text keeps its word gaps.
      if (blank) Object.assign(blank, { str: group.actualText, x0: Math.max(blank.x0, group.x0), x1: Math.min(blank.x1, group.x1) });
      else {
        const synthetic = { ...line[0]!, str: group.actualText, x0: group.x0, x1: group.x1, synthetic: true };
        out.push(synthetic);
        byBaseline.splice(firstFrom(synthetic.baseline), 0, synthetic);
      }
      continue;
    }
    const joined = line.map((i) => i.str).join('');
    // Items that end before the sequence starts; a glyph run of no width at its very start is the sequence itself.
    const before = line.filter((i) => i.x1 <= group.x0 + 0.01 && i.x0 < group.x0 - 0.01).reduce((n, i) => n + i.str.length, 0);
    const start = joined.indexOf(group.raw, Math.max(0, before - 1));
    if (start < 0) continue;
    const end = start + group.raw.length;
    let offset = 0;
    let placed = false;
    for (const item of line) {
      const [from, to] = [offset, offset + item.str.length];
      offset = to;
      if (to <= start || from >= end) continue;
      const head = item.str.slice(0, Math.max(0, start - from));
      const tail = item.str.slice(Math.max(0, end - from));
      item.str = head + (placed ? '' : group.actualText) + tail;
      placed = true;
    }
  }
  return out;
}

/**
 * The items in content order with each synthetic item placed by its x among the items within 1 pt of its baseline
 * (after the last of them when it lies right of them all, at the end when none share its line).
 */
export function placeSynthetic<T extends RepairableItem>(items: readonly T[]): T[] {
  const out = items.filter((i) => !i.synthetic);
  for (const synthetic of items.filter((i) => i.synthetic)) {
    const sharing = out.map((item, index) => ({ item, index })).filter(({ item }) => Math.abs(item.baseline - synthetic.baseline) <= 1);
    const right = sharing.find(({ item }) => item.x0 > synthetic.x0);
    const at = right ? right.index : sharing.length ? sharing[sharing.length - 1]!.index + 1 : out.length;
    out.splice(at, 0, synthetic);
  }
  return out;
}
