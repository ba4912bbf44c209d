// The legal notice and the licence list. The notice is a legal text: it is shown in English,
// as written, whatever the interface language; only the buttons around it are translated.
import { textKey } from '../i18n/translate';

export interface NoticeComponent {
  name: string;
  licence: string;
}

export const NOTICE_RIGHTS = '© Vextrel. All rights reserved. Your use of Vextrel is subject to its';

export const NOTICE_WEB: readonly NoticeComponent[] = [
  { name: 'FFmpeg WebAssembly core and its loader (used inside the app’s web view)', licence: 'core: GNU LGPL 2.1 or later; loader: MIT' },
  { name: 'jSquash image codecs', licence: 'Apache License 2.0' },
  { name: 'The raster-to-vector tracing library and the computer-vision library it builds on', licence: 'MIT' },
];

export const NOTICE_TOOLS: readonly NoticeComponent[] = [
  { name: 'Pandoc', licence: 'GNU GPL 2.0 or later' },
  { name: 'FFmpeg', licence: 'the downloadable builds are GNU GPL 3.0 or later' },
  { name: 'LibreOffice', licence: 'Mozilla Public License 2.0' },
  { name: 'ImageMagick', licence: 'ImageMagick License' },
  { name: 'MiKTeX, MacTeX and TinyTeX', licence: 'each package under its own licence' },
];

export const NOTICE_ATTRIBUTION =
  'These components are the work of their respective authors and are distributed under their own licences, which ' +
  'take precedence for the component concerned. Their names and marks belong to their owners; mentioning them ' +
  'implies no endorsement. The optional tools are separate programs: Vextrel runs them as they are and does not ' +
  'link them into itself. The full licence texts are listed under Licenses.';

export interface LicenceEntry {
  title: string;
  /** The file under ./licenses holding the published text. */
  file: string;
}

export const LICENCE_ENTRIES: readonly LicenceEntry[] = [
  { title: 'GNU LGPL v2.1 (FFmpeg WebAssembly)', file: 'lgpl-2.1' },
  { title: 'GNU GPL v2.0 (Pandoc)', file: 'gpl-2.0' },
  { title: 'GNU GPL v3.0 (downloadable FFmpeg builds)', file: 'gpl-3.0' },
  { title: 'ImageMagick License', file: 'imagemagick' },
  { title: 'MIT License (tracing and computer-vision libraries)', file: 'mit' },
  { title: 'Apache License 2.0 (jSquash)', file: 'apache-2.0' },
  { title: 'MPL v2.0 (LibreOffice)', file: 'mpl-2.0' },
];

const texts = import.meta.glob<string>('./licenses/*.txt', { query: '?raw', import: 'default' });

/** The published text of a licence, loaded only when its entry is opened. */
export async function licenceText(file: string): Promise<string> {
  const load = texts[`./licenses/${file}.txt`];
  if (!load) throw new Error(`No licence text named ${file}`);
  return load();
}

export const ABOUT_TEXT = {
  about: textKey('About'),
  reportIssue: textKey('Report an issue'),
  licenses: textKey('Licenses'),
  replaceLibraries: textKey('How to Replace Libraries'),
  replaceTools: textKey('How to Replace Additional Tools'),
  licenceTitle: textKey('Full Open-Source License Texts'),
  loadingText: textKey('Loading…'),
  librariesRight: textKey(
    'The FFmpeg WebAssembly library is used under the GNU LGPL v2.1 or later. You have the right to replace it with a modified version of your own.',
  ),
  librariesWhere: textKey('The desktop app keeps FFmpeg at {path}.'),
  librariesWhereWindows: textKey('On Windows it is {path} in your user profile folder.'),
  librariesStepQuit: textKey('Quit the app.'),
  librariesStepReplace: textKey('Replace the file at that place with your own build, keeping its name.'),
  librariesStepStart: textKey('Start the app again: it uses the replaced file.'),
  signatures: textKey('Replacing files may invalidate code signatures.'),
  questions: textKey('Questions? Write to {email}.'),
  toolsIntro: textKey('The optional tools FFmpeg, Pandoc, ImageMagick and LibreOffice can be provided in three ways:'),
  toolsStandard: textKey('Standard installation: install the tool the usual way for your system; it is detected automatically.'),
  toolsFolder: textKey('Tools folder: place the tool in {path} (on Windows, the same folder in your user profile folder).'),
  toolsCustom: textKey('Custom location: choose the program file with “Locate installed tools…” in the tool setup.'),
};
