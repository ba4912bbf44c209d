import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { resetConversionSlotForTests } from './jobRunner';
import { saveOutputs, savesAsBundle } from './saveOutputs';
import { EngineFake } from './testSupport';
import type { ConversionResult, JobOutcome } from './types';

let fake: EngineFake;
beforeEach(() => {
  fake = new EngineFake();
  fake.folders.add('/out');
  fake.shell.handle('plugin:fs|mkdir', (a) => void fake.folders.add(String(a.path)));
});
afterEach(() => {
  resetConversionSlotForTests();
  fake.uninstall();
});

const text = (path: string) => new TextDecoder().decode(fake.read(path));
const result = (name: string): ConversionResult => ({ tempFilePath: fake.tempFile(name.split('.').pop()!, `made ${name}`), filename: name });

/** What the Pandoc route answers for a document with one picture. */
function documentWithMedia(resourceOf = 'Report.md'): JobOutcome {
  const roles = { bundleKind: 'pandoc-resource-bundle' };
  return {
    kind: 'bundle',
    output: {
      filename: 'Report.md',
      artifacts: [
        { ...result('Report.md'), ...roles, artifactRole: 'primary', auxiliary: false, role: 'primary' },
        { ...result('Report-media-image1.png'), ...roles, artifactRole: 'auxiliary', auxiliary: true, role: 'resource', referencedBy: resourceOf },
      ],
    },
  };
}

describe('saving a conversion’s outputs', () => {
  it('saves a document with its media files whole, into a folder of its own when a name is taken', async () => {
    expect(await saveOutputs(documentWithMedia(), '/out')).toEqual({
      savedPaths: ['/out/Report.md', '/out/Report-media-image1.png'],
      folder: '/out',
    });
    expect(text('/out/Report.md')).toBe('made Report.md');
    const again = await saveOutputs(documentWithMedia(), '/out');
    expect(again).toEqual({ savedPaths: ['/out/Report-files/Report.md', '/out/Report-files/Report-media-image1.png'], folder: '/out/Report-files' });
    expect(text('/out/Report.md')).toBe('made Report.md');
  });

  it('refuses a document whose picture belongs to another one, and writes nothing', async () => {
    await expect(saveOutputs(documentWithMedia('Other.md'), '/out')).rejects.toThrow('Pandoc output contains a resource for a different document');
    expect([...fake.disk.keys()].filter((path) => path.startsWith('/out/'))).toEqual([]);
  });

  it.each([
    ['one result into a folder', ['a.png'], '/out', ['/out/a.png'], null],
    ['one result onto a chosen file', ['a.png'], '/out/chosen.png', ['/out/chosen.png'], null],
    ['several results into a folder', ['p-1.png', 'p-2.png'], '/out', ['/out/p-1.png', '/out/p-2.png'], '/out'],
  ])('commits %s', async (_, names, destination, savedPaths, folder) => {
    const made = names.map(result);
    const outcome: JobOutcome =
      made.length === 1 ? { kind: 'single', output: made[0] as { tempFilePath: string; filename: string } } : { kind: 'multiple', output: made };
    expect(await saveOutputs(outcome, destination)).toEqual({ savedPaths, folder });
    for (const path of savedPaths) expect(text(path)).toMatch(/^made /);
  });

  it.each([
    ['Report.docx', 'md', true],
    ['Report.docx', 'html', false],
    ['photo.png', 'jpg', false],
  ])('%s to %s saves as one bundle: %s', (name, target, bundle) => {
    expect(savesAsBundle({ name }, targetFormat(target))).toBe(bundle);
  });
});
