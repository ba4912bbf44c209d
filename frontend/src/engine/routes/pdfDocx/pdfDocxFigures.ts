// Charts and diagrams drawn with vector paths cannot be rebuilt as text: the regions where many
// curves, lines and shapes cluster (with their short labels) are found here and rendered as
// pictures instead. A picture with labels drawn over it joins them the same way.
import type { Box, Drawing } from './model';
import { canvasBytes, contextOf, windowCanvasFactory, type CanvasFactory } from './pageCanvas';

interface FigureText extends Box {
  str: string;
  baseline: number;
  size: number;
}

export interface FigureInput {
  drawings: readonly Drawing[];
  items: readonly FigureText[];
  images: readonly Box[];
  width: number;
  height: number;
}

const area = (b: Box) => Math.max(0, b.x1 - b.x0) * Math.max(0, b.bottom - b.top);
const centre = (b: Box) => ({ x: (b.x0 + b.x1) / 2, y: (b.top + b.bottom) / 2 });
const holds = (b: Box, p: { x: number; y: number }) => p.x >= b.x0 && p.x <= b.x1 && p.y >= b.top && p.y <= b.bottom;
const inside = (inner: Box, outer: Box) => inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.top >= outer.top && inner.bottom <= outer.bottom;
const near = (a: Box, b: Box, slack: number) =>
  a.x0 <= b.x1 + slack && b.x0 <= a.x1 + slack && a.top <= b.bottom + slack && b.top <= a.bottom + slack;
const union = (a: Box, b: Box): Box => ({
  x0: Math.min(a.x0, b.x0),
  top: Math.min(a.top, b.top),
  x1: Math.max(a.x1, b.x1),
  bottom: Math.max(a.bottom, b.bottom),
});
const unionAll = (boxes: readonly Box[]) => boxes.slice(1).reduce(union, { ...boxes[0]! });

/** For each item, the length in characters of the run of text on its baseline that it belongs to. */
export function runLengths(items: readonly FigureText[]): Map<FigureText, number> {
  const lengths = new Map<FigureText, number>();
  const sorted = [...items].sort((a, b) => a.baseline - b.baseline);
  const groups: FigureText[][] = [];
  for (const item of sorted) {
    const group = groups[groups.length - 1];
    if (group && Math.abs(item.baseline - group[0]!.baseline) <= Math.max(1, 0.4 * item.size)) group.push(item);
    else groups.push([item]);
  }
  for (const group of groups) {
    group.sort((a, b) => a.x0 - b.x0);
    let run: FigureText[] = [];
    const close = () => {
      const length = run.reduce((n, i) => n + i.str.length, 0);
      for (const i of run) lengths.set(i, length);
      run = [];
    };
    for (const item of group) {
      const last = run[run.length - 1];
      if (last && item.x0 - last.x1 >= 1.5 * Math.max(item.size, last.size)) close();
      run.push(item);
    }
    close();
  }
  return lengths;
}

/** Groups of boxes that lie within `slack` of each other, as lists of indices. */
function clusters(boxes: readonly Box[], slack: number): number[][] {
  const parent = boxes.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i]!)));
  for (let i = 0; i < boxes.length; i += 1)
    for (let j = i + 1; j < boxes.length; j += 1) if (near(boxes[i]!, boxes[j]!, slack)) parent[find(i)] = find(j);
  const groups = new Map<number, number[]>();
  boxes.forEach((_, i) => groups.set(find(i), [...(groups.get(find(i)) ?? []), i]));
  return [...groups.values()];
}

const median = (values: readonly number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * The text set larger than a figure's own labels and clear of its drawings: a page's heading
 * above a diagram, which stays text however close it stands. The labels' size is that of the
 * text inside the drawings' extent, else of the page's text. A figure without text inside it
 * has no labels to compare with: there, the text above it at the page's text size or larger is
 * its heading (a page whose one line is the title over its shapes).
 */
function headingsBeside(items: readonly FigureText[], drawings: readonly Drawing[]): Set<FigureText> {
  if (drawings.length === 0 || items.length === 0) return new Set();
  const extent = unionAll(drawings);
  const within = items.filter((i) => holds(extent, centre(i)));
  const labelSize = median((within.length > 0 ? within : items).map((i) => i.size))!;
  const clear = (i: FigureText) => !drawings.some((d) => near(d, i, 0));
  const titleAbove = (i: FigureText) => within.length === 0 && i.bottom <= extent.top && i.size >= labelSize;
  return new Set(items.filter((i) => clear(i) && (i.size > 1.15 * labelSize || titleAbove(i))));
}

/** The boxes of a page's vector figures, each with a small margin, clipped to the page. */
export function findFigureRegions(page: FigureInput): Box[] {
  const pageArea = page.width * page.height;
  const lengths = runLengths(page.items);
  const headings = headingsBeside(
    page.items,
    page.drawings.filter((d) => d.kind !== 'rule' && area(d) < 0.6 * pageArea),
  );
  const short = page.items.filter((i) => (lengths.get(i) ?? 0) <= 40 && !headings.has(i));
  const candidates = page.drawings.filter((d) => area(d) < 0.6 * pageArea && !page.items.some((i) => inside(d, i)));
  const signal = candidates.filter(
    (d) => d.kind === 'curve' || d.kind === 'line' || d.kind === 'polygon' || (d.kind === 'rect' && !page.items.some((i) => holds(d, centre(i)))),
  );
  const rules = candidates.filter((d) => d.kind === 'rule');
  let regions: Box[] = [];
  if (signal.length >= 3) {
    const touching = rules.filter((r) => signal.some((s) => near(r, s, 2)));
    const boxes = [...signal, ...touching];
    for (const members of clusters(boxes, 10)) {
      const count = members.filter((m) => m < signal.length).length;
      const box = unionAll(members.map((m) => boxes[m]!));
      if (count >= 3 && box.x1 - box.x0 >= 24 && box.bottom - box.top >= 24) regions.push(box);
    }
  }
  // A picture with labels drawn over it is a figure together with them.
  for (const image of page.images) {
    if (image.x1 - image.x0 < 40 || image.bottom - image.top < 40 || area(image) > 0.5 * pageArea) continue;
    const labels = short.filter((i) => holds(image, centre(i)));
    if (labels.length) regions.push(unionAll([image, ...labels]));
  }
  regions = regions.map((region) => {
    const longer = Math.max(region.x1 - region.x0, region.bottom - region.top);
    let grown = rules.filter((r) => near(r, region, 4) && Math.max(r.x1 - r.x0, r.bottom - r.top) <= 1.3 * longer).reduce(union, region);
    for (let pass = 0; pass < 2; pass += 1) {
      const box = grown;
      grown = short.filter((i) => near(i, box, Math.max(4, 1.5 * i.size))).reduce(union, box);
    }
    return grown;
  });
  regions = regions.filter((r) => page.items.filter((i) => (lengths.get(i) ?? 0) > 60 && holds(r, centre(i))).length <= 3);
  if (signal.length >= 20) {
    const outside = page.items.filter((i) => i.str.length > 25 && !regions.some((r) => holds(r, centre(i))));
    if (outside.length <= 5) {
      const everything = [
        ...page.drawings.filter((d) => d.kind !== 'rule' || d.x1 - d.x0 < 0.9 * page.width),
        ...page.items.filter((i) => i.str.trim() !== '' && !headings.has(i)),
      ];
      if (everything.length) regions = [unionAll(everything)];
    }
  }
  let merged = true;
  while (merged) {
    merged = false;
    for (let i = 0; i < regions.length && !merged; i += 1)
      for (let j = i + 1; j < regions.length && !merged; j += 1)
        if (near(regions[i]!, regions[j]!, 2)) {
          regions[i] = union(regions[i]!, regions[j]!);
          regions.splice(j, 1);
          merged = true;
        }
  }
  return regions.map((r) => ({
    x0: Math.max(0, r.x0 - 2),
    top: Math.max(0, r.top - 2),
    x1: Math.min(page.width, r.x1 + 2),
    bottom: Math.min(page.height, r.bottom + 2),
  }));
}

/** Renders a box of a page (in the page's viewport at the given rotation) as a picture. */
export type RegionRenderer = (page: RenderablePage, box: Box, rotation: number) => Promise<{ data: Uint8Array; type: 'png' } | undefined>;

/** What the renderer needs of a pdf.js page. */
export interface RenderablePage {
  getViewport(options: { scale: number; rotation?: number; offsetX?: number; offsetY?: number }): { width: number; height: number };
  render(options: { canvasContext: unknown; viewport: unknown; intent?: string }): { promise: Promise<void> };
}

/**
 * Renders a box of a page as a PNG picture on a white canvas, at most `scale` times its size and at most `maxPixels` pixels in
 * all. None where this window has no canvas (and no `makeCanvas` is handed in).
 */
export function canvasRegionRenderer(options: { scale?: number; maxPixels?: number; makeCanvas?: CanvasFactory } = {}): RegionRenderer | undefined {
  const scaleLimit = options.scale ?? 2;
  const maxPixels = options.maxPixels ?? 16_000_000;
  const makeCanvas = options.makeCanvas ?? windowCanvasFactory();
  if (!makeCanvas) return undefined;
  return async (page, box, rotation) => {
    const width = box.x1 - box.x0;
    const height = box.bottom - box.top;
    if (width <= 0 || height <= 0) return undefined;
    const scale = Math.min(scaleLimit, Math.sqrt(maxPixels / (width * height)));
    const canvas = makeCanvas(Math.ceil(width * scale), Math.ceil(height * scale));
    const context = contextOf(canvas);
    if (!canvas || !context) return undefined;
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    const viewport = page.getViewport({ scale, rotation, offsetX: -box.x0 * scale, offsetY: -box.top * scale });
    await page.render({ canvasContext: context, viewport, intent: 'print' }).promise;
    const data = await canvasBytes(canvas, 'image/png');
    return data ? { data, type: 'png' } : undefined;
  };
}
