import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { EngineFake } from '../engine/testSupport';
import { chooseOutputLocation, defaultFolder, saveBundles, saveResults } from './saving';

let fake: EngineFake;
let answers: unknown[];
const tr = (text: string) => text;

beforeEach(() => {
  fake = new EngineFake();
  answers = [];
  fake.folders.add('/out');
  fake.shell.handle('plugin:dialog|open', () => answers.shift() ?? null);
  fake.shell.handle('plugin:dialog|save', () => answers.shift() ?? null);
});
afterEach(() => fake.uninstall());

describe('saving results', () => {
  it('raises the Save alert with the number that failed, and the single-file sentence for one file', async () => {
    const gone = { tempFilePath: '/tmp/vanished.png', filename: 'gone.png' };
    answers.push('/out');
    const some = await saveResults([{ tempFilePath: fake.tempFile('png', 'one'), filename: 'a.png' }, gone], '/docs', [], () => {}, tr);
    expect(some).toMatchObject({ saved: false, alert: { text: '{value} files failed to save. Check the log for details.', values: { value: 1 } } });
    answers.push('/out/gone.png');
    const lines: string[] = [];
    const one = await saveResults([gone], '/docs', [], (line) => lines.push(line), tr);
    expect(one).toMatchObject({ saved: false, alert: { text: 'Error saving file. Please try again.' } });
    expect(lines.at(-1)).toMatch(/^Error saving gone\.png: /);
    answers.push('/out');
    expect(
      (
        await saveResults(
          [
            { tempFilePath: fake.tempFile('png', 'two'), filename: 'b.png' },
            { tempFilePath: fake.tempFile('png', 'three'), filename: 'c.png' },
          ],
          '/docs',
          [],
          () => {},
          tr,
        )
      )?.alert,
    ).toBeUndefined();
  });

  it('moves files on disk by path into free names beside existing files', async () => {
    fake.disk.set('/out/a.png', new TextEncoder().encode('older'));
    const results = [
      { tempFilePath: fake.tempFile('png', 'one'), filename: 'a.png' },
      { tempFilePath: fake.tempFile('png', 'two'), filename: 'a.png' },
    ];
    answers.push('/out');
    const lines: string[] = [];
    const outcome = await saveResults(results, '/docs', [], (line) => lines.push(line), tr);
    expect(outcome).toMatchObject({ saved: true, lastSaveFolder: '/out' });
    expect(new TextDecoder().decode(fake.disk.get('/out/a.png'))).toBe('older');
    expect(new TextDecoder().decode(fake.disk.get('/out/a (1).png'))).toBe('one');
    expect(new TextDecoder().decode(fake.disk.get('/out/a (2).png'))).toBe('two');
    // Committed by path: the results were never read into the page.
    expect(fake.commands('plugin:fs|read_file')).toHaveLength(0);
    expect(lines).toContain('2 files saved successfully to: /out');
  });

  it('never writes over a source chosen in the save dialog', async () => {
    fake.folders.add('/in');
    fake.disk.set('/in/song.mp3', new TextEncoder().encode('source'));
    answers.push('/in/song.mp3');
    const result = { tempFilePath: fake.tempFile('mp3', 'converted'), filename: 'song.mp3' };
    const outcome = await saveResults([result], '/in', ['/in/song.mp3'], () => {}, tr);
    expect(new TextDecoder().decode(fake.disk.get('/in/song.mp3'))).toBe('source');
    expect(outcome?.lastSavedFile).toBe('/in/song (1).mp3');
    expect(new TextDecoder().decode(fake.disk.get('/in/song (1).mp3'))).toBe('converted');
  });

  it('does nothing when the dialog is cancelled', async () => {
    const result = { tempFilePath: fake.tempFile('mp3'), filename: 'x.mp3' };
    expect(await saveResults([result], '/out', [], () => {}, tr)).toBeNull();
    expect(fake.commands('commit_conversion_output')).toHaveLength(0);
  });
});

describe('the location asked before converting', () => {
  it.each([
    [['song.wav'], 'mp3', 'plugin:dialog|save', { outputPath: '/out/song.mp3', lastSaveFolder: '/out', lastSavedFile: '/out/song.mp3' }],
    [['notes.docx'], 'md', 'plugin:dialog|open', { outputPath: '/out', lastSaveFolder: '/out', lastSavedFile: null }],
    [['a.wav', 'b.wav'], 'mp3', 'plugin:dialog|open', { outputPath: '/out', lastSaveFolder: '/out', lastSavedFile: null }],
  ])('%j to %s asks with %s', async (names, target, dialog, expected) => {
    answers.push(dialog === 'plugin:dialog|save' ? '/out/song.mp3' : '/out');
    expect(await chooseOutputLocation(names, targetFormat(target), '/in', tr)).toEqual(expected);
    expect(fake.commands(dialog)).toHaveLength(1);
  });

  // The dialog's path is made in the page: the shell is asked nothing before the dialog.
  it.each([
    ['/in', '/in/song.mp3'],
    ['/in/', '/in/song.mp3'],
    ['/', '/song.mp3'],
    ['', 'song.mp3'],
  ])('offers one file its output name and extension filter, in %j as %j', async (folder, defaultPath) => {
    answers.push(null);
    expect(await chooseOutputLocation(['song.wav'], 'mp3', folder, tr)).toBeNull();
    expect(fake.shell.calls.map((c) => c.command)).toEqual(['plugin:dialog|save']);
    expect(fake.commands('plugin:dialog|save')[0]).toMatchObject({
      title: 'Choose where to save converted file',
      defaultPath,
      filters: [{ name: 'MP3', extensions: ['mp3'] }],
    });
  });

  it('starts in the first source folder, else the last save folder, else the export setting', async () => {
    const prefs = { useLastOpenedLocation: true, defaultExportLocation: '/exports' };
    expect(await defaultFolder(prefs, ['/music/a.wav'], '/last')).toBe('/music');
    expect(await defaultFolder(prefs, [], '/last')).toBe('/last');
    expect(await defaultFolder({ ...prefs, useLastOpenedLocation: false }, ['/music/a.wav'], '/last')).toBe('/exports');
  });
});

describe('saving document bundles', () => {
  const bundle = (name: string) => ({
    filename: `${name}.md`,
    artifacts: [
      {
        tempFilePath: fake.tempFile('md', '![](r-media-a.png)'),
        filename: `${name}.md`,
        bundleKind: 'pandoc-resource-bundle',
        artifactRole: 'primary',
        auxiliary: false,
        role: 'primary',
      },
      {
        tempFilePath: fake.tempFile('png', 'png'),
        filename: `${name}-media-a.png`,
        bundleKind: 'pandoc-resource-bundle',
        artifactRole: 'auxiliary',
        auxiliary: true,
        role: 'resource',
        referencedBy: `${name}.md`,
      },
    ],
  });

  it('asks for a folder for one document that comes with its media files', async () => {
    answers.push('/out');
    expect(await chooseOutputLocation(['Report.docx'], 'md', '/docs', tr)).toEqual({
      outputPath: '/out',
      lastSaveFolder: '/out',
      lastSavedFile: null,
    });
    expect(fake.commands('plugin:dialog|open')[0]).toMatchObject({
      title: 'Choose where to save the converted file and its resources',
      directory: true,
    });
  });

  it('saves each bundle whole, reports one that could not be saved and goes on with the next', async () => {
    const lines: string[] = [];
    const broken = { ...bundle('b'), artifacts: [{ filename: 'b.md', bundleKind: 'pandoc-resource-bundle' }] };
    const outcome = await saveBundles([broken as never, bundle('r')], '/out', (line) => lines.push(line));
    expect(outcome).toEqual({ saved: false, lastSaveFolder: null });
    expect(lines).toEqual([
      'Could not auto-save all converted files: Pandoc output file b.md has no readable content',
      'Saved 2 output files to: /out',
    ]);
    expect(new TextDecoder().decode(fake.disk.get('/out/r.md'))).toBe('![](r-media-a.png)');
    expect(fake.disk.has('/out/r-media-a.png')).toBe(true);
  });

  // A picture under a name already taken in the folder must not be renamed on its own, or the
  // document's link to it breaks: the bundle goes whole into a folder of its own.
  it('saves a bundle as one unit among other results, beside a file that holds one of its names', async () => {
    fake.shell.handle('plugin:fs|mkdir', (a) => void fake.folders.add(String(a.path)));
    fake.disk.set('/out/r-media-a.png', new TextEncoder().encode('older'));
    const doc = bundle('r');
    const other = { tempFilePath: fake.tempFile('jpg', 'photo'), filename: 'x.jpg' };
    answers.push('/out');
    const lines: string[] = [];
    const outcome = await saveResults([...doc.artifacts, other], '/docs', [], (line) => lines.push(line), tr, [doc as never]);
    expect(outcome).toMatchObject({ saved: true, lastSaveFolder: '/out' });
    const written = [...fake.disk.keys()].filter((path) => path.startsWith('/out/'));
    const markdown = written.find((path) => path.endsWith('/r.md'));
    expect(markdown).toBeDefined();
    const own = markdown!.slice(0, -'/r.md'.length);
    expect(own).not.toBe('/out');
    expect(new TextDecoder().decode(fake.disk.get(`${own}/r-media-a.png`))).toBe('png');
    expect(new TextDecoder().decode(fake.disk.get('/out/r-media-a.png'))).toBe('older');
    expect(new TextDecoder().decode(fake.disk.get('/out/x.jpg'))).toBe('photo');
    expect(written.filter((path) => / \(\d+\)/.test(path))).toEqual([]);
    expect(lines).toEqual([`Saved 2 output files to: ${own}`, 'Saved: /out/x.jpg', '1 files saved successfully to: /out']);
  });
});
