import { describe, expect, it } from 'vitest';
import { pandocBundleDescriptor, savePandocBundle, type BundleFileSystem } from './bundle';
import { safeNamePart, sidecarNames } from './sidecars';

const member = (filename: string, role: 'primary' | 'resource', referencedBy = 'Report.markdown') =>
  role === 'primary'
    ? { tempFilePath: `/t/${filename}`, filename, bundleKind: 'pandoc-resource-bundle', artifactRole: 'primary', auxiliary: false, role }
    : {
        tempFilePath: `/t/${filename}`,
        filename,
        bundleKind: 'pandoc-resource-bundle',
        artifactRole: 'auxiliary',
        auxiliary: true,
        role,
        referencedBy,
      };

function memoryDisk(existing: string[], failOn?: string) {
  const files = new Map<string, Uint8Array>(existing.map((p) => [p, new Uint8Array()]));
  const folders = new Set<string>(['/out']);
  const disk: BundleFileSystem = {
    exists: async (p) => files.has(p) || folders.has(p),
    mkdir: async (p) => void folders.add(p),
    writeNew: async (p, bytes) => {
      if (files.has(p)) throw `File exists: ${p}`;
      if (p === failOn) throw 'No space left on device';
      files.set(p, bytes);
    },
    remove: async (p, recursive) => {
      files.delete(p);
      if (recursive) folders.delete(p);
    },
    readFile: async (p) => new TextEncoder().encode(p),
  };
  return { disk, files, folders };
}

const bundle = () => pandocBundleDescriptor([member('Report.markdown', 'primary'), member('Report-media-image1.png', 'resource')], 'x.md');

describe('Pandoc bundles', () => {
  it.each([
    [
      'a resource of another document',
      [member('Report.markdown', 'primary'), member('a.png', 'resource', 'Other.md')],
      'Pandoc output contains a resource for a different document',
    ],
    ['two primaries', [member('a.md', 'primary'), member('b.md', 'primary')], 'Invalid Pandoc output files'],
    ['an unsafe name', [member('Report.markdown', 'primary'), member('../a.png', 'resource')], 'Unsafe Pandoc output filename: ../a.png'],
    [
      'a name twice ignoring case',
      [member('Report.markdown', 'primary'), member('A.png', 'resource'), member('a.PNG', 'resource')],
      'Duplicate Pandoc output filename: a.PNG',
    ],
    ['nothing', [], 'Pandoc resource output did not contain any files'],
  ])('refuses %s', (_name, results, message) => {
    expect(() => pandocBundleDescriptor(results, 'x.md')).toThrow(message);
  });

  it('saves into the folder when every name is free', async () => {
    const { disk, files } = memoryDisk([]);
    const saved = await savePandocBundle(bundle(), '/out', disk);
    expect(saved).toEqual({
      destinationDirectory: '/out',
      savedPaths: ['/out/Report.markdown', '/out/Report-media-image1.png'],
      usedCollisionDirectory: false,
    });
    expect(new TextDecoder().decode(files.get('/out/Report.markdown'))).toBe('/t/Report.markdown');
  });

  it('saves every file into "<stem>-files" (then " (2)") when one name is taken', async () => {
    const { disk, files } = memoryDisk(['/out/Report.markdown']);
    expect((await savePandocBundle(bundle(), '/out', disk)).destinationDirectory).toBe('/out/Report-files');
    expect((await savePandocBundle(bundle(), '/out', disk)).destinationDirectory).toBe('/out/Report-files (2)');
    expect(files.has('/out/Report-files/Report-media-image1.png')).toBe(true);
  });

  it('a failed write removes what it wrote and the folder it made', async () => {
    const { disk, files, folders } = memoryDisk(['/out/Report.markdown'], '/out/Report-files/Report-media-image1.png');
    await expect(savePandocBundle(bundle(), '/out', disk)).rejects.toBe('No space left on device');
    expect([...files.keys()]).toEqual(['/out/Report.markdown']);
    expect(folders.has('/out/Report-files')).toBe(false);
  });

  it('names sidecars safely and uniquely', () => {
    // Accents come apart under NFKD; the marks are characters like any other outside the safe set.
    expect(safeNamePart('Ünïcode report!', 'document')).toBe('U-ni-code-report');
    expect(safeNamePart('***', 'document')).toBe('document');
    const media = ['media/image1.png', 'media/image1.PNG', 'media/sub dir/a.b.x', 'media/noext'].map((relativePath) => ({
      absolutePath: '',
      relativePath,
    }));
    expect(sidecarNames('Report', media)).toEqual([
      'Report-media-image1.png',
      'Report-media-image1-2.png',
      'Report-media-sub-dir-a.b.x',
      'Report-media-noext.bin',
    ]);
  });
});
