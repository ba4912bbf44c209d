import { textKey } from '../../i18n/translate';
import { fs } from '../../shell/components';
import { insideShell } from '../../shell/invoke';
import { EngineError } from '../errors';
import { assertFileWithinMemoryLimit } from '../memoryGuard';
import type { EngineFile } from '../types';

export const PDF_UNREADABLE = textKey('The selected PDF cannot be read from a file path or browser File');

const ABSOLUTE = /^(\/|\\\\|[A-Za-z]:[\\/])/;

/** A source PDF's bytes: from its absolute path inside the shell (within the memory limit), else its own. */
export async function readPdfBytes(file: EngineFile): Promise<Uint8Array> {
  const source = file.path;
  if (insideShell() && source && ABSOLUTE.test(source)) {
    await assertFileWithinMemoryLimit({ path: source });
    return fs.readFile(source);
  }
  if (file.arrayBuffer) return new Uint8Array(await file.arrayBuffer());
  throw new EngineError(PDF_UNREADABLE);
}
