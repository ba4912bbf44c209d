// The setup screen's texts and the fixed lists its steps show.
import { textKey } from '../i18n/translate';
import type { KnownTool } from '../tools/toolIds';

/** The heading of each step; the progress step's tells how the install went. */
export const HEADINGS = {
  welcome: textKey('Welcome to Vextrel'),
  choose: textKey('Choose the files you need to convert'),
  manual: textKey('Install tools manually'),
  locate: textKey('Locate installed tools'),
  complete: textKey('You’re ready'),
  cancelled: textKey('Installation cancelled'),
  couldntFinish: textKey('Setup couldn’t finish'),
  gettingReady: textKey('Getting things ready'),
};

export const T = {
  ready: textKey('Let’s get ready to convert your files.'),
  next: textKey('Next'),
  checking: textKey('Checking {tools}…'),
  checkingInstalled: textKey('Checking installed tools...'),
  checkFailed: textKey("Couldn't check installed tools."),
  tryAgain: textKey('Try again'),
  downloadFailed: textKey("Couldn't download tools. Try again or locate installed tools."),
  downloadsAvailable: textKey('Downloads available'),
  updatesAvailable: textKey('Updates available'),
  downloadTool: textKey('Download {tool}'),
  updateTool: textKey('Update {tool}'),
  fileTypes: textKey('File types'),
  alreadySupported: textKey('Already supported'),
  alreadyAvailable: textKey('Already available'),
  details: textKey('Installation details'),
  toDownload: textKey('To download'),
  needsManual: textKey('Needs manual install'),
  noDownload: textKey('No download needed'),
  someManual: textKey('Some tools need to be installed manually.'),
  allSet: textKey('All set! {count} conversions are ready.'),
  conversions: textKey('{count} conversions'),
  locateInstalled: textKey('Locate installed tools…'),
  installManually: textKey('Install manually…'),
  sources: textKey('Source and licenses'),
  gettingReady: textKey('Getting things ready'),
  onTheWay: textKey('More formats are on the way…'),
  downloadingTool: textKey('Downloading {tool}…'),
  checkingDownload: textKey('Checking the download…'),
  installingNow: textKey('Installing…'),
  testing: textKey('Testing…'),
  finishing: textKey('Finishing…'),
  failedHint: textKey('Try again, or use the manual installation steps for your computer.'),
  cancel: textKey('Cancel'),
  backToChoices: textKey('Back to choices'),
  manualRun: textKey('Run the downloaded installers. For portable tools, extract them and use Locate installed tools to select the executable.'),
  texPackages: textKey('TeX may need additional packages for some documents.'),
  checkAgain: textKey('Check again'),
  stillMissing: textKey('Some tools are still missing. Check the installation or locate them manually.'),
  selectedAvailable: textKey('The selected tools are available.'),
  linkFailed: textKey("Couldn't open the link."),
  locate: textKey('Locate…'),
  locateTool: textKey('Locate {tool}…'),
  locateFailed: textKey("Couldn't use this tool. Choose a working executable and try again."),
  done: textKey('Done'),
  chooseWindow: textKey('Choose your window. Try a size to see it beside setup.'),
  windowSize: textKey('Window size'),
  opening: textKey('Opening your window…'),
  resizeLater: textKey('You can resize it any time. We’ll remember your choice.'),
  previewFailed: textKey('Couldn’t preview that window size.'),
  rightClickTitle: textKey('Or just right click any file'),
  windowsMoreOptions: textKey('On Windows 11, choose Show more options to find Convert to and Compress.'),
  menuSetupFailed: textKey('Couldn’t set up the right-click menu.'),
  noCatalogue: textKey('Tool downloads aren’t set up for this copy of Vextrel. Install the tools from your distribution instead.'),
  systemPackages: textKey('Install them with your system’s package manager:'),
  softwareManager: textKey('Install them with your distribution’s software manager.'),
  thenCheckAgain: textKey('After installing, choose Check again.'),
};

export const PRESETS = [
  { id: 'small-square', label: textKey('Small square'), note: textKey('Recommended'), w: 28, h: 28 },
  { id: 'original', label: textKey('Wide'), note: textKey('The classic layout'), w: 40, h: 24 },
  { id: 'square', label: textKey('Large square'), note: textKey('More room for previews'), w: 34, h: 34 },
] as const;

/** The tools' official download pages, for the manual step. */
export const DOWNLOAD_PAGES: Record<KnownTool, { label: string; url: string }> = {
  ffmpeg: { label: 'FFmpeg', url: 'https://ffmpeg.org/download.html' },
  magick: { label: 'ImageMagick 7', url: 'https://imagemagick.org/script/download.php' },
  pandoc: { label: 'Pandoc', url: 'https://pandoc.org/installing.html' },
  libreoffice: { label: 'LibreOffice', url: 'https://www.libreoffice.org/download/download-libreoffice/' },
  tex: { label: 'MiKTeX', url: 'https://miktex.org/download' },
};
