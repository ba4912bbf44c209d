// LibreOffice's argument list: the user's part (input filter and the allowed options), the
// profile URL of a run's throwaway user profile, and the export filter names.
import { textKey } from '../../../i18n/translate';
import { baseName, fileStem } from '../../../paths/paths';
import { filterToolArgs } from '../../allowListsFilter';
import { EngineError } from '../../errors';
import type { LogCallback } from '../../types';

export const PROFILE_REQUIRED = textKey('LibreOffice profile path is required');
export const PROFILE_NOT_ABSOLUTE = textKey('LibreOffice profile path must be absolute: {path}');
export const PROFILE_NOT_WINDOWS = textKey('LibreOffice profile path must be an absolute Windows path: {path}');

const writerImport = new Set(['doc', 'docx', 'html', 'odt', 'rtf', 'txt']);
const impressImport = new Set(['ppt', 'pptx']);

/** The PDF import filter that opens a PDF for the target's application, if any. */
export function pdfImportFilter(target: string): string | undefined {
  if (writerImport.has(target)) return 'writer_pdf_import';
  if (impressImport.has(target)) return 'impress_pdf_import';
  return undefined;
}

/** What "--convert-to" names for a target. */
export function exportFilterName(target: string): string {
  if (target === 'txt') return 'txt:Text (encoded):UTF8';
  if (target === 'csv') return 'csv:Text - txt - csv (StarCalc):44,34,76,1,';
  return target;
}

/** The user's part of the argument list: the input filter first, then the allowed options. */
export function libreOfficeArgs(args: readonly string[], source: string, target: string, onLog: LogCallback = () => {}): string[] {
  let userFilter: string | undefined;
  const rest: string[] = [];
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    const inline = /^--?infilter=(.*)$/s.exec(arg);
    if (inline) {
      userFilter = inline[1];
    } else if (arg === '-infilter' || arg === '--infilter') {
      const next = args[i + 1];
      if (next !== undefined && !next.startsWith('-')) {
        userFilter = next;
        i += 1;
      }
    } else rest.push(arg);
  }
  const filtered = filterToolArgs(rest, 'libreoffice', onLog);
  const pdfFilter = source === 'pdf' ? pdfImportFilter(target) : undefined;
  if (pdfFilter) {
    if (userFilter !== undefined && userFilter !== pdfFilter)
      onLog(`Replacing incompatible LibreOffice input filter ${userFilter} with ${pdfFilter}`);
    return [`--infilter=${pdfFilter}`, ...filtered];
  }
  return userFilter !== undefined ? [`--infilter=${userFilter}`, ...filtered] : filtered;
}

const encodeSegments = (segments: string[]) => segments.map((segment) => encodeURIComponent(segment)).join('/');

/** The file URL given to "-env:UserInstallation". */
export function libreOfficeProfileUrl(path: string, platform: string): string {
  if (!path) throw new EngineError(PROFILE_REQUIRED);
  if (platform === 'windows') {
    const slashed = path.replaceAll('\\', '/');
    const drive = /^([A-Za-z]):\/(.*)$/s.exec(slashed);
    if (drive) return `file:///${drive[1]!.toUpperCase()}:/${encodeSegments(drive[2]!.split('/'))}`;
    const unc = /^\/\/([^/]+)\/(.+)$/s.exec(slashed);
    if (unc) return `file://${unc[1]}/${encodeSegments(unc[2]!.split('/'))}`;
    throw new EngineError(PROFILE_NOT_WINDOWS, { path });
  }
  if (!path.startsWith('/')) throw new EngineError(PROFILE_NOT_ABSOLUTE, { path });
  return `file://${encodeSegments(path.split('/'))}`;
}

/** Where LibreOffice writes its result: the input's base name less its last extension, plus the target. */
export function expectedOutputPath(outputFolder: string, inputPath: string, target: string): string {
  return `${outputFolder}/${fileStem(baseName(inputPath.replaceAll('\\', '/')))}.${target}`;
}
