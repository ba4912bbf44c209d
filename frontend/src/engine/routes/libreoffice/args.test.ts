import { describe, expect, it } from 'vitest';
import { expectedOutputPath, exportFilterName, libreOfficeArgs, libreOfficeProfileUrl } from './args';

describe('libreOfficeArgs', () => {
  it.each([
    [
      'a PDF opened for Writer replaces an Impress filter',
      ['-infilter', 'impress_pdf_import'],
      'pdf',
      'docx',
      ['--infilter=writer_pdf_import'],
      true,
    ],
    ['a PDF for Impress gets its filter', [], 'pdf', 'pptx', ['--infilter=impress_pdf_import'], false],
    ['a user filter goes first', ['--headless', '--infilter=MS Word 2007 XML'], 'docx', 'pdf', ['--infilter=MS Word 2007 XML', '--headless'], false],
    ['the last filter wins and unknown options go', ['-infilter=A', '--infilter', 'B', '--macro', 'x'], 'odt', 'docx', ['--infilter=B'], false],
  ])('%s', (_name, args, source, target, expected, replaced) => {
    const log: string[] = [];
    expect(libreOfficeArgs(args, source, target, (l) => log.push(l))).toEqual(expected);
    expect(log.some((l) => l.startsWith('Replacing incompatible LibreOffice input filter impress_pdf_import with writer_pdf_import'))).toBe(replaced);
  });

  it('names the export filters', () => {
    expect(exportFilterName('csv')).toBe('csv:Text - txt - csv (StarCalc):44,34,76,1,');
    expect(exportFilterName('txt')).toBe('txt:Text (encoded):UTF8');
    expect(exportFilterName('pdf')).toBe('pdf');
  });

  it.each([
    [
      'C:\\Users\\A B\\AppData\\Local\\Temp\\vextrel-libreoffice-profile-1',
      'windows',
      'file:///C:/Users/A%20B/AppData/Local/Temp/vextrel-libreoffice-profile-1',
    ],
    ['\\\\server\\share\\p 1', 'windows', 'file://server/share/p%201'],
    ['/tmp/a b/p#1%', 'linux', 'file:///tmp/a%20b/p%231%25'],
  ])('profile %s on %s', (path, platform, url) => {
    expect(libreOfficeProfileUrl(path, platform)).toBe(url);
  });

  it.each([
    ['', 'linux', 'LibreOffice profile path is required'],
    ['tmp/p', 'linux', 'LibreOffice profile path must be absolute: tmp/p'],
    ['tmp\\p', 'windows', 'LibreOffice profile path must be an absolute Windows path: tmp\\p'],
  ])('refuses profile %j on %s', (path, platform, message) => {
    expect(() => libreOfficeProfileUrl(path, platform)).toThrow(message);
  });

  it('expects the output under the input name less its last extension', () => {
    expect(expectedOutputPath('/tmp/out', '/docs/my.report.docx', 'pdf')).toBe('/tmp/out/my.report.pdf');
  });
});
