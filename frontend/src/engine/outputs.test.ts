import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { targetFormat } from '../catalogue/targetFormat';
import { beginConversionJob, resetConversionSlotForTests } from './jobRunner';
import { numberedName, outputFilenameFor } from './outputNames';
import { commitResultsToOutput, losslessCopy } from './outputs';
import { commitStepAnswer } from './singleStep';
import { cleanupTemporaryPaths } from './tempFiles';
import { EngineFake } from './testSupport';
import { engineSource } from './types';

describe('output names', () => {
  it.each([
    ['report.docx', 'epub3', 'report.epub'],
    ['my.photo.JPG', 'PNG', 'my.photo.png'],
    ['README', 'pdf', 'README.pdf'],
    ['.bashrc', 'txt', '.bashrc.txt'],
  ])('%s to %s is %s', (name, target, out) => {
    expect(outputFilenameFor(name, targetFormat(target))).toBe(out);
  });

  it('numbers a taken name before its extension', () => {
    expect(numberedName('photo.jpg', 2)).toBe('photo (2).jpg');
    expect(numberedName('Makefile', 1)).toBe('Makefile (1)');
    expect(numberedName('.bashrc', 1)).toBe('.bashrc (1)');
  });
});

describe('committing results', () => {
  let fake: EngineFake;
  beforeEach(() => {
    fake = new EngineFake();
    fake.folders.add('/photos');
  });
  afterEach(() => {
    resetConversionSlotForTests();
    fake.uninstall();
  });

  const result = (name: string) => ({ tempFilePath: fake.tempFile(name.split('.').pop()!, `new ${name}`), filename: name });
  const text = (path: string) => new TextDecoder().decode(fake.read(path));

  it('never overwrites a file in the folder, the batch’s own sources least of all', async () => {
    fake.disk.set('/photos/beach.jpg', new TextEncoder().encode('original'));
    fake.disk.set('/photos/beach (1).jpg', new TextEncoder().encode('older copy'));
    const job = await beginConversionJob(true);
    const answer = await commitResultsToOutput(result('beach.jpg'), '/photos');
    expect(answer).toEqual({ tempFilePath: '/photos/beach (2).jpg', filename: 'beach (2).jpg' });
    expect(text('/photos/beach.jpg')).toBe('original');
    expect(text('/photos/beach (1).jpg')).toBe('older copy');
    expect(text('/photos/beach (2).jpg')).toBe('new beach.jpg');
    expect(fake.commands('commit_conversion_output')[0]).toMatchObject({ destination: '/photos/beach.jpg', freeName: true, conversionId: job.id });
    await job.finish();
  });

  it('gives files of one batch committed at the same time different names', async () => {
    const answers = await Promise.all([commitResultsToOutput(result('a.png'), '/photos'), commitResultsToOutput(result('a.png'), '/photos')]);
    expect(answers.map((a) => (a as { filename: string }).filename).sort()).toEqual(['a (1).png', 'a.png']);
  });

  it('writes several results beside a chosen file, and one result onto it', async () => {
    fake.disk.set('/out/chosen.png', new Uint8Array(1));
    const several = await commitResultsToOutput([result('scan-page-1.png'), result('scan-page-2.png')], '/out/chosen.png');
    expect(several).toEqual([
      { tempFilePath: '/out/scan-page-1.png', filename: 'scan-page-1.png' },
      { tempFilePath: '/out/scan-page-2.png', filename: 'scan-page-2.png' },
    ]);
    const one = await commitResultsToOutput(result('whatever.png'), '/out/chosen.png');
    expect(one).toEqual({ tempFilePath: '/out/chosen.png', filename: 'chosen.png' });
  });

  it('does not write over a protected source even when it is the chosen file', async () => {
    fake.disk.set('/photos/beach.jpg', new TextEncoder().encode('original'));
    const answer = await commitResultsToOutput(result('beach.jpg'), '/photos/beach.jpg', { protectedPaths: ['/photos/beach.jpg'] });
    expect(answer).toMatchObject({ tempFilePath: '/photos/beach (1).jpg' });
    expect(text('/photos/beach.jpg')).toBe('original');
  });

  it('finds a free name beside a chosen source although the page may not look at its neighbours', async () => {
    // The save dialog granted the chosen file alone: the source of the conversion.
    fake.disk.set('/music/Voice.mp3', new TextEncoder().encode('the source'));
    fake.scope = new Set(['/music/Voice.mp3']);
    const answer = await commitResultsToOutput(result('Voice.mp3'), '/music/Voice.mp3', { protectedPaths: ['/music/Voice.mp3'] });
    expect(answer).toEqual({ tempFilePath: '/music/Voice (1).mp3', filename: 'Voice (1).mp3' });
    expect(text('/music/Voice.mp3')).toBe('the source');
    expect(text('/music/Voice (1).mp3')).toBe('new Voice.mp3');
    const several = await commitResultsToOutput([result('Voice.mp3'), result('Voice.wav')], '/music/Voice.mp3');
    expect(several).toEqual([
      { tempFilePath: '/music/Voice (2).mp3', filename: 'Voice (2).mp3' },
      { tempFilePath: '/music/Voice.wav', filename: 'Voice.wav' },
    ]);
  });

  it('removes a committed result’s temporary file, never a path it did not make', async () => {
    const made = result('beach.jpg');
    await commitResultsToOutput(made, '/photos');
    expect(fake.disk.has(made.tempFilePath)).toBe(false);
    expect(fake.removed).toEqual([made.tempFilePath]);
    fake.disk.set('/elsewhere/beach.jpg', new TextEncoder().encode('user file'));
    await commitResultsToOutput({ tempFilePath: '/elsewhere/beach.jpg', filename: 'beach.jpg' }, '/photos');
    expect(text('/elsewhere/beach.jpg')).toBe('user file');
    expect(fake.removed).toEqual([made.tempFilePath]);
  });

  it('answers once the result is committed, while its temporary file is still being removed', async () => {
    const made = result('beach.jpg');
    let release!: () => void;
    fake.shell.handle('remove_owned_temp_file', () => new Promise((resolve) => (release = () => resolve(true))));
    const order: string[] = [];
    const committing = commitResultsToOutput(made, '/photos').then(() => order.push('committed'));
    await vi.waitFor(() => expect(order).toEqual(['committed']));
    expect(fake.commands('remove_owned_temp_file')).toEqual([{ filePath: made.tempFilePath }]);
    release();
    await committing;
  });

  it('a run whose output folder refuses the result removes the result’s temporary files, and says why', async () => {
    fake.shell.handle('commit_conversion_output', (a) => {
      if (String(a.fileName ?? a.destination).includes('b.png')) throw 'Could not write /photos/b.png: No space left on device (os error 28)';
      return '/photos/a.png';
    });
    const results = [result('a.png'), result('b.png'), result('c.png')];
    const request = { file: engineSource({ name: 'a.gif', path: '/in/a.gif' }), local: true, outputPath: '/photos' } as never;
    await expect(commitStepAnswer(request, results)).rejects.toBe('Could not write /photos/b.png: No space left on device (os error 28)');
    for (const made of results) expect(fake.disk.has(made.tempFilePath)).toBe(false);
  });

  it('stages an in-memory result in a temporary file and removes it afterwards', async () => {
    const blob = new Blob([new TextEncoder().encode('<html>')]);
    const answer = await commitResultsToOutput({ url: 'blob:page', filename: 'page.html', blob }, '/photos');
    expect(answer).toEqual({ tempFilePath: '/photos/page.html', filename: 'page.html' });
    expect(text('/photos/page.html')).toBe('<html>');
    const staged = fake.commands('commit_conversion_output')[0]!.source as string;
    expect(fake.commands('remove_owned_temp_file')).toEqual([{ filePath: staged }]);
    expect(fake.disk.has(staged)).toBe(false);
  });

  it('refuses a result without a file, and stops once cancelled', async () => {
    await expect(commitResultsToOutput({ filename: 'x' } as never, '/photos')).rejects.toThrow('Conversion did not return a file to save');
    const job = await beginConversionJob(true);
    await job.cancel();
    await expect(commitResultsToOutput(result('a.png'), '/photos')).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake.commands('commit_conversion_output')).toEqual([]);
    await job.finish();
  });

  it('copies a source losslessly into a new temporary file and deletes it when copying fails', async () => {
    fake.disk.set('/v/clip.mkv', new TextEncoder().encode('video'));
    const copy = await losslessCopy(engineSource({ name: 'clip.mkv', path: '/v/clip.mkv' }), 'mkv', () => {});
    expect(text(copy.tempFilePath)).toBe('video');
    fake.shell.handle('copy_file_preserving_resources', () => {
      throw 'disk full';
    });
    await expect(losslessCopy(engineSource({ name: 'clip.mkv', path: '/v/clip.mkv' }), 'mkv', () => {})).rejects.toBe('disk full');
    expect(fake.removed).toHaveLength(1);
    expect(fake.disk.has('/v/clip.mkv')).toBe(true);
  });

  it('removes temporary paths once each, keeps preserved ones, and reports failures', async () => {
    const removed: string[] = [];
    const log: string[] = [];
    const failures = await cleanupTemporaryPaths(
      { always: ['/t/a', { path: '/t/dir', recursive: true }, '/t/dir', '/t/keep'], outputs: ['/t/out'], succeeded: false, preserve: ['/t/keep'] },
      (l) => log.push(l),
      async (path, recursive) => {
        if (path === '/t/out') throw new Error('busy');
        removed.push(`${path}${recursive ? ' -r' : ''}`);
      },
    );
    expect(removed).toEqual(['/t/a', '/t/dir -r']);
    expect(failures.map((f) => f.path)).toEqual(['/t/out']);
    expect(log.at(-1)).toBe('Warning: Could not clean up local temporary path /t/out: busy');
  });
});
