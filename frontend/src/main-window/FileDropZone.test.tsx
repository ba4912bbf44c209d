// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../ThemeChanger';
import type { FileRecord } from '../files/pathFiles';
import { mountScreen, stubColorScheme, type MountedScreen } from '../testing/mountScreen';
import { FileDropZone } from './FileDropZone';

let mounted: MountedScreen;
beforeEach(() => {
  stubColorScheme();
  mounted = mountScreen();
  URL.createObjectURL = vi.fn((blob: Blob) => `blob:${(blob as File).name}`);
  URL.revokeObjectURL = vi.fn();
  // The page's decoding: a picture's size is its header's, drawn small into a picture named for its size.
  vi.stubGlobal(
    'createImageBitmap',
    vi.fn(async (from: Blob | { width: number; height: number }, options?: ImageBitmapOptions) => {
      if (options?.resizeWidth) return { width: options.resizeWidth, height: options.resizeHeight, close: () => undefined };
      const view = new DataView(await (from as Blob).arrayBuffer());
      return { width: view.getUint32(16), height: view.getUint32(20), close: () => undefined };
    }),
  );
  vi.stubGlobal(
    'OffscreenCanvas',
    class {
      constructor(
        readonly width: number,
        readonly height: number,
      ) {}
      getContext = () => ({ drawImage: () => undefined });
      convertToBlob = async () => new File(['small'], `small-${this.width}x${this.height}`, { type: 'image/png' });
    },
  );
});
afterEach(() => {
  mounted.unmount();
  vi.unstubAllGlobals();
});

// The header of a PNG, which is all a size check reads.
const png = (name: string, w: number, h: number) => {
  const b = new Uint8Array(33);
  b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(b.buffer).setUint32(16, w);
  new DataView(b.buffer).setUint32(20, h);
  return new File([b], name, { type: 'image/png' }) as FileRecord;
};

describe('FileDropZone', () => {
  it('shows small pictures of the files at their shown size, but never hands the page one over the pixel budget', async () => {
    const inner = btoa(String.fromCharCode(...new Uint8Array(await png('inner.png', 20000, 20000).arrayBuffer())));
    const svg = new File([`<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/png;base64,${inner}"/></svg>`], 'page.svg', {
      type: 'image/svg+xml',
    }) as FileRecord;
    const records = [png('photo.png', 4000, 3000), png('bomb.png', 16000, 16000), svg];
    await act(async () =>
      mounted.root.render(
        <LanguageProvider>
          <FileDropZone records={records} disabled={false} onFilesSelected={() => undefined} onRemove={() => undefined} />
        </LanguageProvider>,
      ),
    );
    await vi.waitFor(() => expect(mounted.container.querySelectorAll('img')).toHaveLength(1));
    // A row's 24 × 24 filled: the 4000 × 3000 photo drawn 32 × 24, never the photo itself.
    expect(mounted.container.querySelector('img')!.getAttribute('src')).toBe('blob:small-32x24');
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
  });

  it('keeps the pictures of the files still listed and lets go of those removed', async () => {
    const a = png('a.png', 400, 300);
    const b = png('b.png', 20, 15);
    const c = png('c.png', 300, 400);
    const shown = (records: FileRecord[]) =>
      act(async () =>
        mounted.root.render(
          <LanguageProvider>
            <FileDropZone records={records} disabled={false} onFilesSelected={() => undefined} onRemove={() => undefined} />
          </LanguageProvider>,
        ),
      );
    await shown([a, b, c]);
    await vi.waitFor(() => expect(mounted.container.querySelectorAll('img')).toHaveLength(3));
    // b is smaller than a row: never drawn larger than it is.
    expect([...mounted.container.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([
      'blob:small-32x24',
      'blob:small-20x15',
      'blob:small-24x32',
    ]);
    const rowOfC = mounted.container.querySelectorAll('li')[2];
    await shown([a, c]);
    // The rows that stay are the same rows, with their pictures: only the removed one goes.
    expect(mounted.container.querySelectorAll('li')[1]).toBe(rowOfC);
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:small-20x15');
    expect(URL.createObjectURL).toHaveBeenCalledTimes(3);
    // One file left: shown larger, from a new picture; the row's goes.
    await shown([c]);
    await vi.waitFor(() => expect(mounted.container.querySelector('img')?.getAttribute('src')).toBe('blob:small-96x128'));
    // Every file removed: every picture let go of.
    await shown([]);
    expect(
      vi
        .mocked(URL.revokeObjectURL)
        .mock.calls.map(([url]) => url)
        .sort(),
    ).toEqual(['blob:small-24x32', 'blob:small-32x24', 'blob:small-20x15', 'blob:small-96x128'].sort());
  });

  it('shows a small picture of an SVG in memory only when it declares no entities', async () => {
    const svg = (name: string, text: string) => new File([text], name, { type: 'image/svg+xml' }) as FileRecord;
    const plain = svg('plain.svg', '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>');
    const laughs = svg(
      'laughs.svg',
      '<!DOCTYPE svg [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;">]><svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>',
    );
    await act(async () =>
      mounted.root.render(
        <LanguageProvider>
          <FileDropZone records={[plain, laughs]} disabled={false} onFilesSelected={() => undefined} onRemove={() => undefined} />
        </LanguageProvider>,
      ),
    );
    await vi.waitFor(() => expect(mounted.container.querySelectorAll('img')).toHaveLength(1));
    expect(mounted.container.querySelector('img')!.getAttribute('src')).toBe('blob:plain.svg');
    expect(URL.createObjectURL).toHaveBeenCalledTimes(1);
  });
});
