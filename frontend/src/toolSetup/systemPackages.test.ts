import { describe, expect, it } from 'vitest';
import { installCommand, isPackageManager } from './systemPackages';

describe('installCommand', () => {
  it.each([
    ['apt', ['ffmpeg', 'magick'], 'sudo apt install ffmpeg imagemagick'],
    ['apt', ['libreoffice'], 'sudo apt install libreoffice-writer libreoffice-calc libreoffice-impress libreoffice-math'],
    ['dnf', ['libreoffice', 'tex'], 'sudo dnf install libreoffice texlive-scheme-basic'],
    ['pacman', ['pandoc'], 'sudo pacman -S pandoc-cli'],
    ['zypper', ['magick', 'ffmpeg'], 'sudo zypper install ImageMagick ffmpeg'],
  ] as const)('%s installs %j with one line', (manager, tools, line) => {
    expect(installCommand(manager, tools)).toBe(line);
  });

  it('has no line without a known manager or without tools', () => {
    expect(installCommand(null, ['ffmpeg'])).toBeNull();
    expect(installCommand('brew', ['ffmpeg'])).toBeNull();
    expect(installCommand('apt', [])).toBeNull();
    expect(isPackageManager('toString')).toBe(false);
  });
});
