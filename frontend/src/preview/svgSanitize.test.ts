// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { gzipSync } from 'node:zlib';
import { sanitizeSvg, svgParts } from './svgSanitize';
import { svgSafeToShow } from './svgEntities';

const HOSTILE = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
  width="40" height="20" onload="alert(1)">
  <metadata>tracked</metadata>
  <script>alert(2)</script>
  <foreignObject width="10" height="10"><div xmlns="http://www.w3.org/1999/xhtml">html</div></foreignObject>
  <image href="https://example.invalid/pixel.png" width="5" height="5"/>
  <image xlink:href="file:///etc/passwd" width="5" height="5"/>
  <a href="javascript:alert(3)"><rect width="5" height="5" ONCLICK="alert(4)"/></a>
  <use href="#dot"/>
  <circle id="dot" r="2" style="fill: url(data:text/html,x)"/>
  <path d="M0 0L1 1" fill="#123456"/>
</svg>`;

describe('sanitised SVG', () => {
  const root = sanitizeSvg(HOSTILE)!;
  const markup = root.outerHTML;

  test('keeps no element that runs code or embeds a document', () => {
    for (const name of ['script', 'foreignObject', 'metadata', 'div']) expect(root.getElementsByTagName(name)).toHaveLength(0);
    expect(markup).not.toMatch(/alert|tracked|html</);
  });

  test('drops event attributes, script addresses and links that leave the picture', () => {
    expect(root.hasAttribute('onload')).toBe(false);
    expect(markup).not.toMatch(/onclick|example\.invalid|passwd|javascript:|data:text\/html/i);
    expect(root.querySelector('use')!.getAttribute('href')).toBe('#dot');
    expect(root.querySelector('path')!.getAttribute('fill')).toBe('#123456');
  });

  test('fills its box and keeps the drawing coordinates', () => {
    expect(root.getAttribute('viewBox')).toBe('0 0 40 20');
    expect([root.getAttribute('width'), root.getAttribute('height')]).toEqual(['100%', '100%']);
  });

  test('keeps an own viewBox', () => {
    const own = sanitizeSvg('<svg xmlns="http://www.w3.org/2000/svg" viewBox="5 5 10 10" width="1in"/>')!;
    expect(own.getAttribute('viewBox')).toBe('5 5 10 10');
  });

  test('lists the shapes as parts in document order', () => {
    expect(svgParts(root).map((part) => part.localName)).toEqual(['rect', 'circle', 'path']);
  });
});

test.each([
  ['not XML', 'no svg here <'],
  ['an unclosed element', '<svg xmlns="http://www.w3.org/2000/svg"><path></svg>'],
  ['another document type', '<html xmlns="http://www.w3.org/1999/xhtml"><body/></html>'],
  ['an svg element outside the SVG namespace', '<svg><path d="M0 0"/></svg>'],
])('%s shows nothing', (_name, text) => {
  expect(sanitizeSvg(text)).toBeNull();
});

describe('SVG with entity declarations', () => {
  // Nested entities: each level ten times the one below ("billion laughs"), here kept small.
  const LAUGHS = `<?xml version="1.0"?>
<!DOCTYPE svg [
  <!ENTITY a "ha">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
]>
<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><text>&c;</text></svg>`;
  const PLAIN = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="5" height="5"/></svg>';
  const url = (bytes: Uint8Array | string) => `data:image/svg+xml;base64,${Buffer.from(bytes).toString('base64')}`;

  test('are never parsed by the sanitiser', () => {
    expect(sanitizeSvg(LAUGHS)).toBeNull();
    expect(sanitizeSvg(PLAIN)).not.toBeNull();
  });

  test('are not shown as a source, plain or gzip-packed; nor is what unpacks past the limit', async () => {
    expect(await svgSafeToShow(url(PLAIN), 1 << 20)).toBe(true);
    expect(await svgSafeToShow(url(LAUGHS), 1 << 20)).toBe(false);
    expect(await svgSafeToShow(url(gzipSync(LAUGHS)), 1 << 20)).toBe(false);
    expect(await svgSafeToShow(url(gzipSync(PLAIN)), 1 << 20)).toBe(true);
    expect(await svgSafeToShow(url(gzipSync(PLAIN + ' '.repeat(1 << 20))), 1 << 20)).toBe(false);
  });
});
