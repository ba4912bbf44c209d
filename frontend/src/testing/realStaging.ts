// Suites that run the system's tools answer the native staging commands with real files.
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { FakeShell } from '../shell/fake';

/** New staged files are made empty in `dir`, as the native side makes them, and found there. */
export function stageOnDisk(shell: FakeShell, dir: string): void {
  let counter = 0;
  shell.handle('write_temp_file', (a) => {
    counter += 1;
    const path = join(dir, `stage-temp-${counter}.${String(a.extension)}`);
    writeFileSync(path, new Uint8Array());
    return path;
  });
  shell.handle('plugin:fs|exists', (a) => existsSync(String(a.path)));
}
