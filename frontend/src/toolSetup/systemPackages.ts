import type { KnownTool } from '../tools/toolIds';

// How a Linux system gets the tools: the packages of each tool for the package managers the
// native side looks for, and the one command line that installs the missing ones. Debian splits
// LibreOffice into its programs: the conversions use Writer, Calc and Impress, and Math opens a
// document's formulas, which vanish without it.

export type PackageManager = 'apt' | 'dnf' | 'pacman' | 'zypper';

const PACKAGES: Readonly<Record<PackageManager, Readonly<Record<KnownTool, string>>>> = {
  apt: {
    ffmpeg: 'ffmpeg',
    magick: 'imagemagick',
    pandoc: 'pandoc',
    libreoffice: 'libreoffice-writer libreoffice-calc libreoffice-impress libreoffice-math',
    tex: 'texlive-latex-recommended',
  },
  dnf: { ffmpeg: 'ffmpeg-free', magick: 'ImageMagick', pandoc: 'pandoc', libreoffice: 'libreoffice', tex: 'texlive-scheme-basic' },
  pacman: { ffmpeg: 'ffmpeg', magick: 'imagemagick', pandoc: 'pandoc-cli', libreoffice: 'libreoffice-fresh', tex: 'texlive-latexrecommended' },
  zypper: { ffmpeg: 'ffmpeg', magick: 'ImageMagick', pandoc: 'pandoc', libreoffice: 'libreoffice', tex: 'texlive-latex' },
};

const INSTALL: Readonly<Record<PackageManager, string>> = {
  apt: 'sudo apt install',
  dnf: 'sudo dnf install',
  pacman: 'sudo pacman -S',
  zypper: 'sudo zypper install',
};

export function isPackageManager(value: unknown): value is PackageManager {
  return typeof value === 'string' && Object.hasOwn(PACKAGES, value);
}

/** The command that installs `tools`' packages, none without a known manager or tools. */
export function installCommand(manager: string | null | undefined, tools: readonly KnownTool[]): string | null {
  if (!isPackageManager(manager) || tools.length === 0) return null;
  const names = [...new Set(tools.map((tool) => PACKAGES[manager][tool]))];
  return `${INSTALL[manager]} ${names.join(' ')}`;
}
