import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PDFDocument } from 'pdf-lib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { installNodePdfJs } from '../testing/nodeCodecs';
import { passwordRefusal } from './passwordRefusal';

describe('a PDF that needs a password', () => {
  const folder = mkdtempSync(join(tmpdir(), 'vxl-password-'));
  const made: Record<string, Uint8Array> = {};
  beforeAll(async () => {
    await installNodePdfJs();
    const doc = await PDFDocument.create();
    doc.addPage([100, 100]);
    writeFileSync(join(folder, 'plain.pdf'), await doc.save());
    made.plain = new Uint8Array(readFileSync(join(folder, 'plain.pdf')));
    // qpdf's arguments: the user password, then the owner's; an empty user password opens freely.
    for (const [name, user] of [
      ['user', 'secret'],
      ['owner', ''],
    ] as const) {
      const run = spawnSync('qpdf', ['--encrypt', user, 'owner', '256', '--', join(folder, 'plain.pdf'), join(folder, `${name}.pdf`)]);
      expect(run.status).toBe(0);
      made[name] = new Uint8Array(readFileSync(join(folder, `${name}.pdf`)));
    }
  });
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it.each([
    ['user', 'No password given'],
    ['owner', null],
    ['plain', null],
  ])('%s.pdf answers %s', async (name, refusal) => {
    const error = await passwordRefusal(made[name]!);
    expect(error?.message ?? null).toBe(refusal);
  });

  it('answers null for bytes that are no PDF at all', async () => {
    expect(await passwordRefusal(new TextEncoder().encode('not a pdf'))).toBeNull();
  });
});
