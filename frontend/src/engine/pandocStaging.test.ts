import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { isPandocBundle, stagePandocBundle, withMarkdownResources } from './pandocStaging';
import { EngineFake } from './testSupport';

let fake: EngineFake;
beforeEach(() => {
  fake = new EngineFake();
});
afterEach(() => fake.uninstall());

const text = (path: string) => new TextDecoder().decode(fake.read(path));
const member = (filename: string, primary: boolean, path: string) => ({
  tempFilePath: path,
  filename,
  bundleKind: 'pandoc-resource-bundle',
  artifactRole: primary ? 'primary' : 'auxiliary',
  auxiliary: !primary,
  role: primary ? 'primary' : 'resource',
  referencedBy: primary ? undefined : 'report.md',
});

describe('Pandoc bundles', () => {
  it('rewrites sidecar names to their temporary copies, longest first, and removes the staged document', async () => {
    const doc = fake.tempFile('md', '![a](media/fig-10.png) ![b](media/fig-1.png) see fig-1');
    const big = fake.tempFile('png');
    const small = fake.tempFile('png');
    const bundle = [member('report.md', true, doc), member('media/fig-10.png', false, big), member('media/fig-1.png', false, small)];
    expect(isPandocBundle(bundle)).toBe(true);
    let seen = '';
    const out = await stagePandocBundle(
      bundle,
      async (staged) => {
        seen = text(staged.file.path!);
        expect(staged.file.name).toBe('report.md');
        return 'done';
      },
      () => {},
    );
    const b = big.split('/').pop()!;
    const s = small.split('/').pop()!;
    expect(out).toBe('done');
    expect(seen).toBe(`![a](${b}) ![b](${s}) see fig-1`);
    const stagedPath = fake.commands('write_temp_file')[0];
    expect(stagedPath).toEqual({ fileBytes: [], extension: 'md' });
    expect([...fake.disk.keys()].filter((k) => !([doc, big, small] as string[]).includes(k))).toEqual([]);
  });

  it('refuses a list that is no bundle', async () => {
    const doc = fake.tempFile('md', 'x');
    await expect(
      stagePandocBundle(
        [member('report.md', true, doc)],
        async () => 1,
        () => {},
      ),
    ).rejects.toThrow('Invalid Pandoc output files');
    const wrongOwner = { ...member('a.png', false, fake.tempFile('png')), referencedBy: 'other.md' };
    expect(isPandocBundle([member('report.md', true, doc), wrongOwner])).toBe(false);
  });
});

describe('Markdown with extracted images', () => {
  it('points image links at staged copies and removes every staged file, also on failure', async () => {
    const markdown = { url: 'blob:md', filename: 'scan.md', blob: new Blob(['![p](./page 1.png) ![q](page%201.png) ![r](other.png)']) };
    const image = { url: 'blob:img', filename: 'page 1.png', blob: new Blob([new Uint8Array([9])]) };
    let seen = '';
    await withMarkdownResources(
      markdown,
      [image],
      async (staged) => {
        seen = text(staged.file.path!);
      },
      () => {},
    );
    const imagePath = fake.commands('write_temp_file')[0]!;
    expect(imagePath).toEqual({ fileBytes: [], extension: 'png' });
    expect(seen).toMatch(/^!\[p\]\(\.\/stage-temp-\d+\.png\) !\[q\]\(\.\/stage-temp-\d+\.png\) !\[r\]\(other\.png\)$/);
    expect(fake.disk.size).toBe(0);

    await expect(
      withMarkdownResources(
        markdown,
        [image, image],
        async () => 1,
        () => {},
      ),
    ).rejects.toThrow('Duplicate extracted Markdown image filename: page 1.png');
    expect(fake.disk.size).toBe(0);
  });
});
