// Pictures that do not sit in the text's flow: a page-size background, a picture painted under
// or over text, one with text running beside it, and one out in the page margins. Such pictures
// are placed on the page at their own position; the first of them above the top margin is
// anchored to the page and carries the page's break.
import type { Block, Box, Floating, ImageBlock, Margins, PageModel } from './model';
import type { Line } from './paragraphs';
import { roundHalf } from './paragraphs';

const overlaps = (a: Box, b: Box) => Math.min(a.x1, b.x1) > Math.max(a.x0, b.x0) && Math.min(a.bottom, b.bottom) > Math.max(a.top, b.top);

/** How an image block floats on its page, or none when it stays in the flow. */
export function floatingOf(
  block: ImageBlock,
  page: Pick<PageModel, 'width' | 'height'>,
  lines: readonly Line[],
  tables: readonly Box[],
  margins: Margins,
): Floating | undefined {
  const area = (block.x1 - block.x0) * (block.bottom - block.top);
  if (area > 0.5 * page.width * page.height) return lines.length || tables.length ? 'behind' : undefined;
  const under = lines.filter((l) => overlaps(block, l));
  if (under.length || tables.some((t) => overlaps(block, t))) {
    // Painted before the text it lies under: a background. Without drawing order, keep the text readable.
    const drawn = block.images.map((i) => i.opIndex);
    const texts = under.flatMap((l) => l.items.filter((i) => overlaps(block, i)).map((i) => i.opIndex));
    const known = [...drawn, ...texts].every((o) => o !== undefined);
    if (!known) return 'behind';
    return Math.max(...(drawn as number[])) < Math.min(...(texts as number[]), Infinity) ? 'behind' : 'front';
  }
  const beside = lines.filter(
    (l) =>
      Math.min(l.bottom, block.bottom) - Math.max(l.top, block.top) > 0.5 * (l.bottom - l.top) &&
      Math.min(l.x1, block.x1) - Math.max(l.x0, block.x0) <= 1,
  );
  if (beside.length >= 2) return 'square';
  if (block.top < margins.top - 6 || block.x0 < margins.left - 12 || block.x1 > page.width - margins.right + 12) return 'topAndBottom';
  return undefined;
}

/** Marks the floating image blocks of one page. */
export function floatImages(blocks: readonly Block[], page: Pick<PageModel, 'width' | 'height'>, lines: readonly Line[], margins: Margins): void {
  const tables = blocks.filter((b) => b.kind === 'table');
  for (const block of blocks) {
    if (block.kind !== 'image') continue;
    const floating = floatingOf(block, page, lines, tables, margins);
    if (!floating) continue;
    block.floating = floating;
    block.pageWidth = page.width;
    block.pageHeight = page.height;
  }
}

/**
 * On each page with a floating picture above the top margin, the first such picture is anchored to the page and takes the page
 * break; the page's first paragraph then starts where it stood below the margin.
 */
export function anchorPageTopImages(blocks: readonly Block[], margins: Margins): void {
  const seen = new Set<number>();
  for (const block of blocks) {
    if (block.kind !== 'image' || !block.floating || seen.has(block.page) || block.top >= margins.top - 6) continue;
    seen.add(block.page);
    block.pageAnchor = true;
    if (block.page === 0) continue;
    block.pageBreakBefore = true;
    const first = blocks.find((b) => b.page === block.page && b.kind === 'paragraph');
    if (!first) continue;
    first.pageBreakBefore = false;
    first.spaceBefore = Math.max(0, roundHalf(first.top - margins.top - 3));
  }
}
